#!/usr/bin/env bash
# Builds the fuzz targets (Clang with libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for a bounded time on a scratch copy of its seed corpus
# in fuzz/corpus/<target>, as many at once as there are cores; fails when any target
# finds a crash, a leak or a hang. ORVANE_FUZZ_SECONDS sets the time per target
# (default 60). Inputs that fail are kept in build/linux-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

seconds="${ORVANE_FUZZ_SECONDS:-60}"
jobs=$(nproc)
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$jobs"

# Scratch space for the corpora, the logs and the targets' own files (TMPDIR of each
# run), in memory where possible: the loader's target writes a file per input.
base="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work="$(mktemp -d "$base/orvane-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$PWD/build/linux-fuzz/findings"
mkdir -p "$findings"
export UBSAN_OPTIONS=print_stacktrace=1

# Runs one target; its log is $work/<target>.log, and $work/<target>.failed marks a failure.
fuzz_one() {
  local target="$1" binary="build/linux-fuzz/bin/$1"
  if [ ! -x "$binary" ]; then
    echo "$target: seed corpus without a fuzz target" >"$work/$target.log"
    touch "$work/$target.failed"
    return
  fi
  mkdir -p "$work/$target"
  cp "fuzz/corpus/$target/"* "$work/$target/"
  TMPDIR="$work" "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$work/$target" >"$work/$target.log" 2>&1 ||
    touch "$work/$target.failed"
}

targets=()
for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
echo "fuzzing ${targets[*]} for $seconds s each, $jobs at once"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  if [ -e "$work/$target.failed" ]; then
    tail -n 60 "$work/$target.log" >&2
    echo "$target: failed; any failing input is kept in $findings" >&2
    failed+=("$target")
  else
    echo "$target: $(grep -E '^Done' "$work/$target.log" || echo done)"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
