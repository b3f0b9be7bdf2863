#!/usr/bin/env bash
# The soak: vel_soak, one host process under Wine, runs downloads (complete,
# cut short, aborted), news checks (new, none, invalid) and update checks
# that install nothing (offered, declined, none, invalid) against a loopback
# server for MINUTES (default 20) on each architecture, one after the other,
# and prints every SAMPLE rounds its handle count, GDI and USER objects and
# private bytes. After the warm-up each figure must stay within its band
# (tools/soak/soak_host.cc says which and why); the script fails otherwise,
# or when a case ends with a wrong result.
#
#   tools/soak.sh [MINUTES] [win64|win32...]      (default: 20 win64 win32)
#
#   VEL_SOAK_SAMPLE   rounds between two samples (default 2000)
#   VEL_SOAK_WARMUP   rounds before the reference sample (default 2000)
# VEL_BUILD_DIR and VEL_JOBS as for tools/test.sh; the trees are theirs
# (build/win64, build/win32), configured the same way, and only what the
# soak needs is built. The runs' folders are <tree>/soak/.
set -uo pipefail
# shellcheck source=tools/build_env.sh
. "$(dirname "$0")/build_env.sh"

MINUTES=${1:-20}
if ! [[ "$MINUTES" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "usage: tools/soak.sh [MINUTES] [win64|win32...]" >&2
    exit 2
fi
[ $# -gt 0 ] && shift
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(win64 win32)
SAMPLE=${VEL_SOAK_SAMPLE:-2000}
WARMUP=${VEL_SOAK_WARMUP:-2000}

# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"
trap stop_wine EXIT

status=0
for arch in "${arches[@]}"; do
    case "$arch" in
        win64) triple=x86_64-w64-mingw32 ;;
        win32) triple=i686-w64-mingw32 ;;
        *) echo "unknown architecture: $arch (win64, win32)" >&2; exit 2 ;;
    esac
    dir="$BUILD/$arch"
    printf '\n==== soak %s, %s minutes\n' "$arch" "$MINUTES"
    mkdir -p "$dir"
    # As tools/test.sh configures the tree, with every subsystem.
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$triple.cmake" \
            "-DVEL_SUBSYSTEMS=$ALL_SUBSYSTEMS" "-DVEL_UPDATE_THROWAWAY_KEY_DIR=$BUILD/update_signing" \
            > "$dir.configure.log" 2>&1 ||
       ! cmake --build "$dir" -j "$JOBS" --target vel_soak > "$dir.soak-build.log" 2>&1; then
        tail -n 30 "$dir.configure.log" "$dir.soak-build.log" 2>/dev/null
        echo "[$arch] the build failed"
        status=1
        continue
    fi
    # A prefix of its own, so that a test run in the same tree is not disturbed.
    start_wine "$dir/soak-wineprefix" "$arch"
    "$ROOT/tools/soak/soak_run.sh" "$dir/soak" "$dir/bin" --minutes "$MINUTES" \
        --sample "$SAMPLE" --warmup "$WARMUP" 2>&1 | tee "$dir/soak.log"
    rc=${PIPESTATUS[0]}
    stop_wine
    if [ "$rc" = 0 ]; then echo "[$arch] soak passed"; else echo "[$arch] soak FAILED"; status=1; fi
done
exit $status
