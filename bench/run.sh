#!/usr/bin/env bash
# Benchmarks against the local stand-ins (tools/standins.py), all on 127.0.0.1: a whole run beside the
# same checks done by command-line tools, processor time during the run's waits, start-up and memory
# beside a minimal Qt window, the mailbox scan beside Python's poplib, the reading of report
# replies in hostile shapes beside a flat one, and the decoding of hostile Subject fields beside a
# plain one. It prints figures and ratios and fails only when it
# cannot measure, never on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/standins-lib.sh

usage() {
    cat <<EOF
Usage: bench/run.sh [--smoke] [--build DIR]
  --smoke      small sizes and one repetition each
  --build DIR  the build tree to use (default build/bench, configured as Release when new);
               an existing tree keeps its configuration and only gets the harnesses built
EOF
}

smoke=0
build=build/bench
while [ $# -gt 0 ]; do
    case $1 in
        --smoke) smoke=1 ;;
        --build)
            [ $# -ge 2 ] || { usage >&2; exit 2; }
            build=$2
            shift
            ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
    shift
done

if [ "$smoke" -eq 1 ]; then
    runs=1 tool_runs=1 tool_warmup=0 start_runs=3 start_warmup=1 rss_runs=1 sizes="100 1000" reps=1
    reply_sizes="1 2"
    subject_mib=1
    log_lines=10000
else
    runs=5 tool_runs=10 tool_warmup=1 start_runs=30 start_warmup=3 rss_runs=5 sizes="1000 10000" reps=5
    reply_sizes="7 14"
    subject_mib=4
    log_lines=100000
fi

die() {
    echo "bench: $*" >&2
    exit 1
}

tools/install-deps.sh
python=/usr/bin/python3
for tool in hyperfine /usr/bin/time "$python" getent ping nc swaks curl; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh installs it)"
done

echo "== build ($build)"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
build_log=$(mktemp)
if ! cmake --build "$build" -j"$(nproc)" --target bench_postwarden bench_startup bench_minimal_window \
    bench_reply bench_subject bench_logs >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    die "the harnesses do not build"
fi
rm -f "$build_log"
bin=$(cd "$build/bench" && pwd)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

# Dovecot's mail process runs as nobody when we are root, so the directory lies where anyone may pass.
work=$(mktemp -d /tmp/postwarden-bench.XXXXXX)
chmod 711 "$work"
results=$work/results
mkdir -m 700 "$results" "$work/runtime"
standins_pid=""
cleanup() {
    local status=$?
    stop_standins
    if [ "$status" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "bench: what was collected is in $work" >&2
    fi
}
trap cleanup EXIT

# A fresh password for every run of the benchmarks; it travels in the environment only.
STANDIN_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
export STANDIN_PASSWORD
user=test@localhost

if ! start_standins "$work/standins" "$user" "$work/standins.err"; then
    cat "$work/standins.err" >&2
    die "the stand-ins did not start"
fi
report_url=http://127.0.0.1:$http/Tessaroll/Postwarden/ReportService.aspx
maildir=$work/standins/Maildir

# The run's targets, shared by the program's configuration and the command-line tools.
search_host=localhost tools_host=localhost
resolver=127.0.0.1 router1=127.0.0.2 router2=127.0.0.3

# The harnesses take the password from STANDIN_PASSWORD; the file never holds it.
export POSTWARDEN_CONFIG=$work/postwarden.conf
write_config "$POSTWARDEN_CONFIG" "$user" unused "$search_host" "$tools_host" "$resolver" "$router1" "$router2"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime

echo "Postwarden $build_type build; $(nproc) processors: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "Stand-ins on 127.0.0.1: SMTP $smtp, POP3 $pop3, report service $http."

echo "== whole run, $runs time(s); each includes its wait of 5 s before the first search"
(cd "$work" && "$bin/bench_postwarden" run --runs "$runs") | tee "$results/run.txt"
report_body=$work/standins/reports/001.xml
[ -s "$report_body" ] || die "the report service received no report"

echo "== the same checks by command-line tools, $tool_runs time(s)"
# The tools post the very body that the program posted.
cp "$report_body" "$work/report.xml"
(
    export BENCH_USER=$user BENCH_SMTP_PORT=$smtp BENCH_POP3_PORT=$pop3 BENCH_REPORT_URL=$report_url \
        BENCH_REPORT_BODY=$work/report.xml BENCH_NAMES="$search_host $tools_host" \
        BENCH_TARGETS="$resolver $search_host $tools_host $router1 $router2" \
        BENCH_ERRORS=$results/tools-chain.err
    hyperfine -N --style basic --runs "$tool_runs" --warmup "$tool_warmup" \
        --export-json "$results/tools.json" "$root/bench/tools-chain.sh" ||
        { cat "$results/tools-chain.err" >&2 2>/dev/null; exit 1; }
)

echo "== start-up to the first paint, $start_runs time(s) each"
(
    cd "$work"
    hyperfine -N --style basic --runs "$start_runs" --warmup "$start_warmup" \
        --export-json "$results/startup.json" "$bin/bench_startup" "$bin/bench_minimal_window"
    for _ in $(seq "$rss_runs"); do
        /usr/bin/time -f %M -a -o "$results/rss-program.txt" "$bin/bench_startup"
        /usr/bin/time -f %M -a -o "$results/rss-minimal.txt" "$bin/bench_minimal_window"
    done
)
echo "peak resident KiB: Postwarden $(paste -sd' ' "$results/rss-program.txt"), minimal $(paste -sd' ' "$results/rss-minimal.txt")"

for size in $sizes; do
    echo "== mailbox scan with $size messages before the match, $reps time(s) each"
    find "$maildir/cur" "$maildir/new" -type f -delete
    test_id="{$(tr a-f A-F </proc/sys/kernel/random/uuid)}"
    subject="Test message ID: $test_id"
    match=$work/match.eml
    "$python" bench/mailbox.py fill "$maildir" "$size" "$subject" "$match"
    # Numbered first, the others come before the match, which is delivered after them.
    "$python" bench/mailbox.py stat "$pop3" "$user" >/dev/null
    "$python" bench/mailbox.py add "$maildir" "$match"
    warm=$("$python" bench/mailbox.py scan "$pop3" "$user" "$subject" --keep)
    [ "$warm" != "${warm#scan messages=$((size + 1)) }" ] || die "the match is not message $((size + 1)): $warm"
    (cd "$work" && "$bin/bench_postwarden" scan --test-id "$test_id" --maildir "$maildir" --match "$match" \
        --reps "$reps") | tee "$results/scan-$size-program.txt" | sed 's/^/Postwarden: /'
    "$python" bench/mailbox.py scan "$pop3" "$user" "$subject" --reps "$reps" --maildir "$maildir" \
        --match "$match" | tee "$results/scan-$size-poplib.txt" | sed 's/^/poplib:     /'
done

echo "== report replies of $reply_sizes MiB in the shapes that cost a reader most, $reps time(s) each"
# A process for each read, so that each peak of memory is that read's own and each read finds fresh
# memory, as the program's one read of a reply does.
for shape in $("$bin/bench_reply" --list); do
    for mib in $reply_sizes; do
        for _ in $(seq "$reps"); do
            "$bin/bench_reply" --shape "$shape" --mib "$mib" --reps 1
        done
    done
done | tee "$results/reply.txt"

echo "== Subject fields of $subject_mib MiB whose words name many charsets beside one charset, $reps time(s) each"
"$bin/bench_subject" --mib "$subject_mib" --reps "$reps" | tee "$results/subject.txt"

echo "== the short log: one line of 1 MiB and one of 15 MiB beside a short one, $reps time(s) each"
for chars in 2 $((1 << 20)) $((15 << 20)); do
    for _ in $(seq "$reps"); do
        (cd "$work" && "$bin/bench_logs" long --chars "$chars") | tee -a "$results/logs.txt"
    done
done
echo "== the full log: $log_lines lines, each painted as it comes"
(cd "$work" && "$bin/bench_logs" many --lines "$log_lines" --chunk $((log_lines / 10))) | tee -a "$results/logs.txt"

# Only a full run of optimised code measures anything; any other run only shows that each harness works.
verdicts=()
if [ "$smoke" -eq 1 ]; then
    verdicts=(--no-verdicts "A smoke run (small sizes, one repetition, a $build_type build): these figures only"
        "prove that each harness runs, so no target is judged.")
elif [ "$build_type" != Release ]; then
    verdicts=(--no-verdicts "A $build_type build, not Release: these figures only prove that each harness runs,"
        "so no target is judged.")
fi
"$python" bench/summary.py "$results" "$sizes" "${verdicts[@]}"
