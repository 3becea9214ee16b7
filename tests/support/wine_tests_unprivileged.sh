#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Windows tests and runs them under Wine as a user who is not
# root, in that user's own Wine prefix. Wine run as root may write any
# file, so there the tests of read-only files and access rules can only
# skip; as an ordinary user they bind as they do on Windows.
#
# The tests of the Explorer mode need console windows that show, which
# Wine makes only with an X display, taken when its server starts: Xvfb
# gives the whole run one, and there those tests fail instead of skipping.
# It never resets: a reset, when its last client leaves, fails the client
# that connects meanwhile.
# As root, this also mounts two small file systems for the user, one out
# of space and one out of inodes, for the tests of a full disk; where the
# system won't mount them, those tests skip and say so.
#
# Usage, as root: tests/support/wine_tests_unprivileged.sh [CTEST ARGUMENTS...]
#   e.g. tests/support/wine_tests_unprivileged.sh -R 'ReadOnly|Rules'
# The user (velmora-wine, or VELMORA_WINE_USER) is created when missing;
# the checkout is copied into its home, since root's may be out of reach.
# With VELMORA_ZIP_TO=FOLDER, the build also makes the Windows zip, with the
# browser page in it, dated by the commit, and leaves it in FOLDER.
# Needs: what tools/install-deps.sh windows installs (Xvfb among it), and
# useradd, runuser, mount.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
user=${VELMORA_WINE_USER:-velmora-wine}

if [ "$(id -u)" != 0 ]; then
  echo "Run this as root: it runs the tests as $user." >&2
  exit 2
fi
command -v Xvfb >/dev/null 2>&1 || {
  echo "Xvfb is missing (Debian: xvfb): the Explorer tests need a display." >&2
  exit 2
}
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

# Full file systems: the folder takes one inode, an old tape and a filler
# (written by the test) the rest of the pages or of the inodes.
full=$home/velmora-full
unmount_full() {
  for folder in "$full/space" "$full/inodes"; do
    if mountpoint -q "$folder" 2>/dev/null; then umount "$folder"; fi
  done
}
trap unmount_full EXIT
unmount_full
full_file_systems=""
for kind in space:size=16k inodes:size=1m,nr_inodes=3; do
  folder=$full/${kind%%:*}
  mkdir -p "$folder"
  if mount -t tmpfs -o "${kind#*:},mode=0700,uid=$(id -u "$user"),gid=$(id -g "$user")" velmora-full "$folder"; then
    full_file_systems=${full_file_systems:+$full_file_systems:}$folder
  else
    echo "Could not mount a small file system on $folder: the tests of a full disk will skip." >&2
  fi
done
chown "$user:" "$full"

# Wine maps file names to the host's through the locale: names in any
# script need a UTF-8 one.
web=OFF
[ -n "$zip_to" ] && web=ON
status=0
runuser -u "$user" -- env -i HOME="$home" PATH="$PATH" LANG="${LANG:-C.UTF-8}" WINEPREFIX="$home/.wine" WINEDEBUG=-all \
  SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" CXXFLAGS="${CXXFLAGS:-}" \
  VELMORA_FULL_FILE_SYSTEMS="$full_file_systems" VELMORA_REQUIRE_DISPLAY=1 \
  sh -c 'cd "$1" && web=$2 && shift 2 &&
    announced=$(mktemp -u) && mkfifo "$announced" &&
    { Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$announced" >/dev/null 2>&1 & } &&
    xvfb=$! && read -r display <"$announced"; rm -f "$announced";
    [ -n "${display:-}" ] || { echo "Xvfb did not start" >&2; exit 1; };
    export DISPLAY=":$display";
    wineserver -k 2>/dev/null || true;
    { wineboot -i >/dev/null 2>&1 || true; } &&
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_TESTS=ON \
      -DVELMORA_WEB=$web >/dev/null &&
    cmake --build build-windows -j2 >/dev/null &&
    ctest --test-dir build-windows --output-on-failure "$@"; status=$?;
    wineserver -k 2>/dev/null || true;
    kill "$xvfb" 2>/dev/null || true;
    [ $status = 0 ] && [ $web = ON ] && { cmake --build build-windows --target package >/dev/null || status=1; };
    exit $status' _ "$copy" "$web" "$@" || status=$?
if [ "$status" = 0 ] && [ -n "$zip_to" ]; then
  mkdir -p "$zip_to"
  cp "$copy"/build-windows/velmora-*-win64.zip "$zip_to"/
fi
exit "$status"
