#!/usr/bin/env bash
# Installs what is missing, builds rvl and starts it from the build tree in
# the current directory (where it reads and writes rvl.cfg).
#   tools/run.sh [host options] [program argument]     e.g. tools/run.sh --scale 3 -DEBUG
# RVL_BUILD_DIR chooses the build directory (default: build in the source tree).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RVL_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target rvl
exec "$build/src/app/rvl" "$@"
