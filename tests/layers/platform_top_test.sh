#!/usr/bin/env bash
# The platform layer's top file, comm_posix.cpp, calls down into the rest of
# the layer, and nothing below calls back up into it: no other object of the
# library uses a function or variable the top file defines. (GetLastError and
# SetLastError, which every file below uses, live in lasterror_posix.cpp.)
#
#   platform_top_test.sh LIBRARY     (LIBRARY: the built libqx_platform.a)
set -euo pipefail
library=$1
top=comm_posix.cpp.o

# nm -A prints "library:object: value type name"; weak and inline
# definitions (types W, V, u) every object may carry its own copy of, so only
# the top file's strong definitions count.
defined=$(nm -A --defined-only "$library" |
  awk -v top="$top" '{ split($1, at, ":"); if (at[2] == top && $(NF-1) ~ /^[TDBR]$/) print $NF }' | sort -u)
if [ -z "$defined" ]; then
  echo "platform_top_test: $library has no $top, or it defines nothing" >&2
  exit 2
fi
calls=$(nm -A --undefined-only "$library" |
  awk -v top="$top" '{ split($1, at, ":"); if (at[2] != top) print at[2], $NF }' | sort -u |
  awk 'NR == FNR { defined[$1] = 1; next } ($2 in defined)' <(echo "$defined") -)
if [ -n "$calls" ]; then
  echo "platform_top_test: these objects call up into $top:" >&2
  echo "$calls" >&2
  exit 1
fi
echo "platform_top_test: $(echo "$defined" | wc -l) symbols of $top, none used below it"
