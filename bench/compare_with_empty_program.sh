#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the instructions (callgrind) of one conversion and of an empty
# program built and linked with the same flags, in one run, and prints
# their ratio: what a conversion costs beyond starting a process at all.
# Target: 1.25 or less. Conversions onto a new name and onto an existing
# tape are both counted; the higher ratio is the one that counts.
#
# Usage: bench/compare_with_empty_program.sh [BUILD_DIR]   (default: build)
# Needs: valgrind, and the build folder configured by CMake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
cmake --build "$build" --target velmora empty_program >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here/sample/carta.scr" screen.scr

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.log
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' cg.log
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

empty=$(instructions "$build/empty_program")
rm -f out.tap
new=$(instructions "$build/velmora" screen.scr out.tap)
existing=$(instructions "$build/velmora" screen.scr out.tap)
printf 'empty program            %9s instructions\n' "$empty"
printf 'conversion, new tape     %9s instructions  ratio %s\n' "$new" "$(ratio "$new" "$empty")"
printf 'conversion, replacing    %9s instructions  ratio %s (target <= 1.25)\n' "$existing" \
  "$(ratio "$existing" "$empty")"
