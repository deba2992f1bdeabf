#!/usr/bin/env bash
# Many logon displays started at once on one board: how long each waits
# for the post lock (start to its final pause), and whether every showing
# was counted exactly once.
# Usage: scripts/perf/lock_wait.sh [--nodes N] [--rounds R] [--against OTHER_BUILD]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" lock-wait "$@"
