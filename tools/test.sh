#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included, as a
# build check) and runs every test.
#   tools/test.sh [cmake options]      e.g. tools/test.sh -DRVL_SANITIZE=ON
# RVL_BUILD_DIR chooses the build directory (default: build in the source
# tree), RVL_JOBS the parallel jobs (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RVL_BUILD_DIR:-$root/build}"
jobs="${RVL_JOBS:-$(nproc)}"

"$root/tools/setup.sh" --tests
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
