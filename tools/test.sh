#!/usr/bin/env bash
# Builds and runs every test:
#   native     - the platform-free core under AddressSanitizer and
#                UndefinedBehaviorSanitizer, and short fuzz runs (clang);
#   win64      - the x64 MinGW build; its test programs run under Wine;
#   win32      - the x86 MinGW build under 32-bit Wine;
#   linktarget - the link-target service's tests (pytest, in service/);
#   package    - the release package with the test trees' throwaway key
#                (tools/package.sh --test-key, from the win64 and win32
#                trees) and its consumer test (tools/package_test/run.sh).
# With no arguments all five stages run. VEL_BUILD_DIR names the build
# folder (default: build); VEL_CTEST_ARGS is passed to ctest (e.g. "-R net");
# VEL_SUBSYSTEMS narrows what is built (e.g. "chf;lang", the frame always is);
# without it every subsystem is built, whatever an earlier narrowed run left
# in the build folder.
set -uo pipefail

# shellcheck source=tools/build_env.sh
. "$(dirname "$0")/build_env.sh"
read -r -a CTEST_EXTRA <<< "${VEL_CTEST_ARGS:-}"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(native win64 win32 linktarget package)

# The stages build against the dependency cache that tools/setup.sh fills:
# TinyXML's patched source, which every build compiles. Without it nothing
# can build.
DEPS=/opt/vel_rira-deps
TINYXML_SOURCE="$DEPS/src/tinyxml/tinyxmlparser.cpp"
for s in "${stages[@]}"; do
    case "$s" in
        native|win64|win32|package) needed=("$TINYXML_SOURCE") ;;
        linktarget) continue ;;
        service)
            echo "the stage of the link-target service's tests is called linktarget now" >&2
            exit 2 ;;
        *) echo "unknown stage: $s (native, win64, win32, linktarget, package)" >&2; exit 2 ;;
    esac
    for f in "${needed[@]}"; do
        if [ ! -f "$f" ]; then
            echo "missing $f: the dependency cache is not there or incomplete;" \
                 "run tools/setup.sh (as root) first" >&2
            exit 2
        fi
    done
done

total_passed=0
total_failed=0
status=0

say() { printf '\n==== %s\n' "$*"; }

# Runs ctest in the given build folder and adds its counts to the totals.
run_ctest() {
    local dir=$1 label=$2 out
    out=$(mktemp)
    ( cd "$dir" && ctest --output-on-failure --timeout 600 -j"$JOBS" "${CTEST_EXTRA[@]}" ) 2>&1 | tee "$out"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -n 1)
    if [ -n "$line" ]; then
        local failed all
        failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<< "$line")
        all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<< "$line")
        total_passed=$((total_passed + all - failed))
        total_failed=$((total_failed + failed))
        echo "[$label] $((all - failed)) passed, $failed failed"
    elif [ "$rc" != 0 ]; then
        total_failed=$((total_failed + 1))
    fi
    rm -f "$out"
    [ "$rc" = 0 ] || status=1
}

configure_and_build() {  # dir cmake-args...
    local dir=$1; shift
    mkdir -p "$dir"
    # The subsystem list is always passed: the CMake cache keeps the value of
    # the last run, which may have been narrowed. The trees share one
    # throwaway update signing key, so that a package made from the win64
    # and win32 trees (tools/package.sh --test-key, which configures them
    # the same way) checks installers against one key.
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
          "-DVEL_SUBSYSTEMS=$SUBSYSTEMS" "-DVEL_UPDATE_THROWAWAY_KEY_DIR=$BUILD/update_signing" \
          > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$JOBS" || return 1
}

stage_native() {
    local dir="$BUILD/native"
    say "native build (ASan + UBSan)"
    if ! configure_and_build "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
        echo "native build failed"; status=1; total_failed=$((total_failed + 1)); return
    fi
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        run_ctest "$dir" native
}

# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"
trap stop_wine EXIT

stage_windows() {  # win64 | win32
    local stage=$1 triple arch
    if [ "$stage" = win64 ]; then triple=x86_64-w64-mingw32; arch=win64; else triple=i686-w64-mingw32; arch=win32; fi
    local dir="$BUILD/$stage"
    say "Windows build $stage ($triple), tests under Wine"
    if ! configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$triple.cmake"; then
        echo "$stage build failed"; status=1; total_failed=$((total_failed + 1)); return
    fi
    start_wine "$dir/wineprefix" "$arch"
    run_ctest "$dir" "$stage"
    stop_wine
}

# Runs the service's pytest suite and adds its counts to the totals (an
# error while collecting or in a fixture counts as a failure).
stage_linktarget() {
    say "link-target service (pytest)"
    local out
    out=$(mktemp)
    ( cd "$ROOT/service" && /usr/bin/python3 -m pytest -q -p no:cacheprovider tests ) 2>&1 | tee "$out"
    local rc=${PIPESTATUS[0]}
    local summary passed failed errors
    summary=$(grep -E '[0-9]+ (passed|failed|errors?).* in [0-9.]+s' "$out" | tail -n 1)
    passed=$(grep -oE '[0-9]+ passed' <<< "$summary" | grep -oE '[0-9]+' || echo 0)
    failed=$(grep -oE '[0-9]+ failed' <<< "$summary" | grep -oE '[0-9]+' || echo 0)
    errors=$(grep -oE '[0-9]+ errors?' <<< "$summary" | grep -oE '[0-9]+' || echo 0)
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed + errors))
    if [ "$rc" != 0 ] && [ $((failed + errors)) = 0 ]; then
        total_failed=$((total_failed + 1))
    fi
    echo "[linktarget] $passed passed, $((failed + errors)) failed"
    rm -f "$out"
    [ "$rc" = 0 ] || status=1
}

# Builds the test package from the win64 and win32 trees (only what it
# holds, when those stages have not run) and runs its consumer test.
stage_package() {
    say "release package (test key) and its consumer test"
    if [ "$SUBSYSTEMS" != "$ALL_SUBSYSTEMS" ]; then
        # A package holds every subsystem; building them all here would undo
        # the narrowing of the test trees.
        echo "[package] skipped: VEL_SUBSYSTEMS narrows the build"
        return
    fi
    local out zip
    out=$(mktemp)
    VEL_BUILD_DIR="$BUILD" VEL_JOBS="$JOBS" "$ROOT/tools/package.sh" --test-key 2>&1 | tee "$out"
    if [ "${PIPESTATUS[0]}" != 0 ]; then
        echo "[package] the package could not be made"
        rm -f "$out"; status=1; total_failed=$((total_failed + 1)); return
    fi
    zip=$(sed -n -E 's/^\[package\] (\/.*\.zip)$/\1/p' "$out" | tail -n 1)
    "$ROOT/tools/package_test/run.sh" "$zip" "$BUILD/package_test" 2>&1 | tee "$out"
    local rc=${PIPESTATUS[0]}
    local line passed failed
    line=$(grep -E '^package consumer: [0-9]+ passed, [0-9]+ failed$' "$out" | tail -n 1)
    passed=$(sed -E 's/.* ([0-9]+) passed.*/\1/' <<< "${line:-x 0 passed}")
    failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<< "${line:-x 0 failed}")
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    if [ "$rc" != 0 ] && [ "$failed" = 0 ]; then
        total_failed=$((total_failed + 1))
    fi
    echo "[package] $passed passed, $failed failed"
    rm -f "$out"
    [ "$rc" = 0 ] || status=1
}

for s in "${stages[@]}"; do
    case "$s" in
        native) stage_native ;;
        win64|win32) stage_windows "$s" ;;
        linktarget) stage_linktarget ;;
        package) stage_package ;;
        *) echo "unknown stage: $s (native, win64, win32, linktarget, package)" >&2; exit 2 ;;
    esac
done

echo
echo "total: $total_passed passed, $total_failed failed"
exit $status
