#!/usr/bin/env bash
# Runs the README's test command on a fresh clone of this repository's
# current commit several times in a row, some of them beside busy loops on
# half the processors, and prints each run's result and duration. Stops at
# the first failure and keeps its log.
#
#   scripts/gate_soak.sh [RUNS] [LOADED_RUNS]     (default 10 runs, the last 5 loaded)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
loaded="${2:-5}"
clone="$(mktemp -d /tmp/quipwall-gate.XXXXXX)"
git clone -q . "${clone}"
echo "fresh clone of $(git rev-parse --short HEAD) in ${clone}"

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "${pid}" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT

for ((run = 1; run <= runs; run++)); do
  label="unloaded"
  if ((run > runs - loaded)); then
    label="beside $(( $(nproc) / 2 )) busy loops"
    if ((${#busy[@]} == 0)); then
      for ((i = 0; i < $(nproc) / 2; i++)); do
        (while :; do :; done) &
        busy+=("$!")
      done
    fi
  fi
  log="${clone}/gate-run-${run}.log"
  start=$(date +%s)
  if (cd "${clone}" && bash scripts/test.sh </dev/null >"${log}" 2>&1); then
    echo "run ${run} (${label}): passed in $(( $(date +%s) - start )) s"
  else
    echo "run ${run} (${label}): FAILED after $(( $(date +%s) - start )) s, log ${log}"
    exit 1
  fi
done
stop_load
echo "all ${runs} runs passed"
