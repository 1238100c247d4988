# Sourced: a private Wine prefix for this checkout, made once before any test runs.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$root/build/wine-home"
export XDG_RUNTIME_DIR="$root/build/wine-xdg"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

wine_prepare() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 </dev/null || true
    wineserver -w  # the prefix is written out when wineboot's server ends
  fi
  # Keep one server and Wine's services up for the whole run, started here with their
  # output closed: started by the first test instead, they would hold ctest's pipe open.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
