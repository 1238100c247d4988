#!/usr/bin/env bash
# The full reliability sweeps (docs/reliability.md): every OS-layer call index of the
# workload failing with each kind of fault and every allocation failing, under each
# setting combination; 200 kills of a writing child; the crafted descriptions; 60 s of
# 32 threads on 64 contents and 10,000 contents through the idle list. Natively with the
# address and undefined-behaviour sanitizers (leaks included) and with the thread
# sanitizer, then under Wine, then each fuzz target for ORVANE_FUZZ_SECONDS
# (default 600). Figures go to build/sweep/*.log (one per preset). Every process it
# starts is stopped.
#   scripts/sweep.sh [asan|tsan|wine|fuzz]...   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(asan tsan wine fuzz)
logs=build/sweep
mkdir -p "$logs"
export ORVANE_SWEEP=full

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The ctest entries of the sweeps (one per part), side by side, with all their output.
sweeps() {
  local preset="$1" parallel="$2" which="${3:-^(reliability_|crash$)}"
  ctest --test-dir "build/$preset" -R "$which" -j "$parallel" -V --timeout 7200 \
    >"$logs/$preset.log" 2>&1 || { grep -E 'Failure|FAILED' -A3 "$logs/$preset.log" | head -60; return 1; }
}

status=0
for part in "${parts[@]}"; do
  case "$part" in
    asan)
      build linux-asan
      sweeps linux-asan "$jobs" || status=1
      ;;
    tsan)
      build linux-tsan
      # The load in full; under this sanitizer the sweeps add little to what asan finds.
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" sweeps linux-tsan "$jobs" '^reliability_load$' || status=1
      ;;
    wine)
      . scripts/wine-env.sh
      trap wine_stop EXIT
      wine_prepare
      build windows-x86
      sweeps windows-x86 2 || status=1
      wine_stop
      trap - EXIT
      ;;
    fuzz)
      ORVANE_FUZZ_SECONDS="${ORVANE_FUZZ_SECONDS:-600}" scripts/fuzz.sh >"$logs/fuzz.log" 2>&1 || status=1
      grep -E '^fuzz_|fuzzing' "$logs/fuzz.log" || true
      ;;
    *)
      echo "unknown part: $part (asan, tsan, wine or fuzz)" >&2
      exit 2
      ;;
  esac
done
grep -h '\[ figures \]' "$logs"/*.log | sed 's/^[0-9]*: //' || true
exit $status
