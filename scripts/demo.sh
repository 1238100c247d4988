#!/usr/bin/env bash
# The module's main job, shown: builds the native target (installing what a fresh
# machine lacks) and runs `orvane demo`, which makes a store in a fresh folder, writes
# a 64 MiB sample content through the module, reads it back and verifies it.
# Arguments go to `orvane demo` (a folder for the store, --size, --pieces).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvane_tool orvane -j "$(nproc)" >/dev/null
exec build/linux/bin/orvane demo "$@"
