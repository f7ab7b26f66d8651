# Sourced by tools/demo.sh and bench/run.sh: starts the local stand-ins and writes a configuration
# that points every setting and run target at them. Needs STANDIN_PASSWORD in the environment.

# start_standins DIR USER [ERRORS]: runs tools/standins.py in a coprocess and waits for it to listen.
# Its errors go to the file ERRORS when given, else to this shell's own standard error: the descriptor
# itself, since opening /dev/stderr anew would truncate the caller's log, or fail for a user who does
# not own it. Sets standins_pid, smtp, pop3 and http; fails when the stand-ins did not start within 30 s.
start_standins() {
    local dir=$1 user=$2 errors=${3:-} ready=""
    coproc STANDINS {
        [ -z "$errors" ] || exec 2>"$errors"
        exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/standins.py" --dir "$dir" --user "$user"
    }
    # Bash forgets the coprocess's descriptors once it has exited, so keep them now.
    standins_pid=$STANDINS_PID
    local out=${STANDINS[0]}
    read -r -t 30 ready <&"$out" || true
    [[ $ready =~ ^READY\ smtp=([0-9]+)\ pop3=([0-9]+)\ http=([0-9]+)$ ]] || return 1
    smtp=${BASH_REMATCH[1]} pop3=${BASH_REMATCH[2]} http=${BASH_REMATCH[3]}
}

# stop_standins: ends what start_standins started, if anything, and waits for it.
stop_standins() {
    [ -n "${standins_pid:-}" ] || return 0
    kill -TERM "$standins_pid" 2>/dev/null || true
    wait "$standins_pid" 2>/dev/null || true
    standins_pid=""
}

# standins_logs DIR: names the stand-ins' log files that exist under DIR, one a line.
standins_logs() {
    local log
    for log in "$1/dovecot.log" "$1/http.log"; do
        [ -s "$log" ] && echo "  $log"
    done
    return 0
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
