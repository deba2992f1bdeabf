#!/usr/bin/env bash
# Shows that the style gate's clang-tidy checks the project's own headers
# wherever the tree is checked out. Clones this repository's HEAD twice into
# a scratch folder: once under a folder named src (as ~/src/quipwall) and
# once under a path with no src in it. In each clone it
#   1. configures the default preset and runs the tidy gate
#      (scripts/check_style.sh --tidy), which must pass;
#   2. plants a finding in a header that the sources reach only through the
#      build's include roots, and runs the gate over a source that includes
#      it, which must fail and name the planted line.
# Only what is committed is checked. Takes about two minutes (two whole
# clang-tidy runs); STYLE_JOBS as for check_style.sh.
#
#   scripts/check_style_anywhere.sh [SCRATCH_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
origin="$(pwd -P)"

if [[ $# -gt 1 ]]; then
  echo "usage: scripts/check_style_anywhere.sh [SCRATCH_DIR]" >&2
  exit 2
fi
if [[ $# -eq 1 ]]; then
  mkdir -p "$1"
  scratch="$(cd "$1" && pwd -P)/style-anywhere.$$"
  mkdir "${scratch}"
else
  scratch="$(mktemp -d)"
  scratch="$(cd "${scratch}" && pwd -P)"
fi
trap 'rm -rf "${scratch}"' EXIT

under_src="${scratch}/home/src/quipwall"
no_src="${scratch}/boards/quipwall"
if [[ "${no_src}" == */src/* ]]; then
  echo "The scratch folder ${scratch} has a src folder in its path; give another one" >&2
  exit 2
fi

# The planted finding: a multiplication in int widened to std::size_t, in a
# header every layer includes, and a source of the lowest layer that
# includes it.
planted_header=src/platform/ascii.h
planted_line='inline constexpr std::size_t kPlantedFinding = 64 * 1024;'
planted_source=src/platform/ascii.cc

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check_clone() {
  local clone="$1" log status
  echo "== ${clone}"
  git clone --quiet --no-hardlinks "${origin}" "${clone}"
  (cd "${clone}" && cmake --preset default >"${clone}/configure.log" 2>&1) || {
    cat "${clone}/configure.log"
    fail "${clone}: cmake --preset default"
    return
  }

  log="${clone}/tidy-clean.log"
  status=0
  (cd "${clone}" && bash scripts/check_style.sh --tidy build/default) >"${log}" 2>&1 || status=$?
  tail -n 3 "${log}"
  [[ ${status} -eq 0 ]] || fail "${clone}: the tidy gate fails on the clean tree (${log})"

  grep -qxF '#include <cstddef>' "${clone}/${planted_header}" ||
    sed -i 's/^namespace quipwall {$/#include <cstddef>\n&/' "${clone}/${planted_header}"
  sed -i "0,/^namespace quipwall {\$/s//&\\n${planted_line}/" "${clone}/${planted_header}"
  grep -qxF "${planted_line}" "${clone}/${planted_header}" ||
    { fail "${clone}: could not plant the finding"; return; }
  local line_number
  line_number="$(grep -nxF "${planted_line}" "${clone}/${planted_header}" | cut -d: -f1)"

  log="${clone}/tidy-planted.log"
  status=0
  (cd "${clone}" && STYLE_TIDY_FILES="${planted_source}" \
    bash scripts/check_style.sh --tidy build/default) >"${log}" 2>&1 || status=$?
  tail -n 3 "${log}"
  [[ ${status} -ne 0 ]] || fail "${clone}: the tidy gate passes with a finding planted in ${planted_header}"
  grep -qE "^${planted_header}:${line_number}:[0-9]+: .*\[bugprone-implicit-widening-of-multiplication-result" \
    "${log}" || fail "${clone}: the gate's report does not name ${planted_header}:${line_number} (${log})"
}

check_clone "${under_src}"
check_clone "${no_src}"

if [[ ${failures} -gt 0 ]]; then
  echo "== ${failures} checks failed"
  trap - EXIT
  echo "(the clones and their logs are kept in ${scratch})"
  exit 1
fi
echo "== the tidy gate checks the headers under a src folder and outside one"
