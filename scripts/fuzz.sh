#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one.
#
#   scripts/fuzz.sh [SECONDS] [RUNS]
#
# The search: each target runs from a random seed for SECONDS (default 60),
# or until it has made RUNS executions when RUNS is given, whichever comes
# first. Its corpus is kept in build/fuzz/corpus/<target> (started from the
# committed seeds in tests/fuzz/seeds/<target>, where a target has them).
#
#   scripts/fuzz.sh --gate
#
# The test command's fuzz step, the same on every run and every machine:
# each target first runs every committed input (tests/fuzz/seeds/<target>,
# and tests/fuzz/corpus/<target> where there is one) once, then searches
# from those inputs alone with a fixed seed for a fixed number of runs (the
# table below), with address randomisation turned off and a fixed
# environment, since both steer what the search finds.
#
# FUZZ_JOBS targets run at once (default 2); FUZZ_TARGETS names a subset
# (space-separated). Prints one line per target, and for a crash the
# command that replays it. Exits non-zero when any target found a crash or
# a broken rule.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages clang libclang-rt-14-dev

gate=false
if [[ "${1:-}" == "--gate" ]]; then
  gate=true
  shift
fi
seconds="${1:-60}"
runs="${2:-}"
jobs="${FUZZ_JOBS:-2}"
build=build/fuzz

# The gate's search: its seed, and per target the runs that keep the whole
# step near half a minute on two idle cores (records_fuzz, which plays a
# whole visit over real files, makes a few hundred runs a second; the
# others thousands).
gate_seed=1
declare -A gate_runs=(
  [door_print_fuzz]=100000
  [drop_file_fuzz]=20000
  [line_edit_fuzz]=50000
  [line_input_fuzz]=100000
  [post_history_fuzz]=100000
  [records_fuzz]=4000
  [setup_fuzz]=30000
  [telnet_protocol_fuzz]=100000
  [wall_export_fuzz]=3000
)
# What a gated target runs with: the same environment every time.
gate_environment=(env -i PATH=/usr/local/bin:/usr/bin:/bin TMPDIR=/tmp)

cmake -S . -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIPWALL_FUZZ=ON -DQUIPWALL_BUILD_TESTS=ON -DQUIPWALL_BUILD_BENCHMARKS=OFF >/dev/null

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"${FUZZ_TARGETS}"
else
  targets=()
  for source in tests/fuzz/*_fuzz.cc; do targets+=("$(basename "${source}" .cc)"); done
fi
cmake --build "${build}" --target "${targets[@]}" -j "$(nproc)"

mkdir -p "${build}/corpus" "${build}/crashes" "${build}/logs" "${build}/gate"

if "${gate}"; then
  for target in "${targets[@]}"; do
    if [[ -z "${gate_runs[${target}]:-}" ]]; then
      echo "${target}: no run count in scripts/fuzz.sh's gate table" >&2
      exit 1
    fi
  done
  no_randomisation=(setarch "$(uname -m)" -R)
  if ! "${no_randomisation[@]}" true 2>/dev/null; then
    echo "note: address randomisation cannot be turned off here, so the searches may differ from run to run"
    no_randomisation=()
  fi
fi

# The committed inputs of a target, one file a line.
committed_inputs() {
  local target="$1" folder
  for folder in "tests/fuzz/seeds/${target}" "tests/fuzz/corpus/${target}"; do
    [[ -d "${folder}" ]] && find "${folder}" -type f
  done | LC_ALL=C sort
}

# Explains how to replay a crash and keep it.
replay_hint() {
  local target="$1" input="$2"
  echo "  replay: ${build}/tests/fuzz/${target} ${input}"
  echo "  then keep it as a seed: cp ${input} tests/fuzz/seeds/${target}/<what_it_does>"
}

# The search of one target; its log holds libFuzzer's output and final
# statistics. Random unless gated.
search_target() {
  local target="$1" log="$2" options=() corpora=()
  if "${gate}"; then
    # New finds go to a folder emptied first, so nothing from earlier runs
    # is searched from.
    rm -rf "${build}/gate/${target}"
    mkdir -p "${build}/gate/${target}"
    corpora=("${build}/gate/${target}")
    options=(-seed="${gate_seed}" -runs="${gate_runs[${target}]}" -max_total_time=0 -reload=0)
  else
    mkdir -p "${build}/corpus/${target}"
    # New finds go to the first folder; the committed seeds are only read.
    corpora=("${build}/corpus/${target}")
    options=(-max_total_time="${seconds}")
    [[ -n "${runs}" ]] && options+=(-runs="${runs}")
  fi
  [[ -d "tests/fuzz/seeds/${target}" ]] && corpora+=("tests/fuzz/seeds/${target}")
  "${gate}" && [[ -d "tests/fuzz/corpus/${target}" ]] && corpora+=("tests/fuzz/corpus/${target}")
  options+=(-timeout=60 -print_final_stats=1 -artifact_prefix="${build}/crashes/${target}-")
  "${gate_prefix[@]}" "${build}/tests/fuzz/${target}" "${options[@]}" "${corpora[@]}" \
    >"${log}" 2>&1 || true
}

# One line from a search's log: its executions and coverage, then clean or
# the crash and how to replay it.
report_search() {
  local target="$1" log="$2" what="$3" executions crash summary
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "${log}" | tail -n 1)"
  crash="$(sed -n 's/.*Test unit written to *//p' "${log}" | tail -n 1)"
  if [[ -n "${crash}" ]]; then
    echo "${target}: ${what}, CRASH after ${executions:-?} executions: $(grep -a -m 1 -E '^broken rule|ERROR:' "${log}" || true) (log ${log})"
    replay_hint "${target}" "${crash}"
    return 1
  fi
  if [[ -z "${executions}" ]]; then
    echo "${target}: ${what}, did not finish (log ${log})"
    return 1
  fi
  # The coverage at the end, without the speed and memory figures.
  summary="$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "${log}" | tail -n 1 | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//; s/[[:space:]]+exec\/s:.*//')"
  echo "${target}: ${what}, ${executions} executions, clean (${summary})"
}

# Runs every committed input of a target once; one line says how it went.
replay_target() {
  local target="$1" log="${build}/logs/${target}-replay.log" inputs=() executed failed
  mapfile -t inputs < <(committed_inputs "${target}")
  if ((${#inputs[@]} == 0)); then
    echo "${target}: no committed inputs to replay"
    return 0
  fi
  "${gate_prefix[@]}" "${build}/tests/fuzz/${target}" -runs=1 -timeout=60 \
    -artifact_prefix="${build}/crashes/${target}-" "${inputs[@]}" >"${log}" 2>&1 || true
  executed="$(grep -a -c '^Executed ' "${log}" || true)"
  if ((executed != ${#inputs[@]})); then
    failed="$(sed -n 's/^Running: *//p' "${log}" | tail -n 1)"
    echo "${target}: ${executed} of ${#inputs[@]} committed inputs clean, then CRASH on ${failed}: $(grep -a -m 1 -E '^broken rule|ERROR:' "${log}" || true) (log ${log})"
    echo "  replay: ${build}/tests/fuzz/${target} ${failed}"
    return 1
  fi
  echo "${target}: replayed ${executed} committed inputs, clean"
}

# One target, as its line(s) of the report.
run_target() {
  local target="$1"
  if "${gate}"; then
    if ! replay_target "${target}" >"${build}/logs/${target}.report"; then
      echo "${target}: search skipped" >>"${build}/logs/${target}.report"
      return 0
    fi
    search_target "${target}" "${build}/logs/${target}.log"
    report_search "${target}" "${build}/logs/${target}.log" \
      "search from seed ${gate_seed}, ${gate_runs[${target}]} runs" >>"${build}/logs/${target}.report" || true
  else
    search_target "${target}" "${build}/logs/${target}.log"
    report_search "${target}" "${build}/logs/${target}.log" "random search" \
      >"${build}/logs/${target}.report" || true
  fi
}

gate_prefix=()
"${gate}" && gate_prefix=("${gate_environment[@]}" "${no_randomisation[@]}")

# The slowest target first, so that the others share the remaining jobs.
ordered=()
for target in "${targets[@]}"; do [[ "${target}" == records_fuzz ]] && ordered+=("${target}"); done
for target in "${targets[@]}"; do [[ "${target}" != records_fuzz ]] && ordered+=("${target}"); done

running=0
for target in "${ordered[@]}"; do
  run_target "${target}" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for target in "${targets[@]}"; do
  cat "${build}/logs/${target}.report"
  grep -q -E 'CRASH|did not finish' "${build}/logs/${target}.report" && status=1
done
exit "${status}"
