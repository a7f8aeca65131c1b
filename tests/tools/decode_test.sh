#!/usr/bin/env bash
# Runs quellix-decode on small inputs and checks its output and exit status.
#   decode_test.sh CASE PROGRAM [ARGS...]
# PROGRAM with its ARGS is the command that runs the decoder: the program
# itself, or a runner and the program (the Windows build's under Wine).
set -euo pipefail
case_name=$1
shift
program=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the program with the remaining arguments; leaves stdout, stderr and the
# exit status in $work/out, $work/err and $status.
run() {
  status=0
  "${program[@]}" "$@" >"$work/out" 2>"$work/err" || status=$?
}

expect_out() {
  printf "$1" >"$work/expected"
  cmp -s "$work/expected" "$work/out" || {
    diff <(od -c "$work/expected") <(od -c "$work/out") >&2 || true
    fail "unexpected output"
  }
}

case $case_name in
rows)
  # A reply, a line started by the LF of a CR LF with a backslash, a tab and a
  # byte above 0x7E, a short line that keeps the hex field, and a tail.
  printf 'ABCDEFGHIJKLMNO0201Z\r\nA\\\t\x80\r12345\rtail' >"$work/in"
  run "$work/in"
  [ "$status" -eq 0 ] || fail "status $status"
  expect_out 'ABCDEFGHIJKLMNO0201Z\t20\t0201\t513\t2.50733137130737\t14.3\n\\x0AA\\\\\\x09\\x80\t5\t0201\t513\t2.50733137130737\t14.3\n12345\t5\t0201\t513\t2.50733137130737\t14.3\n'
  # Standard input gives the same.
  cp "$work/out" "$work/from-file"
  status=0
  "${program[@]}" <"$work/in" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] && cmp -s "$work/from-file" "$work/out" || fail "stdin differs"
  ;;
one_notification)
  # A reply split across two files still makes one 20-byte line.
  printf 'ABCDEFGHIJ' >"$work/a"
  printf 'KLMNOffffZ\r' >"$work/b"
  run "$work/a" "$work/b"
  [ "$status" -eq 0 ] || fail "status $status"
  expect_out 'ABCDEFGHIJKLMNOffffZ\t20\tffff\t65535\t320.307922363281\t1.228E4\n'
  ;;
missing_file)
  printf 'ABCDEFGHIJKLMNO03FFZ\r' >"$work/good"
  run "$work/good" "$work/missing"
  [ "$status" -eq 2 ] || fail "status $status, expected 2"
  [ ! -s "$work/out" ] || fail "output written despite the error"
  grep -q "missing" "$work/err" || fail "message does not name the file: $(cat "$work/err")"
  ;;
empty_input)
  : >"$work/empty"
  run "$work/empty"
  [ "$status" -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "empty file: status $status"
  status=0
  "${program[@]}" </dev/null >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/out" ] || fail "empty stdin: status $status"
  ;;
long_line)
  # A line of 5000 bytes: its first 4096 are shown, its length is the true
  # one, it carries no reading; the reply after it decodes.
  { head -c 5000 /dev/zero | tr '\0' 'x'; printf '\rABCDEFGHIJKLMNO03FFZ\r'; } >"$work/in"
  run "$work/in"
  [ "$status" -eq 0 ] || fail "status $status"
  printf '%s\t5000\t\t0\t0\t-82.5\nABCDEFGHIJKLMNO03FFZ\t20\t03FF\t1023\t5\t110.6\n' \
    "$(head -c 4096 /dev/zero | tr '\0' 'x')" >"$work/expected"
  cmp -s "$work/expected" "$work/out" || fail "unexpected output for a long line"
  ;;
help)
  run --help
  [ "$status" -eq 0 ] && grep -q "Usage: quellix-decode" "$work/out" || fail "--help: status $status"
  run --no-such-option
  [ "$status" -eq 2 ] && [ -s "$work/err" ] || fail "unknown option: status $status"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
