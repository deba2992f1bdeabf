#!/usr/bin/env bash
# Runs the door under a real ENiGMA½ board, built here from its own source,
# with callers on the Debian telnet client driven through tmux: sign-up, the
# door from the board's doors menu (DOOR.SYS and DOOR32.SYS), a post with
# colour macros, the board's menu after the door, the logon display at the
# next logon, the sysop's rows at the board's sysop level only, two nodes at
# once and a caller dropped in the middle of a post. Slow (a few minutes the
# first time, for the board's npm install) and not part of the test command.
#
#   scripts/boards/enigma.sh ENIGMA_SRC [TELNET_SOCKET_SRC NODE_BUFFERS_SRC]
#
#   ENIGMA_SRC         a checkout of NuSkooler/enigma-bbs (or ENIGMA_SRC=...)
#   TELNET_SOCKET_SRC  a checkout of NuSkooler/telnet-socket at 0.2.4 (default:
#                      telnet-socket beside ENIGMA_SRC)
#   NODE_BUFFERS_SRC   a checkout of NuSkooler/node-buffers (default:
#                      node-buffers beside ENIGMA_SRC)
#
# QUIPWALL_BOARD_WORK names the work folder (default /tmp/quipwall-enigma):
# the board's copy with its node_modules (kept between runs), its state, the
# door's folder, and the log of every caller's screen, screens.log.
# QUIPWALL_BOARD_PORT is the board's telnet port on 127.0.0.1 (default 18823).
set -euo pipefail
cd "$(dirname "$0")/../.."

enigma_src="${1:-${ENIGMA_SRC:-}}"
if [[ -z "${enigma_src}" || ! -f "${enigma_src}/core/abracadabra.js" ]]; then
  echo "missing: an ENiGMA½ checkout (NuSkooler/enigma-bbs); give its path as the first argument or ENIGMA_SRC" >&2
  exit 2
fi
enigma_src="$(cd "${enigma_src}" && pwd)"
telnet_socket_src="${2:-${TELNET_SOCKET_SRC:-$(dirname "${enigma_src}")/telnet-socket}}"
node_buffers_src="${3:-${NODE_BUFFERS_SRC:-$(dirname "${enigma_src}")/node-buffers}}"
if [[ ! -f "${telnet_socket_src}/package.json" ]]; then
  echo "missing: a telnet-socket 0.2.4 checkout (NuSkooler/telnet-socket) at ${telnet_socket_src}; give it as the second argument or TELNET_SOCKET_SRC" >&2
  exit 2
fi
if [[ ! -f "${node_buffers_src}/package.json" ]]; then
  echo "missing: a node-buffers checkout (NuSkooler/node-buffers) at ${node_buffers_src}; give it as the third argument or NODE_BUFFERS_SRC" >&2
  exit 2
fi

source scripts/require.sh
# The board: libvips for its image module, make for the native modules it
# builds from source, and Node.js with npm: Debian's packages where no node
# and npm are installed yet (a Node.js build that bundles npm will do).
board_packages=(libvips-dev make)
command -v node >/dev/null || board_packages+=(nodejs)
command -v npm >/dev/null || board_packages+=(npm)
require_packages "${board_packages[@]}"
echo "== node $(node --version), npm $(npm --version)"

echo "== building the door"
cmake -S . -B build/boards -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUIPWALL_BUILD_TESTS=OFF -DQUIPWALL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/boards --target sfquipw2 -j 8 >/dev/null

exec python3 scripts/boards/enigma.py \
  --enigma "${enigma_src}" --telnet-socket "${telnet_socket_src}" \
  --node-buffers "${node_buffers_src}" --door "$(pwd)/build/boards/sfquipw2" \
  --config-script "$(pwd)/scripts/boards/enigma_config.js" \
  --work "${QUIPWALL_BOARD_WORK:-/tmp/quipwall-enigma}" \
  --port "${QUIPWALL_BOARD_PORT:-18823}"
