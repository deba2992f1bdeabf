#!/usr/bin/env bash
# How long the test command takes from a fresh clone, and ctest's wall time
# in each preset: clones COMMIT (default HEAD) of this checkout into a
# scratch folder, runs `.ci/run` there as CI does (no standard input), and
# prints the total and the two "Total Test time" lines. With --cpus LIST the
# whole run is held to those processors (`taskset -c LIST`), as on a small
# machine.
# Usage: scripts/perf/test_command_time.sh [--cpus LIST] [--keep] [COMMIT]
set -euo pipefail

cpus=""
keep=false
commit=HEAD
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cpus) cpus="$2"; shift 2 ;;
    --keep) keep=true; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) commit="$1"; shift ;;
  esac
done

source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
commit="$(git -C "${source_dir}" rev-parse --verify "${commit}^{commit}")"
scratch="$(mktemp -d)"
# The clone sits under src/quipwall as CI's does.
clone="${scratch}/src/quipwall"
log="${scratch}/test-command.log"
cleanup() { if ! ${keep}; then rm -rf "${scratch}"; fi; }
trap cleanup EXIT

git clone -q "${source_dir}" "${clone}"
git -C "${clone}" checkout -q "${commit}"
runner=()
if [[ -n "${cpus}" ]]; then runner=(taskset -c "${cpus}"); fi

start=$(date +%s.%N)
status=0
(cd "${clone}" && CI=true "${runner[@]}" bash .ci/run </dev/null >"${log}" 2>&1) || status=$?
end=$(date +%s.%N)

echo "commit ${commit:0:12}, processors: ${cpus:-all $(nproc)}, exit status ${status}"
awk -v s="${start}" -v e="${end}" 'BEGIN { printf "test command from a fresh clone: %.0f s\n", e - s }'
# ctest prints one total per preset, the normal one first.
grep -E 'Total Test time \(real\)|tests passed|tests failed' "${log}" | sed 's/^/  /'
if ${keep}; then echo "log: ${log}"; fi
exit "${status}"
