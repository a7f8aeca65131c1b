#!/usr/bin/env bash
# Runs comport_test against two simulated devices: one that answers every
# poll, one that hangs up after every few replies and comes back a second
# later.
#   comport_run.sh SIM PORTDIR STYLE COMMAND...
# (see tests/support/simulator.sh); COMMAND runs the test program.
set -euo pipefail
source "$(dirname "$0")/../support/simulator.sh"

sim_start com5
export QUELLIX_TEST_DEVICE=$sim_port
sim_start com6 --hangup-after 5 --hangup-pause 1000
export QUELLIX_TEST_HANGUP_DEVICE=$sim_port
"$@"
