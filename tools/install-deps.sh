#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev libgmime-3.0-dev
  # fonts the logs ask for, or their metric-compatible stand-ins
  fonts-liberation
  # artwork
  librsvg2-bin
  # tests, sanitizers and fuzzing
  clang libclang-rt-14-dev llvm
  xvfb xauth openbox iproute2 libcap2-bin iputils-ping
  # a Czech locale for the tests of English system texts: its sources and the C library's messages
  locales libc-l10n
  # local stand-ins for the firm's servers
  dovecot-core dovecot-pop3d python3 python3-aiosmtpd
  # benchmarks
  swaks netcat-openbsd curl hyperfine time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
