#!/usr/bin/env bash
# Builds the door, sets up a sample board in ./sample-board with the door's
# own set-up dialogue, and starts a local visit in this terminal. With
# --side-by-side it shows a remote caller's visit instead: the sysop's
# local screen and the caller's terminal side by side in tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
side_by_side=0
if [[ "${1:-}" == "--side-by-side" ]]; then side_by_side=1; fi
source scripts/require.sh
require_packages

build_dir=build/try
board="$(pwd)/sample-board"
door="${build_dir}/sfquipw2"

cmake -S . -B "${build_dir}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUIPWALL_BUILD_TESTS=OFF -DQUIPWALL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "${build_dir}" --target sfquipw2 -j "$(nproc)"
door="$(pwd)/${door}"

# Drive C of the door is the board folder: the door's files in DOOR, the
# host board's root, work and display folders under SF.
rm -rf "${board}"
mkdir -p "${board}/DOOR" "${board}/SF/WORK" "${board}/SF/DISPLAY"
export QUIPWALL_DRIVE_C="${board}"

# The set-up's answers: names, IRQ 0 and port 1, 9 lines a post, shown 3
# times, 5 idle minutes, no door limit, sysop security 100; no default
# message, telegrams, secret posts, no sound, local display; drive C and
# the default paths. A typed answer ends with a line end, a Y/n key not.
setup_answers=$'Sam Sysop\nQuipwall Sample Board\n0\n1\n9\n3\n5\n0\n100\nnyynyC\n\n\n\n'
if ! (cd "${board}/DOOR" && printf '%s' "${setup_answers}" | "${door}" /CFG) \
    >"${build_dir}/sample-setup.log" 2>&1 \
    || ! grep -q "Thanks for using Quipwall for Spitfire!" "${build_dir}/sample-setup.log"; then
  cat "${build_dir}/sample-setup.log" >&2
  echo "The set-up of the sample board did not finish." >&2
  exit 1
fi

# The board's users: 31-byte records, a length byte and 30 name bytes.
user_record() {
  local name="$1"
  printf "\\$(printf '%03o' "${#name}")%s" "${name}"
  head -c "$((30 - ${#name}))" /dev/zero
}
{
  user_record "Sam Sysop"
  user_record "Mary Jones"
  user_record "John Smith"
} >"${board}/SF/WORK/SFUSERS.PTR"

# A caller at the host's console (speed 0), ANSI, 60 minutes, security 10.
printf '%s\r\n' 1 "MARY JONES" x x 0 0 60 x x TRUE 10 x >"${board}/SF/SFDOORS.DAT"

if [[ ! -t 0 || ! -t 1 ]]; then
  echo "Sample board ready in ${board}; no terminal here, so no visit is started (run bash scripts/try.sh in a terminal)."
  exit 0
fi

if [[ ${side_by_side} -eq 1 ]]; then
  echo "Sample board ready in ${board}."
  exec bash scripts/try_side_by_side.sh --board "${board}/DOOR" --binary "${door}"
fi

echo "Sample board ready in ${board}. Starting a local visit: type a name, then use the menu; F12 leaves at once."
echo "Afterwards, as caller Mary Jones: (cd ${board}/DOOR && QUIPWALL_DRIVE_C=${board} ${door} 'C:\\SF\\SFDOORS.DAT')"
sleep 2
cd "${board}/DOOR"
exec "${door}" LOCAL
