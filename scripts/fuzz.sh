#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one,
# keeping its corpus in build/fuzz/corpus/<target> (started from the seeds
# in tests/fuzz/seeds/<target>, where a target has them).
#
#   scripts/fuzz.sh [SECONDS] [RUNS]
#
# Each target runs for SECONDS (default 60), or until it has made RUNS
# executions when RUNS is given, whichever comes first. FUZZ_JOBS targets
# run at once (default 2); FUZZ_TARGETS names a subset (space-separated).
# Prints per target the executions done and "clean", or the crash file.
# Exits non-zero when any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages clang libclang-rt-14-dev

seconds="${1:-60}"
runs="${2:-}"
jobs="${FUZZ_JOBS:-2}"
build=build/fuzz

cmake -S . -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIPWALL_FUZZ=ON -DQUIPWALL_BUILD_TESTS=ON -DQUIPWALL_BUILD_BENCHMARKS=OFF >/dev/null

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"${FUZZ_TARGETS}"
else
  targets=()
  for source in tests/fuzz/*_fuzz.cc; do targets+=("$(basename "${source}" .cc)"); done
fi
cmake --build "${build}" --target "${targets[@]}" -j "$(nproc)"

mkdir -p "${build}/corpus" "${build}/crashes" "${build}/logs"

# Runs one target; its log holds libFuzzer's output and final statistics.
run_target() {
  local target="$1" options=() corpora=()
  mkdir -p "${build}/corpus/${target}"
  # New finds go to the first folder; the committed seeds are only read.
  corpora=("${build}/corpus/${target}")
  [[ -d "tests/fuzz/seeds/${target}" ]] && corpora+=("tests/fuzz/seeds/${target}")
  options=(-max_total_time="${seconds}" -timeout=30 -print_final_stats=1
           -artifact_prefix="${build}/crashes/${target}-")
  [[ -n "${runs}" ]] && options+=(-runs="${runs}")
  "${build}/tests/fuzz/${target}" "${options[@]}" "${corpora[@]}" \
    >"${build}/logs/${target}.log" 2>&1 || true
}

# One line per target from its log: executions, then clean or the crash.
report_target() {
  local target="$1" log="${build}/logs/${target}.log" executions crash
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "${log}" | tail -n 1)"
  crash="$(sed -n 's/.*Test unit written to *//p' "${log}" | tail -n 1)"
  if [[ -n "${crash}" ]]; then
    echo "${target}: ${executions:-?} executions, CRASH ${crash} (log ${log})"
    return 1
  fi
  if [[ -z "${executions}" ]]; then
    echo "${target}: did not finish (log ${log})"
    return 1
  fi
  echo "${target}: ${executions} executions, clean"
}

running=0
for target in "${targets[@]}"; do
  run_target "${target}" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for target in "${targets[@]}"; do report_target "${target}" || status=1; done
exit "${status}"
