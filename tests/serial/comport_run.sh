#!/usr/bin/env bash
# Runs comport_test against two simulated devices: one that answers every
# poll, one that hangs up after every few replies and comes back a second
# later. Both send readings whose texts the test has worked out (its table):
# 0xD0B3 and 0x0001 in turn.
#   comport_run.sh SIM PORTDIR STYLE COMMAND...
# (see tests/support/simulator.sh); COMMAND runs the test program.
set -euo pipefail
source "$(dirname "$0")/../support/simulator.sh"

signal=(--signal square --level 0x685A --amplitude 0x6859 --period 2)
sim_start com5 "${signal[@]}"
export QUELLIX_TEST_DEVICE=$sim_port
sim_start com6 "${signal[@]}" --hangup-after 5 --hangup-pause 1000
export QUELLIX_TEST_HANGUP_DEVICE=$sim_port
"$@"
