#!/usr/bin/env bash
# Wall time of "/SEND" for a 30-line, 75-column colour post against cat of the same bytes (goal at most 1.25 times).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a pseudo-terminal as the caller's line.
# Usage: scripts/perf/send_wall_time.sh [--repetitions N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" send-wall "$@"
