#!/usr/bin/env bash
# Wake-ups of a door while its caller sits at the main menu with nothing due (goal at most one a minute).
# Builds the door if needed, makes a board in a temporary folder and counts
# the real program's voluntary context switches with a pseudo-terminal as
# the caller's line.
# Usage: scripts/perf/menu_wakeups.sh [--seconds S]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" menu-wakeups "$@"
