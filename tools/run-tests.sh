#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit status 0 only when all passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

tools/install-deps.sh

export QT_QPA_PLATFORM=offscreen

echo "== build"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/test -j"$jobs"

echo "== tests"
(cd build/test && ctest --output-on-failure -j"$jobs")
