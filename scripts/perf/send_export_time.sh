#!/usr/bin/env bash
# Wall time of "/SEND" with QUIPWALL_EXPORT naming four exports against without (goal at most 1.25 times).
# The exports are rewritten in a process of their own after the showing is
# counted, so a caller should not wait for them. Builds the door if needed,
# makes a board in a temporary folder and times the real program with a
# pseudo-terminal as the caller's line.
# Usage: scripts/perf/send_export_time.sh [--repetitions N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" send-export "$@"
