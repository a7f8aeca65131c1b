#!/usr/bin/env bash
# A program's --version: "NAME VERSION" and a newline on standard output,
# nothing on standard error, exit status 0; and --help lists it.
#   version_test.sh NAME VERSION PROGRAM [ARGS...]
# PROGRAM with its ARGS runs the program (itself, or a runner and it: the
# Windows build's under Wine).
set -euo pipefail
name=$1
version=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $name: $*" >&2; exit 1; }

status=0
"$@" --version >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "--version ended with status $status: $(cat "$work/err")"
# Wine's own messages may reach standard error; the program's may not.
grep -v '^wine:\|fixme:\|err:' "$work/err" >"$work/own-err" || true
[ ! -s "$work/own-err" ] || fail "--version wrote to standard error: $(cat "$work/own-err")"
printf '%s %s\n' "$name" "$version" >"$work/expected"
tr -d '\r' <"$work/out" >"$work/printed"
cmp -s "$work/expected" "$work/printed" || fail "--version printed '$(cat "$work/printed")', expected '$name $version'"

"$@" --help >"$work/help" 2>/dev/null || fail "--help failed"
grep -qE '^ +(-[A-Za-z], )?--version( |$)' "$work/help" || fail "--help does not list --version"
echo "ok: $name --version: $(cat "$work/printed")"
