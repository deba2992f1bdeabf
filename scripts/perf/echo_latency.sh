#!/usr/bin/env bash
# Key-to-echo latency at the line editor over a pseudo-terminal, 1000 keys (goal p99 under 1 ms).
# Builds the door if needed, makes a board in a temporary folder and times
# the real program with a pseudo-terminal as the caller's line.
# Usage: scripts/perf/echo_latency.sh [--keys N] [--gap-ms MS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" echo "$@"
