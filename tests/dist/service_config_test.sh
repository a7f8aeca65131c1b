#!/usr/bin/env bash
# The service's own command line (ExecStart= of quellix-log@.service, as
# systemd would give it for the instance bench1) with the shipped example
# configuration in the place of /etc/quellix/bench1.toml, run with
# --check-config: it must read the example and record each instrument to a
# file of its own under /var/lib/quellix, opening nothing. The other cases
# are copies with one fault each, which must be refused: a check that could
# no longer fail shows here.
#   service_config_test.sh UNIT EXAMPLE CASE PROGRAM...
set -euo pipefail
unit=$1
example=$2
case_name=$3
shift 3
program=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
conf=$work/bench1.toml
unit_copy=$work/quellix-log@.service

# Each case: the sed programs that make the fault in the unit and in the
# example ("" for none), and whether the check must pass.
unit_edit=''
conf_edit=''
expected=pass
case $case_name in
shipped) ;;
# The example's second instrument too: several instruments with the defaults.
two_instruments) conf_edit='s/^#\(\[\[instrument\]\]\|name\|port\|speed\|interval\)/\1/' ;;
no_config) unit_edit='s| --config /etc/quellix/%i.toml||'; expected=fail ;;
out_without_name)
  conf_edit='s/^#\(\[\[instrument\]\]\|name\|port\|speed\|interval\)/\1/; s|^out = .*|out = "/var/lib/quellix/bench.csv"|'
  expected=fail ;;
password_in_it) conf_edit='s|^#publish = \(.*\)|publish = \1\npassword = "hunter2"|'; expected=fail ;;
*) echo "service_config_test: unknown case $case_name" >&2; exit 2 ;;
esac
sed "$unit_edit" "$unit" >"$unit_copy"
sed "$conf_edit" "$example" >"$conf"
# The example as installed: readable by all.
chmod 644 "$conf"
for pair in "$unit:$unit_copy:$unit_edit" "$example:$conf:$conf_edit"; do
  IFS=: read -r original copy edit <<<"$pair"
  if [ -n "$edit" ] && cmp -s "$original" "$copy"; then
    echo "FAIL: the case $case_name changed nothing in $(basename "$original")" >&2
    exit 1
  fi
done

# ExecStart= as systemd expands it for bench1, with the program built here,
# the copy for the configuration and the unit's empty variables giving no
# argument.
line=$(sed -n 's/^ExecStart=//p' "$unit_copy")
line=${line//\/etc\/quellix\/%i.toml/$conf}
line=${line//%i/bench1}
read -ra words <<<"$line"
args=()
for word in "${words[@]:1}"; do
  [[ $word == \$* ]] || args+=("$word")
done
instruments=$(grep -c '^\[\[instrument\]\]' "$conf" || true)

result=pass
if ! env -u CREDENTIALS_DIRECTORY -u QUELLIX_MQTT_PASSWORD "${program[@]}" "${args[@]}" --check-config \
  >"$work/out" 2>"$work/err"; then
  result=fail
  echo "quellix-log refused it: $(cat "$work/err")"
else
  # One line an instrument, "NAME: PORT at ... to FILE (FORMAT)".
  files=$(sed -n 's/^[^ ]*: .* to \(.*\) ([a-z]*)$/\1/p' "$work/out")
  count=$(grep -c . <<<"$files" || true)
  distinct=$(sort -u <<<"$files" | grep -c . || true)
  outside=$(grep -v '^/var/lib/quellix/' <<<"$files" || true)
  if [ "$count" -ne "$instruments" ] || [ "$distinct" -ne "$count" ] || [ -n "$outside" ]; then
    result=fail
    echo "the service would record $count instruments (the example has $instruments), $distinct files, outside" \
      "/var/lib/quellix: ${outside:-none}:"
    cat "$work/out"
  fi
fi
if grep -q hunter2 "$work/out" "$work/err"; then
  echo "FAIL: the password was shown" >&2
  exit 1
fi
if [ "$result" != "$expected" ]; then
  echo "FAIL: $case_name gave $result, expected $expected ($(cat "$work/out" "$work/err"))" >&2
  exit 1
fi
echo "ok: $case_name: $result ($instruments instruments)"
