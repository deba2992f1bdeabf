#!/usr/bin/env bash
# CPU a door uses while its caller sits at the main menu (goal under 10 ms in 10 s).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a pseudo-terminal as the caller's line.
# Usage: scripts/perf/idle_menu_cpu.sh [--seconds S]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" idle-cpu "$@"
