#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and the Windows zip of one commit twice, from
# clones in two folders of different names and depths, with no
# SOURCE_DATE_EPOCH, and fails unless both builds give the same bytes.
#
# Usage: tools/check_reproducible.sh [COMMIT]   (default: HEAD)
# Needs: git cmake make g++ dpkg-dev g++-mingw-w64-x86-64-posix
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$here" rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

build() {
  local dir=$1
  git clone -q "$here" "$dir"
  git -C "$dir" checkout -q "$commit"
  cmake -S "$dir" -B "$dir/build-package" -DVELMORA_TESTS=OFF >/dev/null
  cmake --build "$dir/build-package" -j2 --target package >/dev/null
  cmake -S "$dir" -B "$dir/build-windows" -DVELMORA_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$dir/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$dir/build-windows" -j2 --target package >/dev/null
}
first=$work/velmora
second=$work/otra/carpeta/mas/honda/v
build "$first"
build "$second"

status=0
for package in "$first"/build-package/velmora_*.deb "$first"/build-windows/velmora-*-win64.zip; do
  package=${package#"$first"/}
  (cd "$work" && sha256sum "velmora/$package" "${second#"$work"/}/$package")
  cmp -s "$first/$package" "$second/$package" || { echo "differ: $package"; status=1; }
done
exit $status
