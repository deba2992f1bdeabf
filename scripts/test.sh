#!/usr/bin/env bash
# Builds Quipwall and passes every test, in the normal preset and in the
# AddressSanitizer + UndefinedBehaviorSanitizer preset.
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
echo "== all tests passed"
