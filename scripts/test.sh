#!/usr/bin/env bash
# Builds both targets (Linux; Linux with address and undefined-behaviour sanitizers,
# and with the thread sanitizer; 32-bit Windows) and runs every test; the Windows
# tests run under a private Wine prefix that is stopped at the end. Warnings fail these
# builds (ORVANE_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in linux linux-asan linux-tsan; do
  cmake --preset "$preset" -DORVANE_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

. scripts/wine-env.sh
trap wine_stop EXIT
wine_prepare
cmake --preset windows-x86 -DORVANE_WERROR=ON >/dev/null
cmake --build --preset windows-x86 -j "$jobs"
ctest --preset windows-x86 -j 2
