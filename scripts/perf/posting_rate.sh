#!/usr/bin/env bash
# Many callers posting at once on one board: each brought to a one-line
# post's last question, then all answer together; how long until each has
# its menu back (its post committed under the post lock), the posts a
# second, and whether the log and the history hold every post.
# Usage: scripts/perf/posting_rate.sh [--nodes N] [--rounds R]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" posting "$@"
