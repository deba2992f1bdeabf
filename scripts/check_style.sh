#!/usr/bin/env bash
# Checks the code against the house style.
#
#   scripts/check_style.sh                 both checks below
#   scripts/check_style.sh --format        every C++ file in git against .clang-format
#   scripts/check_style.sh --tidy [BUILD]  clang-tidy (.clang-tidy, tests/.clang-tidy) over
#                                          src/*.cc and tests/*.cc (the fuzz targets, built
#                                          only by clang, left out), with the compile commands
#                                          of BUILD (default build/default)
#
# The configurations are written for clang-format and clang-tidy 14 (the
# Debian packages clang-format and clang-tidy); other versions format and
# warn a little differently. --tidy needs a configured and built tree, so
# that generated files exist: cmake --preset default && cmake --build --preset default.
# STYLE_JOBS files are checked at once (default: the number of processors).
# STYLE_TIDY_FILES (git pathspecs, blank-separated) narrows --tidy to those
# sources, for a quick look at a few files.
# Exits non-zero when a file would be reformatted or clang-tidy finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"
jobs="${STYLE_JOBS:-$(nproc)}"

usage() {
  echo "usage: scripts/check_style.sh [--format] [--tidy [BUILD_DIR]]" >&2
  exit 2
}

run_format=false
run_tidy=false
build=build/default
if [[ $# -eq 0 ]]; then
  run_format=true
  run_tidy=true
fi
while [[ $# -gt 0 ]]; do
  case "$1" in
    --format) run_format=true ;;
    --tidy)
      run_tidy=true
      if [[ $# -gt 1 && "$2" != --* ]]; then
        build="$2"
        shift
      fi
      ;;
    *) usage ;;
  esac
  shift
done

missing=()
if ${run_format} && ! command -v clang-format >/dev/null; then missing+=(clang-format); fi
if ${run_tidy} && ! command -v clang-tidy >/dev/null; then missing+=(clang-tidy); fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Missing tools: ${missing[*]} (Debian packages of those names: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi

status=0
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

check_format() {
  local files=() changed=() file
  mapfile -t files < <(git ls-files '*.cc' '*.h')
  echo "== clang-format: ${#files[@]} files ($(clang-format --version | grep -o 'version [0-9.]*'))"
  # One file per call, so that each file that fails is named.
  # shellcheck disable=SC2016 # $1 is the inner shell's
  mapfile -t changed < <(printf '%s\0' "${files[@]}" | xargs -0 -P "${jobs}" -I{} \
    sh -c 'clang-format --style=file --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} \
    | sort)
  if [[ ${#changed[@]} -eq 0 ]]; then
    echo "clang-format: every file is formatted"
    return 0
  fi
  echo "clang-format would change ${#changed[@]} files:"
  for file in "${changed[@]}"; do echo "  ${file}"; done
  echo "To see the changes: clang-format --dry-run FILE; to make them: clang-format -i FILE..."
  echo "(all at once: git ls-files '*.cc' '*.h' | xargs clang-format -i)"
  return 1
}

# `text` with every character a POSIX extended regular expression gives a
# meaning to escaped, so a path matches as itself.
regex_literal() {
  sed -E 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$1"
}

check_tidy() {
  local database="${build}/compile_commands.json" files=() absent=() file rc=0
  local log="${scratch}/tidy.log" wrapper="${scratch}/bin"
  if [[ ! -f "${database}" ]]; then
    echo "clang-tidy: no ${database}; configure and build first" \
      "(cmake --preset default && cmake --build --preset default)" >&2
    return 1
  fi
  # The project's headers, wherever the tree is checked out: src/ and
  # tests/, the build's include roots, through which every source reaches
  # them (links into src/ and tests/), and the headers the build generates.
  # The paths are the physical ones, as CMake writes them into the compile
  # commands.
  local build_dir source_re tests_re include_re header_filter
  build_dir="$(cd "${build}" && pwd -P)"
  source_re="$(regex_literal "${root}/src/")"
  tests_re="$(regex_literal "${root}/tests/")"
  include_re="$(regex_literal "${build_dir}/include/")"
  header_filter="^(${source_re}|${tests_re}|${include_re}|$(regex_literal "${build_dir}/generated/"))"
  local pathspecs=('src/*.cc' 'tests/*.cc')
  # shellcheck disable=SC2206 # blank-separated on purpose
  [[ -n "${STYLE_TIDY_FILES:-}" ]] && pathspecs=(${STYLE_TIDY_FILES})
  mapfile -t files < <(git ls-files -- "${pathspecs[@]}" | grep -E '^(src|tests)/.*\.cc$' \
    | grep -vE '^tests/fuzz/')
  if [[ ${#files[@]} -eq 0 ]]; then
    echo "clang-tidy: no source of src/ or tests/ in ${pathspecs[*]}" >&2
    return 1
  fi
  # A file the build does not compile would be skipped without a word.
  for file in "${files[@]}"; do
    grep -qF "\"file\": \"${root}/${file}\"" "${database}" || absent+=("${file}")
  done
  if [[ ${#absent[@]} -gt 0 ]]; then
    echo "clang-tidy: not in ${database} (reconfigure that build): ${absent[*]}" >&2
    return 1
  fi
  echo "== clang-tidy: ${#files[@]} files of src/ and tests/ with ${database}" \
    "($(clang-tidy --version | grep -o 'version [0-9.]*'))"
  if command -v run-clang-tidy >/dev/null; then
    # run-clang-tidy has no way to pass --warnings-as-errors, and always
    # asks for colour; a wrapper adds the one and drops the other.
    mkdir -p "${wrapper}"
    cat >"${wrapper}/clang-tidy" <<'EOF'
#!/usr/bin/env bash
args=()
for arg in "$@"; do [[ "${arg}" == --use-color ]] || args+=("${arg}"); done
exec clang-tidy --warnings-as-errors='*' "${args[@]}"
EOF
    chmod +x "${wrapper}/clang-tidy"
    local patterns=()
    for file in "${files[@]}"; do patterns+=("^$(regex_literal "${root}/${file}")\$"); done
    run-clang-tidy -quiet -j "${jobs}" -p "${build}" -clang-tidy-binary "${wrapper}/clang-tidy" \
      -header-filter "${header_filter}" "${patterns[@]}" >"${log}" 2>&1 || rc=$?
  else
    printf '%s\0' "${files[@]}" | xargs -0 -P "${jobs}" -n 1 \
      clang-tidy --quiet --warnings-as-errors='*' --header-filter="${header_filter}" \
      -p "${build}" >"${log}" 2>&1 || rc=$?
  fi
  # The full report (notes, fix-its) stays in the build folder; a header's
  # finding comes once per file that includes it, so the list shows it once.
  cp "${log}" "${build}/clang-tidy.log"
  local findings
  # A header is named by its place in the tree, however it was reached: an
  # include root links a layer's folder of src/, or a test program's own
  # folder of tests/ (and the fakes).
  findings="$(grep -oE '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): .* \[[^]]+\]$' "${log}" \
    | sed -E "s#^${include_re}tests/[^/]+/#tests/#; s#^${include_re}[^/]+/#src/#" \
    | sed -E "s#^${source_re}#src/#; s#^$(regex_literal "${root}")/##" \
    | sort -u || true)"
  if [[ ${rc} -eq 0 && -z "${findings}" ]]; then
    echo "clang-tidy: no findings"
    return 0
  fi
  if [[ -n "${findings}" ]]; then
    echo "${findings}"
    echo "clang-tidy: $(wc -l <<<"${findings}") findings (all of its report: ${build}/clang-tidy.log), by check:"
    sed -E 's/.*\[([^]]+)\]$/\1/; s/,-warnings-as-errors$//' <<<"${findings}" | sort | uniq -c | sort -rn
  else
    grep -vE '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "${log}" || true
    echo "clang-tidy failed without a finding (see above)"
  fi
  return 1
}

if ${run_format}; then check_format || status=1; fi
if ${run_tidy}; then check_tidy || status=1; fi
exit "${status}"
