# Sourced by the scripts that run a program against the simulated device.
# Their arguments begin with
#   SIM PORTDIR STYLE
# SIM is quellix-sim (Linux's). PORTDIR is where the simulators keep their
# links: "-" for a folder of the script's own, or a Wine prefix's dosdevices,
# where a link comN is Windows' port COMn. STYLE says how a program names a
# port: "path" (the link's path) or "name" (the link's name, com5).
#
#   sim_start NAME ARGS...   starts a simulator whose link is PORTDIR/NAME,
#                            and sets sim_port to the port a program opens
#   sim_log NAME             the path of that simulator's log
# Every simulator is stopped, and its link removed, when the script ends;
# the logs are shown when it fails.

sim=$1
portdir=$2
style=$3
shift 3

# A program under Wine waits for the simulator's bytes only with the
# pseudo-terminal helper built beside the simulator (tests/wine/ptyserial.cpp);
# scripts/wine-run loads it. Programs run directly ignore this.
export QUELLIX_WINE_PRELOAD
QUELLIX_WINE_PRELOAD=$(dirname "$sim")/quellix-wine-ptyserial.so

sim_work=$(mktemp -d)
sim_pids=()
[ "$portdir" = - ] && portdir=$sim_work

sim_stop() {
  local status=$?
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$sim_work"/*.log; do
      [ -f "$log" ] || continue
      echo "--- the last of $(basename "$log")" >&2
      tail -n 20 "$log" >&2
    done
  fi
  rm -rf "$sim_work"
  exit "$status"
}
trap sim_stop EXIT

sim_log() { echo "$sim_work/$1.log"; }

sim_start() {
  local name=$1
  shift
  local link=$portdir/$name
  if [ ! -d "$portdir" ]; then
    echo "simulator: no folder $portdir for the links" >&2
    exit 1
  fi
  # Only a link of its own is ever replaced: never anything else there.
  if [ -e "$link" ] && [ ! -L "$link" ]; then
    echo "simulator: $link is not a link" >&2
    exit 1
  fi
  "$sim" --link "$link" --log "$(sim_log "$name")" --log-sent "$@" </dev/null >/dev/null 2>&1 &
  sim_pids+=($!)
  local waited=0
  until [ -L "$link" ]; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -ge 100 ]; then
      echo "simulator: no link at $link after 10 s" >&2
      exit 1
    fi
  done
  if [ "$style" = name ]; then sim_port=$name; else sim_port=$link; fi
}
