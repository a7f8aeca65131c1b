#!/usr/bin/env bash
# Figures of quellix.exe under Wine, beside the Linux window:
#   - Start, Stop and Close: from the click (posted by the test program) to
#     the buttons changed, and to the window gone; the time from starting the
#     process to its window shown; each from RUNS (5) runs of the window test
#     (tests/window_win/window_run.sh), unpinned and then pinned to one CPU
#     (PIN, default the last), as median [min..max];
#   - the size of the stripped quellix.exe, 64- and 32-bit;
#   - idle CPU: the window open, not measuring, for IDLE_SECONDS (60) after
#     three seconds to settle (one clock tick, 10 ms, is 0.017 % over 60 s): quellix.exe's own process and, apart, Wine's
#     server; the Linux window (build/bin/quellix) on the same virtual display.
#
#   bench/window/wine_window.sh
#
# Needs the Linux build (BUILD, default build: quellix, quellix-sim, the Wine
# pseudo-terminal helper) and build-win64 (quellix.exe, quellix-window-test.exe).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build}
win=build-win64
runs=${RUNS:-5}
pin=${PIN:-$(($(nproc) - 1))}
idle=${IDLE_SECONDS:-60}
host_bin=$(realpath "$build/bin")
for f in "$host_bin/quellix" "$host_bin/quellix-sim" "$win/bin/quellix.exe" "$win/bin/quellix-window-test.exe"; do
  [ -e "$f" ] || { echo "wine_window: $f is missing: build it first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median [min..max] of the numbers on standard input
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f [%.1f..%.1f]", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }

latency() {
  local label=$1
  shift
  local i
  for i in $(seq "$runs"); do
    "$@" bash tests/window_win/window_run.sh "$host_bin/quellix-sim" "$win/wineprefix-window" 64 \
      "$win/bin/quellix-window-test.exe" "$win/bin/quellix.exe" "$work" >/dev/null
    cat "$work/window-figures.txt" >>"$work/$label.txt"
  done
  echo "$label ($runs runs), ms, median [min..max]:"
  local name
  for name in start_ms start_click_ms stop_click_ms close_window_ms close_exit_ms readings_exact; do
    printf '  %-16s %s\n' "$name" "$(awk -v n="$name" '$1 == n { print $2 }' "$work/$label.txt" | spread)"
  done
}

latency unpinned env
latency "pinned to CPU $pin" taskset -c "$pin"

echo "stripped size:"
for bits in 64 32; do
  exe=build-win$bits/bin/quellix.exe
  [ -f "$exe" ] || continue
  prefix=$([ "$bits" = 64 ] && echo x86_64 || echo i686)-w64-mingw32
  "$prefix-strip" -o "$work/q$bits.exe" "$exe"
  printf '  win%s quellix.exe %s bytes\n' "$bits" "$(stat -c %s "$work/q$bits.exe")"
done


# The idle figures, on one virtual display: percent of one CPU.
cat >"$work/idle.sh" <<'INNER'
set -euo pipefail
root=$1 win=$2 host_bin=$3 idle=$4
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
prefix=$(realpath -m "$win/wineprefix-window")
wine_run=("$root/scripts/wine-run" "$prefix")
"${wine_run[@]}" --prepare
for value in Decorated Managed; do
  "${wine_run[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /d N /f >/dev/null
done
# The server of this prefix: the wineserver whose environment names it.
server=""
for p in /proc/[0-9]*; do
  grep -qa wineserver "$p/cmdline" 2>/dev/null || continue
  if tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "WINEPREFIX=$prefix"; then server=${p#/proc/}; fi
done
"${wine_run[@]}" "$win/bin/quellix.exe" &
exe=$!
sleep 3
a=$(ticks "$exe"); s=$([ -n "$server" ] && ticks "$server" || echo 0)
sleep "$idle"
b=$(ticks "$exe"); t=$([ -n "$server" ] && ticks "$server" || echo 0)
kill "$exe"; wait "$exe" 2>/dev/null || true
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$idle" 'BEGIN { printf "  quellix.exe under Wine   %.3f %% of a CPU\n", 100 * (b - a) / hz / s }'
awk -v a="$s" -v b="$t" -v hz="$hz" -v s="$idle" 'BEGIN { printf "  its wineserver           %.3f %% of a CPU\n", 100 * (b - a) / hz / s }'
QT_QPA_PLATFORM=xcb "$host_bin/quellix" &
q=$!
sleep 3
a=$(ticks "$q")
sleep "$idle"
b=$(ticks "$q")
kill "$q"; wait "$q" 2>/dev/null || true
awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$idle" 'BEGIN { printf "  the Linux window (Qt)    %.3f %% of a CPU\n", 100 * (b - a) / hz / s }'
INNER
echo "idle CPU over $idle s, the window open and not measuring:"
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/idle.sh" "$PWD" "$win" "$host_bin" "$idle"
