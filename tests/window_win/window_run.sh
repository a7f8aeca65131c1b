#!/usr/bin/env bash
# Runs quellix.exe under Wine on a virtual X server against the simulated
# device, driven by quellix-window-test.exe, and checks with the device's log
# what was typed while measuring (and only then) reached it.
#
#   window_run.sh SIM PREFIX BITS TEST_EXE QUELLIX_EXE OUTDIR STATS_EXE
#
# PREFIX: a Wine prefix of the test's own, made on the virtual display (a
# window needs Wine's desktop); its server is ended with the test, as the
# display it was started on goes too. COM1 is the simulator, sending the
# readings of tests/support/readings_table.h in turn, handed over in 16 ms
# pieces as a USB adapter does; COM2 and COM3 hang up; COM4 leads nowhere;
# COM5 and COM12 are ports the system lists beside them. STATS_EXE checks
# the trend window's figures in a program of its own first. Leaves in OUTDIR the
# screenshots quellix-window-wine.png (measuring),
# quellix-window-wine-lost.png (the device lost) and
# quellix-window-trend-wine.png (with the trend window), the trend's own
# picture quellix-trend-wine.png, and the timings
# window-figures.txt. Then the window as created once more at 144 dots per
# inch: its places, texts and tab order, scaled.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=$1 prefix=$2 bits=$3 test_exe=$4 quellix_exe=$5 outdir=$6 stats_exe=$7

# Wine waits for a pseudo-terminal's bytes only with the helper the Linux
# build makes (tests/wine/ptyserial.cpp), a 64-bit library: a 32-bit Wine
# cannot load it, and the window would see no reply.
if [ "$bits" = 32 ]; then
  echo "skipped: the 32-bit window has no pseudo-terminal helper under a 32-bit Wine"
  exit 0
fi

if [ -z "${QUELLIX_UNDER_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "window_run: xvfb-run is missing: run scripts/setup" >&2
    exit 1
  fi
  export QUELLIX_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 2048x1536x24" bash "$0" "$@"
fi

wine_run=("$root/scripts/wine-run")
[ "$bits" = 32 ] && wine_run+=(--32)
wine_run+=("$prefix")

# The server of this prefix lives only as long as this display.
end_wine() { WINEPREFIX=$(realpath -m "$prefix") wineserver -k 2>/dev/null || true; }
"${wine_run[@]}" --prepare
# No window manager runs on the virtual display: Wine draws the frames and
# captions itself, as Windows does, so the outer bounds hold what they say,
# and does not wait for a manager to take a closed window away.
for value in Decorated Managed; do
  "${wine_run[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /d N /f >/dev/null
done

source "$root/tests/support/simulator.sh" "$sim" "$prefix/dosdevices" name
# The simulators end as simulator.sh ends them, the server before them.
trap 'held=$?; end_wine; (exit $held); sim_stop' EXIT

# The worked readings, in the table's order.
readings=$(grep -o '{"[0-9A-F]\{4\}"' "$root/tests/support/readings_table.h" | tr -d '{"' | sed 's/^/0x/' | paste -sd,)
sim_start com1 --readings "$readings" --latency 16
sim_start com2 --signal constant --level 0x0064 --latency 16 --hangup-after 5 --hangup-pause 20000
# A device that hangs up after its first reply and stays away.
sim_start com3 --signal constant --level 0x00C8 --latency 16 --hangup-after 1 --hangup-pause 120000
rm -f "$prefix/dosdevices/com4"
# The ports the system lists after com1..com4, each with a device of its own.
sim_start com5 --signal constant --level 0x0064 --latency 16
sim_start com12 --signal constant --level 0x0201 --latency 16

status=0
echo "== the trend window's figures"
"${wine_run[@]}" "$stats_exe" || status=$?
csv=$sim_work/recording.csv
trend_png=$(realpath -m "$outdir/quellix-trend-wine.png")
"${wine_run[@]}" "$test_exe" "$quellix_exe" "$outdir/quellix-window-wine.png" "$outdir/window-figures.txt" \
  "Z:$(echo "$csv" | tr / '\\')" "$outdir/quellix-window-wine-lost.png" "Z:$(echo "$trend_png" | tr / '\\')" \
  "$outdir/quellix-window-trend-wine.png" || status=$?

# At 144 dots per inch (Wine's setting for the screen), every place scaled
# by one and a half; the server starts anew to take the setting.
dpi_key='HKCU\Control Panel\Desktop'
"${wine_run[@]}" reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
end_wine
echo "== at 144 dots per inch"
"${wine_run[@]}" "$test_exe" "$quellix_exe" - || status=$?
"${wine_run[@]}" reg delete "$dpi_key" /v LogPixels /f >/dev/null
end_wine

# What the device received besides its polls: the three typed while
# measuring, and not the one typed after Stop.
typed=$(awk '$2 == "rx" { for (i = 4; i < 4 + $3; i++) if ($i != "73") printf "%s ", $i }' "$(sim_log com1)")
if [ "$typed" != "71 78 37 " ]; then
  echo "FAILED: the device received '$typed' besides its polls, not 71 78 37 (qx7)" >&2
  status=1
fi
[ -f "$outdir/quellix-window-wine.png" ] && echo "screenshot: $outdir/quellix-window-wine.png"
exit "$status"
