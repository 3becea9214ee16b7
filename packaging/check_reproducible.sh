#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and the Windows zip of a commit once more, from
# a clone in a folder of another name and depth, with no SOURCE_DATE_EPOCH,
# and fails unless they are byte for byte the ones given: packages built
# anywhere from the same commit must be the same.
#
# Usage: packaging/check_reproducible.sh DEB ZIP [COMMIT]   (default: HEAD)
#   DEB and ZIP built from that commit, both with -DVELMORA_WEB=ON.
# Needs: git cmake make g++ dpkg-dev g++-mingw-w64-x86-64-posix, and the
# page's tools (clang and lld for wasm32, esbuild, python3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
zip=$(realpath "$2")
commit=$(git -C "$here" rev-parse "${3:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

dir=$work/otra/carpeta/mas/honda/v
git clone -q "$here" "$dir"
git -C "$dir" checkout -q "$commit"
cmake -S "$dir" -B "$dir/build-package" -DVELMORA_TESTS=OFF -DVELMORA_WEB=ON >/dev/null
cmake --build "$dir/build-package" -j2 --target package >/dev/null
cmake -S "$dir" -B "$dir/build-windows" -DVELMORA_TESTS=OFF -DVELMORA_WEB=ON \
  -DCMAKE_TOOLCHAIN_FILE="$dir/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$dir/build-windows" -j2 --target package >/dev/null

status=0
for pair in "$deb $dir/build-package" "$zip $dir/build-windows"; do
  read -r given folder <<<"$pair"
  again=$folder/$(basename "$given")
  sha256sum "$given" "$again"
  cmp -s "$given" "$again" || { echo "differ: $(basename "$given")"; status=1; }
done
exit $status
