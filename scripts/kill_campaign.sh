#!/usr/bin/env bash
# The long form of the kill -9 campaign: nodes post at once on one board and
# are killed with SIGKILL at the steps of a post (aimed by a watch on the
# door's folder) and at random moments; after every round the next run of a
# node must leave one whole post and no file of the door's but its own.
#
#   scripts/kill_campaign.sh [KILLS] [NODES] [PRESET]
#
# KILLS defaults to 500, NODES to 8, PRESET (default or asan) to default.
# QUIPWALL_KILL_SEED repeats a campaign; the seed is printed at the start.
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-500}"
nodes="${2:-8}"
preset="${3:-default}"
source scripts/require.sh
require_packages

cmake --preset "${preset}" >/dev/null
cmake --build --preset "${preset}" --target e2e_tests -j 8
QUIPWALL_KILLS="${kills}" QUIPWALL_KILL_NODES="${nodes}" \
  "build/${preset}/tests/e2e_tests" --gtest_filter='KillCampaignEndToEnd.*'
