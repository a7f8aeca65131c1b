#!/usr/bin/env bash
# scripts/check-keys on the configuration file's manual page, which must
# pass, and on copies of it each with one fault, which must fail.
#   keys_test.sh CHECK PAGE CASE PROGRAM...
set -euo pipefail
check=$1
page=$2
case_name=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/quellix-log.toml.5

case $case_name in
shipped)            edit='' ;;
top_key_renamed)    edit='s/^\.B publish$/.B broker/' ;;
top_key_added)      edit='/^\.SH KEYS$/a .TP\n.B colour\nThe plot colour.' ;;
instrument_key_lost) edit='/^\.SH INSTRUMENT KEYS$/,/^\.SH EXAMPLE$/{/^\.B speed$/s/speed/speeds/}' ;;
*) echo "keys_test: unknown case $case_name" >&2; exit 2 ;;
esac
sed "$edit" "$page" >"$copy"
if [ -n "$edit" ] && cmp -s "$page" "$copy"; then
  echo "FAIL: the case $case_name changed nothing in the page" >&2
  exit 1
fi
if bash "$check" "$copy" "$@"; then result=pass; else result=fail; fi
expected=$([ "$case_name" = shipped ] && echo pass || echo fail)
if [ "$result" != "$expected" ]; then
  echo "FAIL: the check gave $result on $case_name, expected $expected" >&2
  exit 1
fi
echo "ok: $case_name: $result"
