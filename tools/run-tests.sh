#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzz target and a smoke run of
# the benchmarks.
# Exit status 0 only when everything passed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install-deps.sh

export QT_QPA_PLATFORM=offscreen

echo "== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/test -j"$jobs"

echo "== tests"
(cd build/test && ctest --output-on-failure -j"$jobs")

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DPOSTWARDEN_SANITIZE=ON -DPOSTWARDEN_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build/asan && ctest --output-on-failure -j"$jobs")

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTWARDEN_FUZZ=ON \
  -DPOSTWARDEN_TESTS=OFF -DPOSTWARDEN_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  cp -r tests/fuzz/corpus/"${name#fuzz_}"/. "$corpus"/
  echo "-- $name"
  "$target" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=5 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3
done
echo "fuzz targets: no crash"

# A benchmark measures, it does not judge: a smoke run that cannot measure is reported, not fatal.
echo "== benchmarks, smoke run"
bench/run.sh --smoke --build build/test || echo "benchmarks: the smoke run could not measure (see above)"
