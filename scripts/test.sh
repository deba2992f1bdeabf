#!/usr/bin/env bash
# Builds Quipwall and passes every test, in the normal preset and in the
# AddressSanitizer + UndefinedBehaviorSanitizer preset, then runs each fuzz
# target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages

for preset in default asan; do
  echo "== preset ${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "$(nproc)"
  ctest --preset "${preset}" -j "$(nproc)"
done
# The fuzz targets, built with clang, each for a short bounded time from the
# committed seeds: a crash fails the run (scripts/fuzz.sh for longer runs).
echo "== fuzz targets, ${QUIPWALL_FUZZ_SECONDS:-15} s each"
bash scripts/fuzz.sh "${QUIPWALL_FUZZ_SECONDS:-15}"
echo "== all tests passed"
