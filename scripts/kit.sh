#!/usr/bin/env bash
# Installs the host's kit of both targets into build/kit/<preset> and builds and runs
# the example host against each installed kit (the Windows one under Wine; on Linux
# also through pkg-config, and the Python example host through ctypes). Expects the presets to be built (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
work="$root/build/kit-check"
rm -rf "$work" && mkdir -p "$work"
head -c 3145829 /dev/urandom >"$work/local.bin"  # 3 MiB and a little: the last piece is short

for preset in linux windows-x86; do
  kit="$root/build/kit/$preset"
  rm -rf "$kit"
  cmake --install "build/$preset" --prefix "$kit" >/dev/null
  args=()
  [ "$preset" = windows-x86 ] && args=(--toolchain "$root/cmake/mingw-i686-posix.cmake")
  cmake -S examples -B "build/example/$preset" -G Ninja "${args[@]}" -DOrvane_DIR="$kit/lib/cmake/Orvane" \
    -DORVANE_WERROR=ON >/dev/null
  cmake --build "build/example/$preset" >/dev/null
  echo "kit $preset: $(cd "$kit" && find . -type f | sort | tr '\n' ' ')"
done

build/example/linux/store_file "$work/local.bin" "$work/linux-pieces"

# An interpreter as the host: Python through ctypes, with its settings in the folder
# that ORVANE_APPDATA names (nothing can go beside /usr/bin/python3).
python3 examples/store_file.py "$root/build/kit/linux/lib/liborvane.so" "$work/local.bin" "$work/python-store"

# pkg-config, as a plain Makefile host would use it.
PKG_CONFIG_PATH="$root/build/kit/linux/lib/pkgconfig" \
  sh -c 'cc examples/store_file.c $(pkg-config --cflags --libs orvane) -o "$0"' "$work/store_file_pc"
"$work/store_file_pc" "$work/local.bin" "$work/pc-pieces"

. scripts/wine-env.sh
trap wine_stop EXIT
wine_prepare
wine build/example/windows-x86/store_file.exe "$(winepath -w "$work/local.bin")" "$(winepath -w "$work/windows-pieces")"

# The definition file, as a toolchain without the import library would use it.
kit="$root/build/kit/windows-x86"
i686-w64-mingw32-dlltool -d "$kit/lib/Orvane.def" -l "$work/libfromdef.a"
i686-w64-mingw32-gcc -I"$kit/include" examples/store_file.c "$work/libfromdef.a" -static-libgcc -o "$work/store_file_def.exe"
cp "$kit/bin/Orvane.dll" "$work/"
wine "$work/store_file_def.exe" "$(winepath -w "$work/local.bin")" "$(winepath -w "$work/def-pieces")"
