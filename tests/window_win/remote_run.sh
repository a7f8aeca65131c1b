#!/usr/bin/env bash
# quellix.exe under Wine on a virtual X server showing a remote instrument:
# the Linux quellix-log records the simulated device (the worked readings
# in turn, at 0.1 s) and publishes its rows on a private broker, and
# quellix-window-remote-test.exe types the instrument's URL into the
# window's port box and compares what the window shows with the rows the
# recorder wrote.
#
#   remote_run.sh SIM LOG PREFIX BITS TEST_EXE QUELLIX_EXE OUTDIR
#
# SIM and LOG: the Linux build's quellix-sim and quellix-log. PREFIX: a
# Wine prefix of the test's own, made on the virtual display. The broker is
# Debian's mosquitto on a free loopback port (never 1883), its
# configuration in a folder of its own, ended by its process id. Leaves
# the screenshot quellix-window-remote-wine.png in OUTDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=$1 log=$2 prefix=$3 bits=$4 test_exe=$5 quellix_exe=$6 outdir=$7

if [ ! -x "$log" ] || [[ "$("$log" --help)" != *--publish* ]]; then
  echo "skipped: no quellix-log that publishes in the Linux build"
  exit 0
fi
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
if [ ! -x "$mosquitto" ]; then
  echo "skipped: no mosquitto broker (scripts/setup installs it)"
  exit 0
fi

if [ -z "${QUELLIX_UNDER_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "remote_run: xvfb-run is missing: run scripts/setup" >&2
    exit 1
  fi
  export QUELLIX_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
fi

wine_run=("$root/scripts/wine-run")
[ "$bits" = 32 ] && wine_run+=(--32)
wine_run+=("$prefix")
end_wine() { WINEPREFIX=$(realpath -m "$prefix") wineserver -k 2>/dev/null || true; }
"${wine_run[@]}" --prepare
for value in Decorated Managed; do
  "${wine_run[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /d N /f >/dev/null
done

source "$root/tests/support/simulator.sh" "$sim" - path
work=$sim_work

# A loopback port nothing listens on, never the system broker's.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

broker_pid='' log_pid=''
stop_all() {
  [ -n "$log_pid" ] && { kill "$log_pid" 2>/dev/null || true; wait "$log_pid" 2>/dev/null || true; }
  [ -n "$broker_pid" ] && { kill "$broker_pid" 2>/dev/null || true; wait "$broker_pid" 2>/dev/null || true; }
  end_wine
}
trap 'held=$?; stop_all; [ "$held" = 0 ] || tail -n 20 "$work/broker.log" "$work/recorder.err" >&2 2>/dev/null; (exit $held); sim_stop' EXIT

port=$(free_port)
while [ "$port" = 1883 ] || [ "$port" = 8883 ]; do port=$(free_port); done
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
user $(id -un)
allow_anonymous true
persistence false
log_dest stderr
CONF
"$mosquitto" -c "$work/mosquitto.conf" </dev/null >"$work/broker.log" 2>&1 &
broker_pid=$!
for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
listening "$port" || { echo "FAILED: the broker does not listen on $port" >&2; exit 1; }

# The worked readings, in the table's order, recorded and published.
readings=$(grep -o '{"[0-9A-F]\{4\}"' "$root/tests/support/readings_table.h" | tr -d '{"' | sed 's/^/0x/' | paste -sd,)
sim_start bench --readings "$readings" --latency 16
rows=$work/rows.jsonl
"$log" --port "level1=$sim_port" --interval 0.1 --format jsonl --out "$rows" \
  --publish "mqtt://127.0.0.1:$port/quellix/wine" </dev/null >/dev/null 2>"$work/recorder.err" &
log_pid=$!

status=0
url=mqtt://127.0.0.1:$port/quellix/wine/level1
png=$outdir/quellix-window-remote-wine.png
"${wine_run[@]}" "$test_exe" "$quellix_exe" "$url" "Z:$(echo "$rows" | tr / '\\')" "$png" || status=$?

# The window only views: what it was typed must not reach the device,
# which heard nothing but the recorder's polls.
typed=$(awk '$2 == "rx" { for (i = 4; i < 4 + $3; i++) if ($i != "73") printf "%s ", $i }' "$(sim_log bench)")
if [ -n "$typed" ]; then
  echo "FAILED: the device received '$typed' besides the recorder's polls" >&2
  status=1
fi
[ -f "$png" ] && echo "screenshot: $png"
exit "$status"
