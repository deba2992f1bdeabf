#!/usr/bin/env bash
# Wall time of "/SEND" for a 30-line, 75-column colour post over telnet:N on a loopback TCP connection against cat of the same bytes to a socket (goal at most 1.5 times).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a loopback TCP connection as the caller's line.
# Usage: scripts/perf/send_telnet_time.sh [--repetitions N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" send-telnet "$@"
