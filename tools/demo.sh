#!/usr/bin/env bash
# The main job, end to end: builds vel_rira.dll (x64), its language packs, the
# update mediator, the sample installer and the demo application into
# build/demo; starts the link-target service with its sample content on
# loopback (the sample installer signed with this build's throwaway key, which
# the library carries); puts the demo beside the library, its packs and a
# vel_rira.ini that points at the service; then
#  - on a desktop (a display with a window manager, or VEL_DEMO_INTERACTIVE=1)
#    opens the demo's window for the user;
#  - otherwise (CI, a machine with only Xvfb, or VEL_DEMO_INTERACTIVE=0) runs
#    the scripted tour on a display of its own: news check, message window,
#    channel configuration, update check, update dialog, installation with
#    the installer's exit code, and a download, with a screenshot of each
#    window in build/demo/demo-output and a summary of what each step
#    returned. A failed step ends it with a message and exit status 1.
# tools/host_demo.sh shows the library from the host program instead.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/demo"
OUT="$BUILD/demo-output"
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"
trap stop_wine EXIT

# A desktop is a display that a window manager runs on; an Xvfb of a CI job
# has none.
interactive=${VEL_DEMO_INTERACTIVE:-}
if [ -z "$interactive" ]; then
    interactive=0
    if [ -n "${DISPLAY:-}" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        interactive=1
    fi
fi

echo "== building vel_rira.dll, the demo application and what it needs (x64, build/demo)"
# The demo's library takes only answers signed with its build folder's
# answer key, which the service is given.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_REQUIRE_SIGNED_ANSWERS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
if ! cmake --build "$BUILD" -j "${VEL_JOBS:-2}" --target vel_rira vel_lang_packs vel_test_installer \
        vel_updateMediator vinet-demo demo-press > "$BUILD/demo-build.log" 2>&1; then
    tail -n 30 "$BUILD/demo-build.log"
    echo "build failed (whole log: $BUILD/demo-build.log)" >&2
    exit 1
fi
mkdir -p "$OUT"

if [ "$interactive" = 1 ]; then
    [ -n "${DISPLAY:-}" ] || { echo "VEL_DEMO_INTERACTIVE=1 needs a display (DISPLAY)" >&2; exit 1; }
    start_wine_on_display "$BUILD/wineprefix" win64
    bash "$ROOT/tools/vinet_demo.sh" "$BUILD/bin" "$OUT" --interactive
else
    start_wine "$BUILD/wineprefix" win64
    bash "$ROOT/tools/vinet_demo.sh" "$BUILD/bin" "$OUT"
    echo "screenshots and logs: $OUT"
fi
