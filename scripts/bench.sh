#!/usr/bin/env bash
# Builds the release preset and prints the benchmark's table (Markdown). Arguments go to
# the program: --tiny (a smoke run of small sizes), --runs N (3), --each (every run's
# figures to stderr), --only TEXT (rows whose name contains TEXT; rows of one name with
# different settings also match on "name | settings").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j"${ORVANE_BUILD_JOBS:-8}" >/dev/null
exec build/linux-release/bin/orvane_bench "$@"
