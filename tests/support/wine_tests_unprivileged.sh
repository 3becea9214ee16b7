#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Windows tests and runs them under Wine as a user who is not
# root, in that user's own Wine prefix. Wine run as root may write any
# file, so there the tests of read-only files and access rules can only
# skip; as an ordinary user they bind as they do on Windows.
#
# Usage, as root: tests/support/wine_tests_unprivileged.sh [CTEST ARGUMENTS...]
#   e.g. tests/support/wine_tests_unprivileged.sh -R 'ReadOnly|Rules'
# The user (velmora-wine, or VELMORA_WINE_USER) is created when missing;
# the checkout is copied into its home, since root's may be out of reach.
# With VELMORA_ZIP_TO=FOLDER, the build also makes the Windows zip, with the
# browser page in it, dated by the commit, and leaves it in FOLDER.
# Needs: what tools/install-deps.sh windows installs, and useradd, runuser.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
user=${VELMORA_WINE_USER:-velmora-wine}

if [ "$(id -u)" != 0 ]; then
  echo "Run this as root: it runs the tests as $user." >&2
  exit 2
fi
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# The copy has no history to date the zip by: it gets the commit's time.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
zip_to=${VELMORA_ZIP_TO:-}

# The sources only: no build folders, no installed JavaScript tools.
copy=$home/velmora
rm -rf "$copy"
mkdir -p "$copy"
(cd "$here" && tar --exclude='./build*' --exclude='./web/node_modules' --exclude='./.git' -cf - .) |
  tar -C "$copy" -xf -
chown -R "$user:" "$copy"

# Wine maps file names to the host's through the locale: names in any
# script need a UTF-8 one.
web=OFF
[ -n "$zip_to" ] && web=ON
runuser -u "$user" -- env -i HOME="$home" PATH="$PATH" LANG="${LANG:-C.UTF-8}" WINEPREFIX="$home/.wine" WINEDEBUG=-all \
  SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" CXXFLAGS="${CXXFLAGS:-}" \
  sh -c 'cd "$1" && web=$2 && shift 2 &&
    { wineboot -i >/dev/null 2>&1 || true; } &&
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_TESTS=ON \
      -DVELMORA_WEB=$web >/dev/null &&
    cmake --build build-windows -j2 >/dev/null &&
    ctest --test-dir build-windows --output-on-failure "$@"; status=$?;
    wineserver -k 2>/dev/null || true;
    [ $status = 0 ] && [ $web = ON ] && { cmake --build build-windows --target package >/dev/null || status=1; };
    exit $status' _ "$copy" "$web" "$@"
if [ -n "$zip_to" ]; then
  mkdir -p "$zip_to"
  cp "$copy"/build-windows/velmora-*-win64.zip "$zip_to"/
fi
