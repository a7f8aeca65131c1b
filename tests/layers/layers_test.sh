#!/usr/bin/env bash
# The layer check on a scratch tree: one include per case, put into a file of
# the folder it comes from, and the verdict the check must give.
#
#   layers_test.sh CHECK CASE     (CHECK: scripts/layers)
set -euo pipefail
check=$1
case_name=$2

# case: the including file, the include line, pass or fail.
case $case_name in
  platform_up_to_core)       set -- platform/rxring.cpp  '#include "core/decoder.h"' fail ;;
  platform_up_to_serial)     set -- platform/comm.h      '#include "serial/rs232c.h"' fail ;;
  platform_climbing_out)     set -- platform/rxring.cpp  '#include "../core/decoder.h"' fail ;;
  platform_angle_brackets)   set -- platform/rxring.cpp  '#include <serial/rs232c.h>' fail ;;
  platform_to_test_support)  set -- platform/rxring.cpp  '#include "tests/support/vnull.h"' fail ;;
  platform_own_private)      set -- platform/rxring.cpp  '#include "platform/sysio.h"' pass ;;
  platform_own_bare_name)    set -- platform/rxring.cpp  '#include "sysio.h"' pass ;;
  serial_up_to_core)         set -- serial/rs232c.cpp    '#include "core/decoder.h"' fail ;;
  serial_down_to_public)     set -- serial/rs232c.cpp    '#include "platform/comm.h"' pass ;;
  serial_down_to_private)    set -- serial/rs232c.cpp    '#include "platform/sysio.h"' fail ;;
  core_down_to_serial)       set -- core/decoder.cpp      '#include "serial/rs232c.h"' pass ;;
  core_down_to_platform)      set -- core/decoder.cpp      '#include "platform/comm.h"' pass ;;
  core_to_tools)             set -- core/decoder.cpp      '#include "tools/decode.h"' fail ;;
  core_to_bench)             set -- core/decoder.cpp      '#include "bench/harness/wire.h"' fail ;;
  core_down_to_output)       set -- core/decoder.cpp      '#include "output/rows.h"' pass ;;
  core_up_to_gui)            set -- core/decoder.cpp      '#include "gui/qt/mainu.h"' fail ;;
  output_up_to_core)         set -- output/rows.cpp       '#include "core/decoder.h"' fail ;;
  gui_down_to_core)          set -- gui/qt/mainu.cpp      '#include "core/decoder.h"' pass ;;
  device_to_core)             set -- device/simulator.cpp '#include "core/decoder.h"' fail ;;
  device_to_serial)          set -- device/simulator.cpp '#include "serial/rs232c.h"' fail ;;
  device_to_tools)           set -- device/simulator.cpp '#include "tools/decode.h"' fail ;;
  device_to_platform)        set -- device/simulator.cpp '#include "platform/comm.h"' pass ;;
  device_to_protocol)        set -- device/simulator.cpp '#include "protocol/protocol.h"' pass ;;
  protocol_to_platform)      set -- protocol/protocol.h  '#include "platform/comm.h"' fail ;;
  tools_to_core)             set -- tools/decode.cpp     '#include "core/decoder.h"' pass ;;
  tools_to_device)           set -- tools/decode.cpp     '#include "device/simulator.h"' pass ;;
  tools_to_test_support)     set -- tools/decode.cpp     '#include "tests/support/pty.h"' fail ;;
  tests_include_anything)    set -- tests/support/x.cpp  '#include "platform/sysio.h"' pass ;;
  bench_includes_anything)   set -- bench/x.cpp          '#include "gui/qt/mainu.h"' pass ;;
  *) echo "layers_test: no case $case_name" >&2; exit 2 ;;
esac
file=$1 line=$2 expected=$3

tree=$(mktemp -d "${TMPDIR:-/tmp}/quellix-layers.XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{protocol,platform,serial,output,core,gui/qt,device,tools,tests/support,bench}
# A small, well-layered tree, so each case adds exactly one include.
printf '#pragma once\n' >"$tree/protocol/protocol.h"
printf '#pragma once\n' >"$tree/platform/comm.h"
printf '#pragma once\n#include "platform/comm.h"\n' >"$tree/platform/sysio.h"
printf '#include "platform/sysio.h"\n' >"$tree/platform/rxring.cpp"
printf '#pragma once\n#include "platform/comm.h"\n' >"$tree/serial/rs232c.h"
printf '#include "serial/rs232c.h"\n' >"$tree/serial/rs232c.cpp"
printf '#pragma once\n' >"$tree/core/decoder.h"
printf '#include "core/decoder.h"\n' >"$tree/core/decoder.cpp"
printf '#pragma once\n' >"$tree/output/rows.h"
printf '#include "output/rows.h"\n' >"$tree/output/rows.cpp"
printf '#pragma once\n#include "core/decoder.h"\n' >"$tree/gui/qt/mainu.h"
printf '#include "gui/qt/mainu.h"\n' >"$tree/gui/qt/mainu.cpp"
printf '#pragma once\n' >"$tree/device/simulator.h"
printf '#include "device/simulator.h"\n' >"$tree/device/simulator.cpp"
printf '#include "core/decoder.h"\n' >"$tree/tools/decode.cpp"
printf 'protocol/protocol.h\nplatform/comm.h\nserial/rs232c.h\noutput/rows.h\ncore/decoder.h\ngui/qt/mainu.h\ndevice/simulator.h\n' >"$tree/exports.txt"

# The tree as it is passes; a check that fails it cannot tell the cases apart.
if ! "$check" --exports "$tree/exports.txt" "$tree" >"$tree/clean.out" 2>&1; then
  echo "layers_test: the clean scratch tree fails the check:" >&2
  cat "$tree/clean.out" >&2
  exit 1
fi

printf '%s\n' "$line" >>"$tree/$file"
status=0
"$check" --exports "$tree/exports.txt" "$tree" >"$tree/out" 2>&1 || status=$?
cat "$tree/out"
case $expected in
  pass)
    [ "$status" -eq 0 ] || { echo "layers_test: $file with $line should pass" >&2; exit 1; } ;;
  fail)
    [ "$status" -eq 1 ] || { echo "layers_test: $file with $line should fail (status $status)" >&2; exit 1; }
    # The report names the file and the line the include is on.
    at="$file:$(wc -l <"$tree/$file")"
    grep -qF "$at:" "$tree/out" || { echo "layers_test: the report does not name $at" >&2; exit 1; } ;;
esac
