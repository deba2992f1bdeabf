#!/usr/bin/env bash
# Shows a remote caller's visit from both ends at once, in tmux: on the left
# the door with the sysop's local screen, on the right the caller's terminal
# (picocom). The two are joined by a pseudo-terminal pair that socat makes,
# standing for the modem line. Quitting the door (or the caller's hang-up)
# closes the whole tmux session, a few seconds after the farewell.
#
#   scripts/try_side_by_side.sh --board DOOR_FOLDER [options]
#
#   --board DIR      the door's folder with SFQUIPWL.CFG and SFQUIPWL.DAT
#                    (the sample board that scripts/try.sh makes)
#   --binary PATH    the door to run (default: sfquipw2 of the default build)
#   --security N     the caller's security level in the drop file (default
#                    10; give the board's sysop level to try the sysop menu)
#   --plain          a caller without ANSI (drop file line 10 "FALSE")
#   --session NAME   the tmux session's name (default quipwall-try)
#   --socket NAME    the tmux server's socket name, as tmux -L (default
#                    quipwall-try: a server of its own, away from yours)
#   --detached       leave the session running in the background instead of
#                    attaching to it (for scripts and tests)
#   --linger S       seconds both screens stay once the door has ended
#                    (default 3; 2 more after an error)
#
# Any QUIPWALL_DRIVE_<letter> set when this runs is handed to the door.
set -euo pipefail

script_path="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  sed -n '2,22p' "${script_path}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Waits up to five seconds for the path to exist.
wait_for_path() {
  local tries=0
  until [[ -e "$1" ]]; do
    (( tries++ < 100 )) || { echo "gave up waiting for $1" >&2; return 1; }
    sleep 0.05
  done
}

# Left pane: the line, then the door on this pane's terminal as its local
# screen; when the door ends, the session goes with it.
door_pane() {
  local work="$1" binary="$2" board="$3" socket="$4" session="$5" linger="$6"
  shift 6
  socat pty,raw,echo=0,link="${work}/door-line" pty,raw,echo=0,link="${work}/caller-line" &
  local line_pid=$!
  echo "${line_pid}" > "${work}/line.pid"
  wait_for_path "${work}/door-line" && wait_for_path "${work}/caller-line" && touch "${work}/ready"
  # The caller's terminal opens its end first, so the door's first screen
  # reaches it.
  wait_for_path "${work}/caller-open" || true
  (cd "${board}" && env "$@" QUIPWALL_COM1="${work}/door-line" "${binary}" \
    "${work}/node1/SFDOORS.DAT" 2>"${work}/door.err") || true
  if [[ -s "${work}/door.err" ]]; then
    cat "${work}/door.err"
    sleep $(( linger + 2 ))
  else
    # Long enough to read the farewell on both screens.
    sleep "${linger}"
  fi
  kill "${line_pid}" 2>/dev/null || true
  wait "${line_pid}" 2>/dev/null || true
  rm -rf "${work}"
  tmux -L "${socket}" kill-session -t "${session}" 2>/dev/null || true
}

# Right pane: the caller's terminal program on the far end of the line.
# When the caller leaves it (C-a C-x), the line goes down, as a modem's
# would, and the door sees the hang-up.
caller_pane() {
  local work="$1"
  wait_for_path "${work}/ready"
  touch "${work}/caller-open"
  picocom --quiet --nolock --baud 38400 "${work}/caller-line" || true
  kill "$(cat "${work}/line.pid" 2>/dev/null)" 2>/dev/null || true
}

# SFDOORS.DAT as a board writes it for a remote caller on COM1.
write_drop_file() {
  local path="$1" ansi="$2" security="$3"
  mkdir -p "$(dirname "${path}")"
  printf '%s\n' 1 "TRY CALLER" "" "" 38400 1 30 0 "" "${ansi}" "${security}" 1 > "${path}"
}

case "${1:-}" in
  --door-pane) shift; door_pane "$@"; exit ;;
  --caller-pane) shift; caller_pane "$@"; exit ;;
esac

board=""
binary="${source_dir}/build/default/sfquipw2"
security=10
ansi=TRUE
session=quipwall-try
socket=quipwall-try
detached=0
linger=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --board) board="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --security) security="$2"; shift 2 ;;
    --plain) ansi=FALSE; shift ;;
    --session) session="$2"; shift 2 ;;
    --socket) socket="$2"; shift 2 ;;
    --detached) detached=1; shift ;;
    --linger) linger="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[[ -n "${board}" ]] || usage
[[ "${linger}" =~ ^[0-9]+$ ]] || usage

missing=()
for tool in tmux picocom socat; do
  command -v "${tool}" >/dev/null 2>&1 || missing+=("${tool}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ ${EUID} -eq 0 ]]; then
    # shellcheck source=scripts/require.sh
    source "${source_dir}/scripts/require.sh"
    require_packages "${missing[@]}"
  else
    echo "Missing for the side-by-side mode: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi
[[ -x "${binary}" ]] || { echo "No door at ${binary}: build it first, or give --binary" >&2; exit 1; }
[[ -f "${board}/SFQUIPWL.CFG" ]] || { echo "No SFQUIPWL.CFG in ${board}: run the set-up first" >&2; exit 1; }
board="$(cd "${board}" && pwd)"
binary="$(cd "$(dirname "${binary}")" && pwd)/$(basename "${binary}")"

if tmux -L "${socket}" has-session -t "=${session}" 2>/dev/null; then
  echo "A tmux session ${session} is already running (tmux -L ${socket} attach -t ${session})" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quipwall-try.XXXXXX")"
write_drop_file "${work}/node1/SFDOORS.DAT" "${ansi}" "${security}"
drives=()
while IFS= read -r name; do
  drives+=("${name}=${!name}")
done < <(compgen -v QUIPWALL_DRIVE_ || true)

quoted() { printf '%q ' "$@"; }
door_command="$(quoted bash "${script_path}" --door-pane "${work}" "${binary}" "${board}" \
  "${socket}" "${session}" "${linger}" "${drives[@]}")"
caller_command="$(quoted bash "${script_path}" --caller-pane "${work}")"

# 80 x 25 for each screen, side by side.
tmux -L "${socket}" -f /dev/null new-session -d -s "${session}" -x 161 -y 26 "${door_command}"
tmux -L "${socket}" set-option -t "${session}" status off >/dev/null
tmux -L "${socket}" split-window -h -t "${session}:0" "${caller_command}"
tmux -L "${socket}" select-pane -t "${session}:0.1"

if [[ ${detached} -eq 1 ]]; then
  echo "tmux session ${session} runs on socket ${socket}: tmux -L ${socket} attach -t ${session}"
  exit 0
fi
echo "Caller on the right, sysop's screen on the left; quit the door with Q."
TMUX='' exec tmux -L "${socket}" attach -t "${session}"
