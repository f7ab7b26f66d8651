#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window with a sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/demo -j"$(nproc)" --target postwarden
export POSTWARDEN_CONFIG=${POSTWARDEN_CONFIG:-$PWD/tools/sample.conf}
exec build/demo/app/postwarden
