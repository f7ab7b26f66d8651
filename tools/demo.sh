#!/usr/bin/env bash
# Installs what is missing, builds, starts local stand-ins for the firm's servers on 127.0.0.1 and opens
# the window with a configuration that points every setting and target at them. Closing the window
# stops the stand-ins.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/standins-lib.sh

tools/install-deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/demo -j"$(nproc)" --target postwarden
program=$root/build/demo/app/postwarden

# As root, Dovecot's mail process runs as nobody, which must be able to pass through to the Maildir.
work=$(mktemp -d /tmp/postwarden-demo.XXXXXX)
chmod 711 "$work"
config=$work/postwarden.conf
standins_pid=""
standins_up=0
cleanup() {
    rm -f "$config"
    stop_standins
    [ "$standins_up" -eq 1 ] && echo "Stand-ins stopped; what they received is in $work/standins (reports/, Maildir/)."
    return 0
}
trap cleanup EXIT

# A fresh password for every demo; it reaches the stand-ins through their environment only.
password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
user=test@localhost

if ! STANDIN_PASSWORD=$password start_standins "$work/standins" "$user"; then
    {
        echo "The stand-ins did not start; tools/standins.py gave its reason above."
        logs=$(standins_logs "$work/standins")
        [ -z "$logs" ] || printf 'Their logs:\n%s\n' "$logs"
    } >&2
    exit 1
fi
standins_up=1
echo "Stand-ins on 127.0.0.1: SMTP $smtp, POP3 $pop3, report service $http."
write_config "$config" "$user" "$password" localhost localhost 127.0.0.1 127.0.0.1 127.0.0.1

# ICMP echoes need root, the capability cap_net_raw, or a group that may open ping sockets.
icmp_allowed() {
    [ "$(id -u)" -eq 0 ] && return 0
    /usr/sbin/getcap "$program" 2>/dev/null | grep -q cap_net_raw && return 0
    local low high group
    read -r low high </proc/sys/net/ipv4/ping_group_range
    for group in $(id -G); do
        [ "$group" -ge "$low" ] && [ "$group" -le "$high" ] && return 0
    done
    return 1
}
if ! icmp_allowed; then
    cat >&2 <<EOF
This user may not send ICMP echoes, so the echo steps will fail. To allow them, either
  sudo sysctl -w net.ipv4.ping_group_range="0 2147483647"   (ping sockets for every group, until reboot)
or
  sudo setcap cap_net_raw+ep $program   (raw sockets for this binary, until it is rebuilt)
EOF
fi

# The window remembers the typed address in Postwarden.dat in its current directory.
(cd build/demo && POSTWARDEN_CONFIG=$config "$program")
