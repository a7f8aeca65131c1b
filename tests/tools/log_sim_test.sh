#!/usr/bin/env bash
# quellix-log against the simulated device at 19200 bit/s, polling every
# 0.1 s (the window's fastest), for SECONDS:
#   steady  every poll gets its reply, each in a row of its own: none lost,
#           none without a reading, none extra (late ones are counted);
#   hangup  the device hangs up after every 30 replies and comes back a
#           second later: the recorder says so, and rows go on after each
#           gap, each reply recorded once and in order.
#   fulldisk  the file is on an 8 KiB tmpfs that fills: exit 1 with the
#           reason and the number of whole rows kept, and the file ends with
#           the last whole row (mounting needs root: skipped, with the
#           reason, where it fails). SECONDS only bounds the run.
#   rotate  --rotate 4k at 0.05 s: files of at most 4 KiB (out.csv,
#           out.1.csv, ...), each beginning with the header, together every
#           poll once and in order, each row whole (the rotation Windows has,
#           with no SIGHUP).
#   log_sim_test.sh SIM PORTDIR STYLE CASE SECONDS COMMAND...
# (see tests/support/simulator.sh); COMMAND runs quellix-log.
set -euo pipefail
source "$(dirname "$0")/../support/simulator.sh"
case_name=$1
seconds=$2
shift 2

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$sim_work/out.csv
err=$sim_work/err.txt
case $case_name in
steady) sim_start com7 ;;
hangup) sim_start com8 --hangup-after 30 --hangup-pause 1000 ;;
fulldisk) sim_start com7 ;;
rotate) sim_start com7 ;;
*) fail "unknown case $case_name" ;;
esac

if [ "$case_name" = fulldisk ]; then
  disk=$sim_work/disk
  mkdir "$disk"
  if ! why=$(mount -t tmpfs -o size=8k,nosuid,nodev tmpfs "$disk" 2>&1); then
    echo "skipped: cannot mount a small tmpfs to fill: $why"
    exit 0
  fi
  # Unmounted before the simulators' own clean-up removes the folder.
  trap 'status=$?; umount -l "$disk" 2>/dev/null || true; (exit $status); sim_stop' EXIT
  # Half of the disk taken, so the rest fills within seconds.
  head -c 4096 /dev/zero >"$disk/filler"
  out=$disk/out.csv
  status=0
  "$@" --port "$sim_port" --interval 0.05 --duration "${seconds}s" --out "$out" 2>"$err" || status=$?
  cat "$err"
  [ "$status" -eq 1 ] || fail "exit status $status, not 1"
  [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || fail "the file does not end with a newline"
  rows=$(($(wc -l <"$out") - 1))
  [ "$rows" -gt 10 ] || fail "only $rows rows before the disk was full"
  # Every row whole: its status, then the empty away_s, at its end.
  bad=$(awk 'NR > 1 && !/,(ok|late),\r?$/' "$out" | wc -l)
  [ "$bad" -eq 0 ] || fail "$bad rows not whole: $(awk 'NR > 1 && !/,(ok|late),\r?$/' "$out" | head -n 1)"
  grep -q "cannot write .*; $rows whole rows kept" "$err" || fail "the message does not say why and how many rows were kept"
  echo "fulldisk: $rows whole rows kept"
  exit 0
fi

if [ "$case_name" = rotate ]; then
  status=0
  "$@" --port "$sim_port" --interval 0.05 --duration "${seconds}s" --rotate 4k --out "$out" 2>"$err" || status=$?
  cat "$err"
  [ "$status" -eq 0 ] || fail "exit status $status"
  header=$(head -n 1 "$out")
  files=0
  : >"$sim_work/all.csv"
  for file in "$out" "$sim_work"/out.{1..999}.csv; do
    [ -e "$file" ] || break
    files=$((files + 1))
    [ "$(wc -c <"$file")" -le 4096 ] || fail "$file holds $(wc -c <"$file") bytes"
    [ "$(head -n 1 "$file")" = "$header" ] || fail "$file begins without the header"
    [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$file ends in a row cut short"
    tail -n +2 "$file" >>"$sim_work/all.csv"
  done
  [ "$files" -ge 3 ] || fail "only $files files"
  # Every row whole, its poll one more than the last one's.
  awk -F, '$3 != NR || $(NF - 1) !~ /^(ok|late|missing)$/ { exit 1 }' "$sim_work/all.csv" ||
    fail "a row lost, repeated or cut: $(awk -F, '$3 != NR' "$sim_work/all.csv" | head -n 1)"
  echo "rotate: $(wc -l <"$sim_work/all.csv") rows in $files files"
  exit 0
fi

status=0
"$@" --port "$sim_port" --interval 0.1 --duration "${seconds}s" --out "$out" 2>"$err" || status=$?
cat "$err"
[ "$status" -eq 0 ] || fail "exit status $status"

# The summary: "polls sent N, replies R (late L), missing M, lines without a
# reading X, lines answering no poll Y".
read -r polls replies late missing noreading extra < <(
  sed -n 's/.*polls sent \([0-9]*\), replies \([0-9]*\) (late \([0-9]*\)), missing \([0-9]*\), lines without a reading \([0-9]*\), lines answering no poll \([0-9]*\).*/\1 \2 \3 \4 \5 \6/p' "$err")
[ -n "${polls:-}" ] || fail "no summary"
# Half the cadence at least: a poller that stalls shows, a busy machine does not.
[ "$polls" -ge $((seconds * 5)) ] || fail "only $polls polls in $seconds s"

# Rows by status; the status is the second field from the end. A reply's
# line starts with the number of the poll it answers, as the simulator
# counts them; the row's poll is the recorder's count of the polls it sent.
count() { awk -F, -v s="$1" 'NR > 1 && $(NF - 1) == s' "$out" | wc -l; }
ok=$(count ok)

case $case_name in
steady)
  # A reply read after the next poll went out is late, not lost: on a busy
  # machine the reading may come after the next tick.
  [ "$missing" -eq 0 ] && [ "$noreading" -eq 0 ] && [ "$extra" -eq 0 ] ||
    fail "missing $missing, without a reading $noreading, extra $extra"
  [ "$replies" -eq "$polls" ] || fail "$replies replies to $polls polls"
  [ "$((ok + $(count late)))" -eq "$polls" ] || fail "$ok rows ok and $(count late) late for $polls polls"
  mismatched=$(awk -F, 'NR > 1 { sub(/^"/, "", $4); if ($4 + 0 != $3) n++ } END { print n + 0 }' "$out")
  # (each row's reply answers the poll the row is about)
  [ "$mismatched" -eq 0 ] || fail "$mismatched rows whose reply answers another poll"
  ;;
hangup)
  grep -q ": lost " "$err" || fail "the hang-up was not reported"
  grep -q " is back after " "$err" || fail "the device's return was not reported"
  [ "$(count gap)" -ge 1 ] || fail "no gap row"
  # Rows go on after the first gap.
  awk -F, 'NR > 1 && $(NF - 1) == "gap" { gap = 1 } gap && $(NF - 1) == "ok" { found = 1 } END { exit !found }' "$out" ||
    fail "no reply recorded after the gap"
  # Each reply is recorded once, in the order the device sent them.
  awk -F, 'NR > 1 && $(NF - 1) == "ok" { sub(/^"/, "", $4); if ($4 + 0 <= last) exit 1; last = $4 + 0 }' "$out" ||
    fail "a reply recorded twice or out of order"
  ;;
esac
echo "$case_name: $polls polls, $replies replies ($late late), $ok rows ok, $missing missing, over $seconds s"
