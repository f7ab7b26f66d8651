#!/bin/sh
# A private two-namespace network for the network-check tests (needs root).
#
#   netlab.sh up NAME      creates NAME-c (the client) and NAME-r (a router in front of it)
#   netlab.sh down NAME    removes both again
#   netlab.sh pinggroups NAME "LOW HIGH"
#                          sets the client's net.ipv4.ping_group_range ("1 0": no ping sockets)
#
# The client holds 10.77.0.1/24 with its default route via the router at 10.77.0.2. Behind the router:
#   10.77.9.1  blackhole    (packets vanish: echoes and connects run into their bounds)
#   10.77.9.2  unreachable  (ICMP destination host unreachable)
#   10.77.9.3  prohibit     (ICMP communication administratively prohibited)
# The router's own address answers echoes and refuses TCP. Nothing here touches the host's namespace
# beyond the two names under /run/netns.
set -eu

cmd=${1:?usage: netlab.sh up|down|pinggroups NAME}
name=${2:?usage: netlab.sh up|down|pinggroups NAME}
c="$name-c"
r="$name-r"

case "$cmd" in
up)
    ip netns add "$c"
    ip netns add "$r"
    ip -n "$c" link set lo up
    ip -n "$r" link set lo up
    ip -n "$c" link add name veth0 type veth peer name veth1 netns "$r"
    ip -n "$c" addr add 10.77.0.1/24 dev veth0
    ip -n "$r" addr add 10.77.0.2/24 dev veth1
    ip -n "$c" link set veth0 up
    ip -n "$r" link set veth1 up
    ip -n "$c" route add default via 10.77.0.2
    # every error report answered at once, however many rows ask in a row
    ip netns exec "$r" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward; echo 0 > /proc/sys/net/ipv4/icmp_ratelimit'
    ip -n "$r" route add blackhole 10.77.9.1/32
    ip -n "$r" route add unreachable 10.77.9.2/32
    ip -n "$r" route add prohibit 10.77.9.3/32
    ;;
pinggroups)
    range=${3:?usage: netlab.sh pinggroups NAME "LOW HIGH"}
    ip netns exec "$c" sh -c 'echo "$1" > /proc/sys/net/ipv4/ping_group_range' sh "$range"
    ;;
down)
    ip netns del "$c" 2>/dev/null || true
    ip netns del "$r" 2>/dev/null || true
    ;;
*)
    echo "usage: netlab.sh up|down|pinggroups NAME" >&2
    exit 2
    ;;
esac
