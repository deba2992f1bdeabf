#!/usr/bin/env bash
# Folder listings (and those under the post lock), drop-file opens and
# signal actions of a logon display, counted under strace (goal: no listing
# of the door folder while the post lock is held).
# Usage: scripts/perf/logon_syscalls.sh [--other-files N] [--against OTHER_BUILD]
set -euo pipefail
source "$(dirname "$0")/common.sh"
perf_build_door
exec python3 "${perf_dir}/figures.py" "${QUIPWALL_DOOR}" syscalls "$@"
