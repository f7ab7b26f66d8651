#!/usr/bin/env bash
# The checks of one successful run, done by standard command-line tools one after another: the two
# look-ups, the five echoes, the TCP connect, the send with AUTH LOGIN, finding and deleting the message
# over POP3, and the report's POST. bench/run.sh times it with hyperfine and sets the BENCH_* variables.
# The password travels in the environment and on stdin only, never in a command line.
set -euo pipefail
: "${BENCH_USER:?}" "${BENCH_SMTP_PORT:?}" "${BENCH_POP3_PORT:?}" "${BENCH_REPORT_URL:?}" \
  "${BENCH_REPORT_BODY:?}" "${BENCH_NAMES:?}" "${BENCH_TARGETS:?}" "${STANDIN_PASSWORD:?}"
host=127.0.0.1
# hyperfine swallows our output; say where it stopped in a file that run.sh shows.
trap 'echo "tools-chain.sh:$LINENO: $BASH_COMMAND failed" >>"${BENCH_ERRORS:-/dev/stderr}"' ERR

for name in $BENCH_NAMES; do
    getent hosts "$name" >/dev/null
done
for target in $BENCH_TARGETS; do
    ping -c1 -W2 -q "$target" >/dev/null
done
nc -z "$host" "$BENCH_SMTP_PORT"

subject="Test message ID: {$(tr a-f A-F </proc/sys/kernel/random/uuid)}"
SWAKS_OPT_auth_password=$STANDIN_PASSWORD swaks --silent 2 --server "$host" --port "$BENCH_SMTP_PORT" \
    --auth LOGIN --auth-user "$BENCH_USER" --auth-hide-password --from sender@localhost --to "$BENCH_USER" \
    --header "Subject: $subject" --body "Test message"

pop3() {
    printf 'user = "%s:%s"\n' "$BENCH_USER" "$STANDIN_PASSWORD" |
        curl -sS --max-time 30 -K - "$@" "pop3://$host:$BENCH_POP3_PORT/"
}
# The mailbox is empty before the send, so the message is the first one.
pop3 -X 'TOP 1 0' | tr -d '\r' | grep -xF "Subject: $subject" >/dev/null
pop3 -X 'DELE 1' -I

curl -sS --max-time 30 -o /dev/null --fail -H 'Content-Type: text/xml; charset=utf-8' \
    --data-binary @"$BENCH_REPORT_BODY" "$BENCH_REPORT_URL"
