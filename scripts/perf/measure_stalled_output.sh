#!/usr/bin/env bash
# CPU a door uses while the caller's side holds its output back: nothing read, then 240 bytes a second (goal under 10 ms in 20 s each).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a pseudo-terminal as the caller's line.
# Usage: scripts/perf/measure_stalled_output.sh [--seconds S]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" stalled "$@"
