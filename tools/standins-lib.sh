# Sourced by tools/demo.sh and bench/run.sh: starts the local stand-ins and writes a configuration
# that points every setting and run target at them. Needs STANDIN_PASSWORD in the environment.

# start_standins DIR USER [STDERR]: runs tools/standins.py in a coprocess and waits for it to listen.
# Sets standins_pid, smtp, pop3 and http; fails when the stand-ins did not start within 30 s.
start_standins() {
    local dir=$1 user=$2 errors=${3:-/dev/stderr} ready=""
    coproc STANDINS {
        exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/standins.py" --dir "$dir" --user "$user" \
            2>"$errors"
    }
    # Bash forgets the coprocess's descriptors once it has exited, so keep them now.
    standins_pid=$STANDINS_PID
    local out=${STANDINS[0]}
    read -r -t 30 ready <&"$out" || true
    [[ $ready =~ ^READY\ smtp=([0-9]+)\ pop3=([0-9]+)\ http=([0-9]+)$ ]] || return 1
    smtp=${BASH_REMATCH[1]} pop3=${BASH_REMATCH[2]} http=${BASH_REMATCH[3]}
}

# write_config FILE USER PASSWORD SEARCH_HOST TOOLS_HOST RESOLVER ROUTER1 ROUTER2: the program's
# settings for the stand-ins that start_standins started, readable by this user only.
write_config() {
    local file=$1 user=$2 password=$3
    (
        umask 077
        cat >"$file" <<CONF
; Postwarden: every target on this computer, served by tools/standins.py.
[Settings]
TestUserName=$user
TestPassword=$password
MailHost=127.0.0.1
SmtpPort=$smtp
Pop3Port=$pop3
TestRecipient=$user
TestSubjectPrefix="Test message ID: "
TestSender=sender@localhost
ReportServiceUrl=http://127.0.0.1:$http/Tessaroll/Postwarden/ReportService.aspx

[Run]
SearchHost=$4
ToolsHost=$5
ResolverAddress=$6
RouterAddress1=$7
RouterAddress2=$8
TelnetHost=127.0.0.1
TelnetPort=$smtp

[Limits]
ConnectTimeoutMs=15000
ReadTimeoutMs=30000
CONF
    )
}
