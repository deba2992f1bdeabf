# shellcheck shell=bash
# Sourced by the performance scripts: builds the door in the normal preset
# when it is missing or out of date, and names the program to measure in
# QUIPWALL_DOOR. QUIPWALL_PERF_BINARY=/path/to/sfquipw2 measures that
# program instead and builds nothing.
perf_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_dir="$(cd "${perf_dir}/../.." && pwd)"

# shellcheck disable=SC2034  # QUIPWALL_DOOR is read by the sourcing script
perf_build_door() {
  command -v python3 >/dev/null || { echo "python3 is needed to drive the door" >&2; exit 2; }
  if [[ -n "${QUIPWALL_PERF_BINARY:-}" ]]; then
    QUIPWALL_DOOR="$(realpath "${QUIPWALL_PERF_BINARY}")"
    return
  fi
  cd "${repo_dir}" || exit 2
  # shellcheck source=../require.sh
  source scripts/require.sh
  # It ends its shell when something is missing; here that is a failed
  # measurement (2), not a missed goal (1).
  # shellcheck disable=SC2119  # no packages beyond the build's own
  (require_packages) || exit 2
  local log
  log="$(mktemp)"
  if ! { [[ -f build/default/build.ninja ]] || cmake --preset default; } >"${log}" 2>&1 \
      || ! cmake --build --preset default --target sfquipw2 >>"${log}" 2>&1; then
    cat "${log}" >&2
    rm -f "${log}"
    echo "the door did not build (cmake --preset default)" >&2
    exit 2
  fi
  rm -f "${log}"
  QUIPWALL_DOOR="${repo_dir}/build/default/sfquipw2"
}
