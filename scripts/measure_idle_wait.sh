#!/usr/bin/env bash
# Builds the idle key-wait benchmark and prints the processor time a door
# with an idle caller uses in ten seconds of waiting (target: under 20 ms).
# Usage: scripts/measure_idle_wait.sh [build-folder]   (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages

build_dir="${1:-build/bench}"
target_ms=20

cmake -S . -B "${build_dir}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIPWALL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "${build_dir}" --target idle_wait_bench -j "$(nproc)" >/dev/null

report="$(mktemp)"
trap 'rm -f "${report}"' EXIT
"${build_dir}/tests/idle_wait_bench" --benchmark_format=json >"${report}"
cpu_ms="$(sed -n 's/^ *"cpu_ms": *\([0-9.eE+-]*\),\{0,1\}$/\1/p' "${report}" | head -n 1)"
passes="$(sed -n 's/^ *"passes": *\([0-9.eE+-]*\),\{0,1\}$/\1/p' "${report}" | head -n 1)"
if [[ -z "${cpu_ms}" ]]; then
  echo "the benchmark reported no CPU figure" >&2
  exit 1
fi

awk -v used="${cpu_ms}" -v passes="${passes}" -v target="${target_ms}" 'BEGIN {
  printf "idle key wait: %.2f ms of CPU in 10 s of waiting (%d passes; target under %d ms)\n",
         used, passes, target }'
awk -v used="${cpu_ms}" -v target="${target_ms}" 'BEGIN { exit !(used < target) }' || {
  echo "over the target" >&2
  exit 1
}
