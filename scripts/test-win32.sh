#!/usr/bin/env bash
# Builds the 32-bit Windows program (build/win32/tar.exe) and runs the end-to-end suite on it
# under wine, with one wineserver for the whole run. Needs scripts/install-win32-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# The same settings as the win32 test preset, so that ctest finds this server and prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/build/win32/wineprefix"

cmake --preset win32
cmake --build --preset win32

# The server needs its prefix directory; wineboot then fills the prefix, so that no test
# case pays for that or sees its messages.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine wineboot --init >/dev/null 2>&1
ctest --preset win32
