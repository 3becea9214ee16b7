#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails unless a program's large stack frames are probed, as
# -fstack-clash-protection makes them: a frame of more than a page must
# be taken a page at a time, each page touched ("sub rsp,0x1000" then
# "or QWORD PTR [rsp],0x0"), never in one step that could jump over the
# guard page. hardening-check can't tell this form from none at all.
#
# Usage: packaging/check_stack_clash.sh PROGRAM   (x86-64)
# Needs: binutils (objdump)
set -euo pipefail
disassembly=$(objdump -d --no-show-raw-insn -M intel "$1")

# Frames taken in one step of more than a page.
unprobed=$(grep -oE 'sub +rsp,0x[0-9a-f]+$' <<<"$disassembly" | sed 's/.*,//' |
  while read -r size; do (( size > 0x1000 )) && echo "$size"; done | sort -u | tr '\n' ' ' || true)
if [ -n "$unprobed" ]; then
  echo "stack clash protection: missing; frames taken in one step: $unprobed"
  exit 1
fi
probes=$(grep -A1 -E 'sub +rsp,0x1000$' <<<"$disassembly" | grep -cE 'or +QWORD PTR \[rsp\],0x0' || true)
if [ "$probes" -eq 0 ]; then
  echo "stack clash protection: can't be shown; $1 has no frame of more than a page"
  exit 1
fi
echo "stack clash protection: $probes probed pages, no frame taken in one step"
