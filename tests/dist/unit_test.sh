#!/usr/bin/env bash
# scripts/check-unit on the shipped quellix-log@.service, which must pass,
# and on copies of it each with one fault, which must fail: a check that
# could no longer fail shows here.
#   unit_test.sh CHECK UNIT CASE
set -euo pipefail
check=$1
unit=$2
case_name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/quellix-log@.service

# Each case: the sed program that makes the fault ("" for none) and whether
# the check must pass.
case $case_name in
shipped)          edit='' ;;
unix_only)        edit='s/^RestrictAddressFamilies=.*/RestrictAddressFamilies=AF_UNIX/' ;;
no_inet6)         edit='s/^\(RestrictAddressFamilies=.*\) AF_INET6/\1/' ;;
netlink_too)      edit='s/^\(RestrictAddressFamilies=.*\)/\1 AF_NETLINK/' ;;
deny_list)        edit='s/^RestrictAddressFamilies=.*/RestrictAddressFamilies=~AF_PACKET/' ;;
reset_after)      edit='/^RestrictAddressFamilies=/a RestrictAddressFamilies=' ;;
no_pts)           edit='/^DeviceAllow=char-pts /d' ;;
no_board_uart)    edit='/^DeviceAllow=char-ttyAMA /d' ;;
read_only_usb)    edit='s/^DeviceAllow=char-ttyUSB rw/DeviceAllow=char-ttyUSB r/' ;;
policy_auto)      edit='s/^DevicePolicy=.*/DevicePolicy=auto/' ;;
*) echo "unit_test: unknown case $case_name" >&2; exit 2 ;;
esac

if [ -z "$edit" ]; then
  cp "$unit" "$copy"
else
  sed "$edit" "$unit" >"$copy"
  if cmp -s "$unit" "$copy"; then
    echo "FAIL: the case $case_name changed nothing in the unit" >&2
    exit 1
  fi
fi

if bash "$check" "$copy"; then result=pass; else result=fail; fi
expected=$([ "$case_name" = shipped ] && echo pass || echo fail)
if [ "$result" != "$expected" ]; then
  echo "FAIL: the check gave $result on $case_name, expected $expected" >&2
  exit 1
fi
echo "ok: $case_name: $result"
