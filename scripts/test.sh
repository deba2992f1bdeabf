#!/usr/bin/env bash
# Checks that src/ includes only down its layers and round no cycle and that
# every C++ file is formatted, builds Quipwall and passes every test, in the normal preset and in the
# AddressSanitizer + UndefinedBehaviorSanitizer preset, then runs each fuzz
# target over its committed inputs and a fixed short search. clang-tidy runs
# over the normal build once it is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/require.sh
require_packages

echo "== layers"
python3 scripts/check_layers.py src
echo "== format"
bash scripts/check_style.sh --format
for preset in default asan; do
  echo "== preset ${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "$(nproc)"
  ctest --preset "${preset}" -j "$(nproc)"
  if [[ "${preset}" == default ]]; then
    echo "== clang-tidy"
    bash scripts/check_style.sh --tidy build/default
  fi
done
# The fuzz targets, built with clang: each replays its committed inputs,
# then searches with a fixed seed for a fixed number of runs, so the verdict
# is the same on every run (scripts/fuzz.sh SECONDS for random, longer runs).
echo "== fuzz targets"
bash scripts/fuzz.sh --gate
echo "== all tests passed"
