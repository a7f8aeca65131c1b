#!/usr/bin/env bash
# quellix-log.exe as a Windows service, under Wine's service manager, in a
# Wine prefix of the test's own (kept between runs; its server is ended
# before and after, so the service manager is always one this test started):
#   - a configuration a service cannot run is refused at installation, and
#     nothing is installed;
#   - installed with its own --service-install: the service's key, its
#     command line; a second installation under the name is refused;
#   - started (sc start): it reports running and its rows come, from the
#     simulated instrument on COM5 (a pseudo-terminal), into the CSV its
#     configuration names;
#   - stopped (sc stop): it reports stopped with exit code 0, its file ends
#     with whole rows, as many as its summary counts, its messages (the start, the run's
#     summary, the stop) are in the file beside the CSV;
#   - a service whose port cannot be opened stops by itself, the program's
#     exit status 1 its own, the reason in its messages;
#   - started from a prompt, --service says it is the service manager's;
#   - removed: nothing is left under the registry's services key, and a
#     second removal says there is no such service.
#
#   service_run.sh SIM QUELLIX_LOG_EXE PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim_exe=$1 exe=$2 prefix=$(realpath -m "$3")
name=qxtest
key="HKLM\\System\\CurrentControlSet\\Services\\$name"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$(dirname "$prefix")"
end_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
end_wine
# The simulator's links, and its helper for Wine (QUELLIX_WINE_PRELOAD).
source "$here/../support/simulator.sh" "$sim_exe" "$prefix/dosdevices" name
# Ends Wine, then the simulators (sim_stop), with the script's status.
cleanup() {
  local status=$?
  set +e
  end_wine
  [ -n "${work:-}" ] && rm -rf "$work"
  (exit "$status")
  sim_stop
}
trap cleanup EXIT

wine=("$root/scripts/wine-run" "$prefix")
# The service manager starts the service's process, not this script: the
# helper reaches it only when the server and the service manager are
# started with it loaded, so it is loaded from the start here.
LD_PRELOAD=$QUELLIX_WINE_PRELOAD "${wine[@]}" --prepare
mkdir -p "$prefix/dosdevices"
sim_start com5

work=$(mktemp -d)
windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
csv=$work/tank.csv log=$work/$name.log
# TOML basic strings: each backslash doubled.
toml_path() { windows_path "$1" | sed 's|\\|\\\\|g'; }
cat >"$work/relative.toml" <<EOF
port = "tank=com5"
out = "{name}.csv"
append = true
EOF
cat >"$work/service.toml" <<EOF
port = "tank=com5"
interval = "0.1"
out = "$(toml_path "$work")\\\\{name}.csv"
append = true
EOF

# Runs the program under Wine; its standard error in $work/said, its status
# in $status.
run() {
  status=0
  "${wine[@]}" "$exe" "$@" 2>"$work/said" >/dev/null || status=$?
  tr -d '\r' <"$work/said" >"$work/said.txt"
}
said() { grep -q -- "$1" "$work/said.txt" || fail "expected '$1', got: $(cat "$work/said.txt")"; }
registered_as() { "${wine[@]}" reg query "HKLM\\System\\CurrentControlSet\\Services\\$1" >/dev/null 2>&1; }
unregistered_as() { ! registered_as "$1"; }
registered() { registered_as "$name"; }
# The state sc query shows (RUNNING, STOPPED, ...), and the line of a field.
query() { "${wine[@]}" sc query "$name" 2>/dev/null | tr -d '\r'; }
state() { query | awk '$1 == "STATE" { print $4 }'; }
is_state() { [ "$(state)" = "$1" ]; }
rows_at_least() { [ "$(rows)" -ge "$1" ]; }
# Waits up to $1 seconds for a condition (the command after it), checking
# each 0.2 s.
wait_for() {
  local seconds=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -lt "$seconds" ] || return 1
    sleep 0.2
  done
}
rows() { [ -f "$csv" ] && echo $(($(wc -l <"$csv") - 1)) || echo 0; }

# The services an interrupted run left (the prefix is kept) go first.
for left in "$name" "$name-gone"; do
  registered_as "$left" || continue
  "${wine[@]}" sc stop "$left" >/dev/null 2>&1 || true
  "${wine[@]}" sc delete "$left" >/dev/null 2>&1 || true
  wait_for 60 unregistered_as "$left" || fail "the service $left from an earlier run cannot be removed"
done

# Refused: a relative --out, which would land in the system's folder.
run --service-install "$name" --config "$(windows_path "$work/relative.toml")"
[ "$status" -eq 2 ] || fail "a relative --out was installed (status $status)"
said "give out as a full path"
registered && fail "a refused installation left $key"

run --service-install "$name" --config "$(windows_path "$work/service.toml")"
[ "$status" -eq 0 ] || fail "installation ended with $status: $(cat "$work/said.txt")"
said "service $name installed"
registered || fail "no $key after the installation"
"${wine[@]}" reg query "$key" /v ImagePath 2>/dev/null | tr -d '\r' | grep -q -- "--service $name --config" ||
  fail "the service's command line is not quellix-log's --service"
run --service-install "$name" --config "$(windows_path "$work/service.toml")"
[ "$status" -eq 1 ] || fail "a second installation ended with $status"
said "exists already"

"${wine[@]}" sc start "$name" >/dev/null 2>&1 || fail "sc start $name failed"
wait_for 60 is_state RUNNING || fail "the service is not running: $(query)"
wait_for 120 rows_at_least 20 || fail "only $(rows) rows came in two minutes"

"${wine[@]}" sc stop "$name" >/dev/null 2>&1 || fail "sc stop $name failed"
wait_for 60 is_state STOPPED || fail "the service did not stop: $(query)"
query | grep -Eq 'WIN32_EXIT_CODE +: 0 ' || fail "the service stopped with an error: $(query)"
ended=$(rows)
[ "$(tail -c 1 "$csv" | od -An -c | tr -d ' ')" = '\n' ] || fail "the file does not end with a newline"
bad=$(awk -F, 'NR > 1 && $(NF - 1) !~ /^(ok|late)$/' "$csv" | wc -l)
[ "$bad" -eq 0 ] || fail "$bad rows other than replies: $(awk -F, 'NR > 1 && $(NF - 1) !~ /^(ok|late)$/' "$csv" | head -n 1)"
tr -d '\r' <"$log" >"$work/log.txt"
for line in "service $name started" "replies" "service $name stopped, exit status 0"; do
  grep -q -- "$line" "$work/log.txt" || fail "the service's messages lack '$line': $(cat "$work/log.txt")"
done
# Every row the run counted is in the file, and no other: the stop ended
# the recording, it did not cut it off.
replies=$(sed -n 's/.*polls sent [0-9]*, replies \([0-9]*\).*/\1/p' "$work/log.txt")
[ "$replies" = "$ended" ] || fail "the summary counts ${replies:-no} replies, the file has $ended rows"

# A service whose port cannot be opened stops by itself, with the
# program's exit status as its own and the reason in its messages.
gone=$name-gone
cat >"$work/gone.toml" <<EOF
port = "gone=com9"
out = "$(toml_path "$work")\\\\{name}.csv"
append = true
EOF
run --service-install "$gone" --config "$(windows_path "$work/gone.toml")"
[ "$status" -eq 0 ] || fail "installing $gone ended with $status: $(cat "$work/said.txt")"
"${wine[@]}" sc start "$gone" >/dev/null 2>&1 || true
gone_state() { "${wine[@]}" sc query "$gone" 2>/dev/null | tr -d '\r'; }
gone_stopped() { gone_state | grep -Eq 'STATE +: 1 '; }
wait_for 60 gone_stopped || fail "$gone did not stop by itself: $(gone_state)"
gone_state | grep -Eq 'SERVICE_EXIT_CODE +: 1 ' || fail "$gone's exit code is not the program's 1: $(gone_state)"
grep -q "com9" "$work/$gone.log" || fail "$gone's messages do not name its port: $(cat "$work/$gone.log")"
run --service-remove "$gone"
[ "$status" -eq 0 ] || fail "removing $gone ended with $status"

run --service "$name" --config "$(windows_path "$work/service.toml")"
[ "$status" -eq 2 ] || fail "--service from a prompt ended with $status"
said "the service manager's"

run --service-remove "$name"
[ "$status" -eq 0 ] || fail "removal ended with $status: $(cat "$work/said.txt")"
registered && fail "$key is left after the removal"
run --service-remove "$name"
[ "$status" -eq 1 ] || fail "a second removal ended with $status"
said "there is no service $name"
echo "service under Wine: $ended rows, installed, started, stopped and removed"
