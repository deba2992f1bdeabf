#!/usr/bin/env bash
# The long and random forms of three end-to-end tests that the test command
# runs with one fixed seed and a few cases. Each prints its seeds, so a
# failure can be replayed, and exits non-zero when any run failed.
#
#   scripts/long_runs.sh stress [RUNS]        the eight-node stress test RUNS times
#                                             (default 10), each with a fresh seed;
#                                             QUIPWALL_STRESS_SEED=SEED replays one
#   scripts/long_runs.sh kills [KILLS] [NODES]
#                                             the kill -9 campaign: NODES nodes (default
#                                             8) post at once and are killed KILLS times
#                                             (default 500) at the steps of a post and at
#                                             random; QUIPWALL_KILL_SEED repeats one
#   scripts/long_runs.sh damaged [CASES] [SEED]
#                                             the door on CASES damaged boards (default
#                                             600) from SEED (default random); the same
#                                             CASES and SEED repeat the run
#
# PRESET=asan runs them in the sanitizer build (default: the normal preset).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh

usage() {
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

word="${1:-}"
[[ $# -gt 0 ]] && shift
preset="${PRESET:-default}"

build() {
  require_packages
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" --target sfquipw2 e2e_tests -j "$(nproc)" >/dev/null
}

# Each run draws its own seed, so races the fixed one misses get their
# chance; ctest runs it as the test command does, with the preset's
# environment (the sanitizers' settings under asan).
stress() {
  local runs="${1:-10}" test_name='NodesStressEndToEnd\.EightNodesAtOnce' failed=() run seed log
  mkdir -p "build/${preset}/stress"
  echo "replay a seed: QUIPWALL_STRESS_SEED=SEED ctest --preset ${preset} -R '${test_name}'"
  for run in $(seq "${runs}"); do
    seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
    log="build/${preset}/stress/seed-${seed}.log"
    if QUIPWALL_STRESS_SEED="${seed}" ctest --preset "${preset}" -R "${test_name}" -V >"${log}" 2>&1; then
      echo "run ${run}/${runs}: seed ${seed} passed"
    else
      echo "run ${run}/${runs}: seed ${seed} FAILED (log ${log})"
      echo "  replay: QUIPWALL_STRESS_SEED=${seed} ctest --preset ${preset} -R '${test_name}'"
      failed+=("${seed}")
    fi
  done
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "${#failed[@]} of ${runs} runs failed, seeds: ${failed[*]}"
    exit 1
  fi
  echo "all ${runs} runs passed"
}

# After every round the next run of a node must leave one whole post and
# no file of the door's but its own; the seed is printed at the start.
kills() {
  QUIPWALL_KILLS="${1:-500}" QUIPWALL_KILL_NODES="${2:-8}" \
    "build/${preset}/tests/e2e_tests" --gtest_filter='KillCampaignEndToEnd.*'
}

# Each board's records, texts, drop file and user pointer file whole,
# damaged, missing or a folder, then a visit or a logon display with a
# caller who types a few keys and hangs up; a crash, a hang or a sanitizer
# report fails the run.
damaged() {
  local cases="${1:-600}" seed="${2:-$(((RANDOM << 15 | RANDOM) % 2000000000))}"
  echo "damaged boards: ${cases} cases from seed ${seed} (repeat: $0 damaged ${cases} ${seed})"
  QUIPWALL_DAMAGED_SEED="${seed}" QUIPWALL_DAMAGED_CASES="${cases}" \
    "build/${preset}/tests/e2e_tests" --gtest_filter='DamagedBoardsEndToEnd.*' --gtest_brief=1
}

case "${word}" in
  stress | kills | damaged) build; "${word}" "$@" ;;
  *) usage ;;
esac
