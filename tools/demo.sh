#!/usr/bin/env bash
# The main job: builds vel_rira.dll (x64) and drives it from the small host
# application under Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/demo"
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"
trap stop_wine EXIT

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
fi
cmake --build "$BUILD" -j 2 --target vel_rira vel_host >/dev/null

start_wine "$BUILD/wineprefix" win64
cd "$BUILD/bin"
echo "== vel_host: load the library and start it"
wine vel_host.exe
echo "== vel_host: language codes of a few Windows locales"
wine vel_host.exe lang 0x0409 0x0407 0x0c07 0x040c
