# Sourced by the benchmarks after they set ROOT (the checkout):
#   . "$ROOT/tools/bench_env.sh" [BUILD_DIR]
# BUILD is the build folder (default build/bench: x64, RelWithDebInfo,
# configured on first use), Wine's environment is ready to start, and
#   bench_build TARGET...   builds what the benchmark runs
#   bench_stop              stops Wine and the benchmark's server (SERVER_PID)
# for the benchmark's own cleanup.
BUILD=${1:-$ROOT/build/bench}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

bench_build() {  # targets...
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
    fi
    cmake --build "$BUILD" -j 2 --target "$@" >/dev/null
}

SERVER_PID=
bench_stop() {
    stop_wine
    if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; fi
}
