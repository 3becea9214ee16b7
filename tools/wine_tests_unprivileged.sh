#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Windows tests and runs them under Wine as a user who is not
# root, in that user's own Wine prefix. Wine run as root may write any
# file, so there the tests of read-only files and access rules can only
# skip; as an ordinary user they bind as they do on Windows.
#
# Usage, as root: tools/wine_tests_unprivileged.sh [CTEST ARGUMENTS...]
#   e.g. tools/wine_tests_unprivileged.sh -R 'ReadOnly|Rules'
# The user (velmora-wine, or VELMORA_WINE_USER) is created when missing;
# the checkout is copied into its home, since root's may be out of reach.
# Needs: what tools/install-deps.sh windows installs, and useradd, runuser.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
user=${VELMORA_WINE_USER:-velmora-wine}

if [ "$(id -u)" != 0 ]; then
  echo "Run this as root: it runs the tests as $user." >&2
  exit 2
fi
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# The sources only: no build folders, no installed JavaScript tools.
copy=$home/velmora
rm -rf "$copy"
mkdir -p "$copy"
(cd "$here" && tar --exclude='./build*' --exclude='./web/node_modules' --exclude='./.git' -cf - .) |
  tar -C "$copy" -xf -
chown -R "$user:" "$copy"

# Wine maps file names to the host's through the locale: names in any
# script need a UTF-8 one.
runuser -u "$user" -- env -i HOME="$home" PATH="$PATH" LANG="${LANG:-C.UTF-8}" WINEPREFIX="$home/.wine" WINEDEBUG=-all \
  sh -c 'cd "$1" && shift &&
    { wineboot -i >/dev/null 2>&1 || true; } &&
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_TESTS=ON >/dev/null &&
    cmake --build build-windows -j2 >/dev/null &&
    ctest --test-dir build-windows --output-on-failure "$@"; status=$?;
    wineserver -k 2>/dev/null || true; exit $status' _ "$copy" "$@"
