#!/usr/bin/env bash
# Installs what building and testing need, on a fresh Debian machine; quick when all is there.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -d /usr/src/googletest ] || need+=(googletest)
# The tool's argument parser and JSON output (header-only, also used by the cross build).
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# The tool's piece checksums (XXH3-128; header-only, so the cross build uses it too).
[ -f /usr/include/xxhash.h ] || need+=(libxxhash-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
# The Python example host (examples/store_file.py, run by scripts/kit.sh).
command -v python3 >/dev/null || need+=(python3)
# The benchmark's baseline for description parsing; the module never uses it.
[ -f /usr/include/pugixml.hpp ] || need+=(libpugixml-dev)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
command -v wine >/dev/null || need+=(wine)
# The fuzz targets: Clang and its libFuzzer and sanitizer runtimes (libclang-rt-dev
# follows the distribution's default Clang). ThreadSanitizer comes with g++.
command -v clang++ >/dev/null || need+=(clang)
# The format check of scripts/test.sh.
command -v clang-format >/dev/null || need+=(clang-format)
if ! command -v clang++ >/dev/null || [ ! -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-$(uname -m).a" ]; then
  need+=(libclang-rt-dev)
fi
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)

if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
