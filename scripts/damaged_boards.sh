#!/usr/bin/env bash
# Starts the door on many damaged boards from a random seed (the test
# command runs a fixed few): each board's records, texts, drop file and user
# pointer file whole, damaged, missing or a folder, then a visit or a logon
# display with a caller who types a few keys and hangs up. Fails when any
# run crashes, hangs or draws a sanitizer report.
#
#   scripts/hostile_files.sh [CASES] [SEED]     (default 600 cases, a random seed)
#
# PRESET=asan uses the sanitizer build (default: the normal preset). The
# seed is printed; the same CASES and SEED repeat the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages

cases="${1:-600}"
seed="${2:-$(( (RANDOM << 15 | RANDOM) % 2000000000 ))}"
preset="${PRESET:-default}"
cmake --preset "${preset}" >/dev/null
cmake --build --preset "${preset}" --target sfquipw2 e2e_tests >/dev/null
echo "damaged boards: ${cases} cases from seed ${seed} (repeat: $0 ${cases} ${seed})"
QUIPWALL_DAMAGED_SEED="${seed}" QUIPWALL_DAMAGED_CASES="${cases}" \
  "build/${preset}/tests/e2e_tests" --gtest_filter='DamagedBoardsEndToEnd.*' --gtest_brief=1
