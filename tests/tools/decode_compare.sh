#!/usr/bin/env bash
# Two builds of quellix-decode give the same output, byte for byte, on a
# capture of 65,536 replies (every reading from 0000 to FFFF, in turn) with
# the odd lines a device may send between them: lower-case digits, a digit
# that is none, short and long lines, LF after CR, bytes above 0x7E.
#   decode_compare.sh REFERENCE COMMAND...
# REFERENCE is the decoder to compare with (the Linux build's); COMMAND runs
# the other (the Windows build's under Wine).
set -euo pipefail
reference=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

awk 'BEGIN {
  for (i = 0; i < 65536; i++) {
    hex = sprintf("%04X", i)
    if (i % 97 == 0) hex = tolower(hex)
    if (i % 89 == 0) hex = substr(hex, 1, 2) "G" substr(hex, 4)
    line = sprintf("%06d,%02d:%02d:%02d%sV", i, int(i / 3600) % 100, int(i / 60) % 60, i % 60, hex)
    if (i % 101 == 0) line = substr(line, 1, 12)
    if (i % 103 == 0) line = line "-----"
    if (i % 107 == 0) line = line "\351\n,"
    printf "%s\r", line
    if (i % 109 == 0) printf "\n"
  }
  printf "tail without CR"
}' >"$work/capture"
lines=$(tr -cd '\r' <"$work/capture" | wc -c)
[ "$lines" -eq 65536 ] || { echo "FAIL: the capture has $lines lines" >&2; exit 1; }

"$reference" "$work/capture" >"$work/expected"
"$@" "$work/capture" >"$work/got"
# Standard input too: it must be read as bytes.
"$@" <"$work/capture" >"$work/got-stdin"
for got in got got-stdin; do
  if ! cmp "$work/expected" "$work/$got"; then
    diff <(head -c 2000 "$work/expected" | od -c) <(head -c 2000 "$work/$got" | od -c) | head -20 >&2 || true
    echo "FAIL: $got differs from the reference output" >&2
    exit 1
  fi
done
echo "same output: $(wc -l <"$work/expected") rows, $(wc -c <"$work/expected") bytes"
