#!/usr/bin/env bash
# Checks the format of every C++ source, builds both targets (Linux; Linux with address
# and undefined-behaviour sanitizers, and with the thread sanitizer; 32-bit Windows)
# and runs every test; the Windows tests run under a private Wine prefix that is
# stopped at the end. Every preset runs even when an earlier one fails; each one's log
# goes to build/test-logs/<preset>.log, one line per preset and a total are printed,
# and the exit code is non-zero when any test failed or any preset did not build.
# Warnings fail these builds (ORVANE_WERROR).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
total_passed=0
total_failed=0
bad_presets=0

# ctest's own tally: "97% tests passed, 1 tests failed out of 40".
tally() {
  local log=$1 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo ""
    return
  fi
  local failed out_of
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  out_of=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  echo "$((out_of - failed)) $failed"
}

run_preset() {
  local preset=$1 ctest_jobs=$2 log="$logs/$1.log" step=""
  : >"$log"
  if ! cmake --preset "$preset" -DORVANE_WERROR=ON >>"$log" 2>&1; then
    step="configure"
  elif ! cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
    step="build"
  else
    ctest --preset "$preset" -j "$ctest_jobs" >>"$log" 2>&1
  fi
  local counts
  counts=$(tally "$log")
  if [ -n "$step" ] || [ -z "$counts" ]; then
    bad_presets=$((bad_presets + 1))
    printf '%-12s %s failed, no tests ran (see %s)\n' "$preset" "${step:-ctest}" "$log"
    return
  fi
  local passed failed
  read -r passed failed <<<"$counts"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [ "$failed" -eq 0 ]; then
    printf '%-12s %d passed, 0 failed\n' "$preset" "$passed"
  else
    printf '%-12s %d passed, %d failed: %s (see %s)\n' "$preset" "$passed" "$failed" \
      "$(grep -E '^[[:space:]]*[0-9]+ - ' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/' | paste -sd, -)" \
      "$log"
  fi
}

# The tree's format (.clang-format): every C++ source as clang-format writes it. A file
# that is not counts as a failed test; the log names it and the rule it breaks.
format_log="$logs/format.log"
format_files=$(find src tests tools bench fuzz include kit examples \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
if xargs clang-format --dry-run --Werror <<<"$format_files" >"$format_log" 2>&1; then
  total_passed=$((total_passed + 1))
  printf '%-12s %d files as .clang-format writes them\n' format "$(wc -l <<<"$format_files")"
else
  total_failed=$((total_failed + 1))
  printf '%-12s not kept by: %s (see %s)\n' format \
    "$(grep -oE '^[^:]+\.(cpp|h):' "$format_log" | sort -u | tr -d : | paste -sd, -)" "$format_log"
fi

for preset in linux linux-asan linux-tsan; do
  run_preset "$preset" "$jobs"
done

. scripts/wine-env.sh
trap wine_stop EXIT
wine_prepare
run_preset windows-x86 2

summary="$total_passed passed, $total_failed failed"
[ "$bad_presets" -gt 0 ] && summary+=", $bad_presets presets ran no tests"
echo "$summary"
[ "$total_failed" -eq 0 ] && [ "$bad_presets" -eq 0 ]
