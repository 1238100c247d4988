#!/usr/bin/env bash
# The full reliability sweeps (docs/reliability.md): every OS-layer call index of the
# workload failing with each kind of fault and every allocation failing, under each
# setting combination; 200 kills of a writing child; the crafted descriptions; 60 s of
# 32 threads on 64 contents and 10,000 contents through the idle list. Natively with the
# address and undefined-behaviour sanitizers (leaks included) and the thread sanitizer,
# then the OS-layer sweeps under Wine, then each fuzz target for ORVANE_FUZZ_SECONDS
# (default 600). Figures go to build/sweep/*.log. Every process it starts is stopped.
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
  cmake --build --preset "$1" -j "$jobs" --target "${@:2}"
}

for part in "${parts[@]}"; do
  case "$part" in
    asan)
      build linux-asan test_reliability test_crash
      build/linux-asan/bin/test_reliability 2>&1 | tee "$logs/asan.log"
      build/linux-asan/bin/test_crash 2>&1 | tee "$logs/crash.log"
      ;;
    tsan)
      build linux-tsan test_reliability
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build/linux-tsan/bin/test_reliability --gtest_filter='Load*' 2>&1 | tee "$logs/tsan.log"
      ;;
    wine)
      . scripts/wine-env.sh
      trap wine_stop EXIT
      wine_prepare
      build windows-x86 test_reliability
      wine build/windows-x86/bin/test_reliability.exe --gtest_filter='Reliability/*:Hostile*' 2>&1 |
        tr -d '\r' | tee "$logs/wine.log"
      wine_stop
      trap - EXIT
      ;;
    fuzz)
      ORVANE_FUZZ_SECONDS="${ORVANE_FUZZ_SECONDS:-600}" scripts/fuzz.sh 2>&1 | tee "$logs/fuzz.log"
      ;;
    *)
      echo "unknown part: $part (asan, tsan, wine or fuzz)" >&2
      exit 2
      ;;
  esac
done
grep -h '\[ figures \]' "$logs"/*.log || true
