#!/usr/bin/env bash
# Installs the Debian packages that building rvl needs and that are missing.
#   tools/setup.sh           what building and running rvl needs
#   tools/setup.sh --tests   also what the tests need
#   tools/setup.sh --fuzz    also clang with libFuzzer (the fuzz run of CI)
#   tools/setup.sh --bench   also what the comparisons with numpy and PyWavelets need
#   tools/setup.sh --check   only list what is missing (exit 1 when something is)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev zlib1g-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3)
test_packages=(socat gnumeric python3-numpy xvfb xdotool parallel rsync)
bench_packages=(python3-numpy python3-pywt)
fuzz_packages=(clang libclang-rt-14-dev libomp-14-dev)

check_only=0
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${test_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    --check) check_only=1 ;;
    *) echo "usage: $0 [--tests] [--fuzz] [--bench] [--check]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "missing packages: ${missing[*]}"
if [ "$check_only" -eq 1 ]; then
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
