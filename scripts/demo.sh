#!/usr/bin/env bash
# The module's main job: stores a content in piece files through the exports and reads
# it back. Builds the native target first (installing what a fresh machine lacks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target orvane_tool -j "$(nproc)"
folder="${1:-$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")}"
build/linux/bin/orvane demo "$folder" 8 262144
echo "piece files:"
ls -l "$folder/demo"
