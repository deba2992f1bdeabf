#!/usr/bin/env bash
# What the history of replaced posts costs at 20 and at 1000 kept posts:
# bytes of SFQUIPWL.HIS read and written per post, peak memory of a posting
# visit, of /HISTORY and of /RESTORE, and /HISTORY's time against cat of its
# output.
# Usage: scripts/perf/history_cost.sh [--against OTHER_BUILD]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" history "$@"
