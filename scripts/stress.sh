#!/usr/bin/env bash
# Runs the eight-node stress test RUNS times (default 10), each time with a
# fresh random seed, in the build of PRESET (default or asan; default by
# default). The test command runs it with one fixed seed; here each run
# draws its own, so races the fixed one misses get their chance. Prints
# each seed with its verdict and, for a failing one, how to replay it.
# Exits non-zero when any run failed.
#
#   scripts/stress.sh [RUNS] [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages

runs="${1:-10}"
preset="${2:-default}"
test_name='NodesStressEndToEnd\.EightNodesAtOnce'

cmake --preset "${preset}" >/dev/null
cmake --build --preset "${preset}" -j "$(nproc)" >/dev/null
mkdir -p "build/${preset}/stress"

echo "replay a seed: QUIPWALL_STRESS_SEED=SEED ctest --preset ${preset} -R '${test_name}'"
failed=()
for run in $(seq "${runs}"); do
  seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
  log="build/${preset}/stress/seed-${seed}.log"
  # ctest runs it as the test command does, with the preset's environment
  # (the sanitizers' settings under asan).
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
