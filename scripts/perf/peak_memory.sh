#!/usr/bin/env bash
# Peak resident memory of a visit and of "/SEND" (goal under 4 MB).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a pseudo-terminal as the caller's line.
# Usage: scripts/perf/peak_memory.sh [--against OTHER_BUILD]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" memory "$@"
