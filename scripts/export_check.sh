#!/usr/bin/env bash
# The wall's web page in a real headless Chromium against a caller's real
# logon display, cell by cell (scripts/export_check.py says how). Leaves the
# screenshots, the terminal's pictures and the pages in FOLDER (default
# build/<preset>/export-shots). Exits non-zero when a cell differs.
#
#   scripts/export_check.sh [FOLDER] [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages chromium python3-pyte python3-pil fonts-dejavu-core

preset="${2:-default}"
folder="${1:-build/${preset}/export-shots}"
cmake --preset "${preset}" >/dev/null
cmake --build --preset "${preset}" -j "$(nproc)" --target sfquipw2 >/dev/null
# Debian's python3 modules, whatever python3 comes first on PATH.
/usr/bin/python3 scripts/export_check.py "build/${preset}/sfquipw2" "${folder}"
