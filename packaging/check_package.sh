#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Debian package built by `cmake --build DIR --target package`:
# lintian must report no error and no warning, and the program in it must
# pass hardening-check, with its stack clash probes checked by
# packaging/check_stack_clash.sh.
#
# Usage: packaging/check_package.sh DIR/velmora_VERSION_amd64.deb
# Needs: lintian devscripts binutils
set -euo pipefail
deb=$(realpath "$1")
build=$(dirname "$deb")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "lintian:"
lintian --fail-on error,warning "$deb" 2>/dev/null
echo "(end of lintian's report)"

dpkg-deb -x "$deb" "$work"
# The program's own objects: the core, the platform layer and the console.
own_folders=("$build"/{core,platform,console}/CMakeFiles)
objects=$(find "${own_folders[@]}" -name '*.o')
skip=()

# hardening-check counts fortified calls, and the compiler emits one only
# where it can't prove a call safe: velmora's copies have sizes known when
# it is compiled and its reads fill a heap buffer, so there may be none to
# count. What can be checked is that every source was compiled fortified.
if ! hardening-check --quiet --nopie --nostackprotector --norelro --nobindnow --nocfprotection \
    "$work/usr/bin/velmora" >/dev/null; then
  if grep -q '^VELMORA_FORTIFIED_BY_DEFAULT:INTERNAL=1' "$build/CMakeCache.txt"; then
    echo "fortified calls: none to see; the compiler fortifies every source by default"
  else
    for flags in $(find "${own_folders[@]}" -name flags.make); do
      grep -q -- '-D_FORTIFY_SOURCE=' "$flags" || { echo "not fortified: $flags"; exit 1; }
    done
    echo "fortified calls: none to see; every source was compiled with _FORTIFY_SOURCE"
  fi
  skip+=(--nofortify)
fi

# Control-flow protection is marked on a program only when every object
# linked into it carries the mark, the C library's start files included.
# Debian 12's don't, so no program built there can show it.
start_files=$(realpath "$(c++ -print-file-name=Scrt1.o)")
# The notes are read whole before grep: under pipefail, grep -q leaving early
# could kill readelf with SIGPIPE and turn a mark that is there into a fault.
has_cf_protection() { grep -q 'x86 feature: IBT, SHSTK' <<<"$(readelf -n "$1")"; }
if ! has_cf_protection "$start_files"; then
  for object in $objects; do
    has_cf_protection "$object" || { echo "no control-flow protection: $object"; exit 1; }
  done
  echo "control-flow protection: every object of velmora has it; $start_files has not"
  skip+=(--nocfprotection)
fi

# Stack clash protection: hardening-check finds no probes where they come
# unrolled, as they do for a frame of a fixed size, and says "unknown"
# without failing. This check finds them, and fails where they are missing.
"$(dirname "$0")/check_stack_clash.sh" "$work/usr/bin/velmora"

echo "hardening-check ${skip[*]}:"
hardening-check "${skip[@]}" "$work/usr/bin/velmora"
