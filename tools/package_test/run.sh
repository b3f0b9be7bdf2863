#!/usr/bin/env bash
# The release package's consumer test. Unpacks the zip and, for x64 and x86:
#  - configures tools/package_test with find_package(vel_rira VERSION)
#    through a MinGW-w64 toolchain, builds it and runs it under Wine against
#    a loopback server (consumer.c says what it checks);
#  - compiles msvc_probe.cc for the MSVC ABI (clang), links it with
#    lld-link through the package's vel_rira.lib and runs it under Wine.
# Also checks that a request for another major version is refused.
#
#   tools/package_test/run.sh ZIP WORK
#
# Prints one "ok"/"FAIL" line per check, then
# "package consumer: N passed, M failed"; exits non-zero on a failure.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
HERE="$ROOT/tools/package_test"
ZIP=${1:?usage: run.sh ZIP WORK}
WORK=${2:?usage: run.sh ZIP WORK}
case "$ZIP" in /*) ;; *) ZIP="$PWD/$ZIP" ;; esac
case "$WORK" in /*) ;; *) WORK="$PWD/$WORK" ;; esac

passed=0
failed=0
ok() { echo "ok - $*"; passed=$((passed + 1)); }
not_ok() { echo "FAIL - $*"; failed=$((failed + 1)); }
finish() {
    echo "package consumer: $passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit $?
}

VERSION=$(cmake -P "$ROOT/cmake/vel_version.cmake")

# A fresh unpacking each run; the Wine prefix is kept between runs.
rm -rf "$WORK/unpacked" "$WORK/x64" "$WORK/x86" "$WORK/msvc" "$WORK/refused"
mkdir -p "$WORK/unpacked"
if ! unzip -q "$ZIP" -d "$WORK/unpacked"; then
    not_ok "unzip $ZIP"
    finish
fi
PREFIX=$(find "$WORK/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
if [ -n "$PREFIX" ] && [ -f "$PREFIX/lib/cmake/vel_rira/vel_rira-config.cmake" ]; then
    ok "the zip holds one folder with the CMake package configuration"
else
    not_ok "no lib/cmake/vel_rira/vel_rira-config.cmake in the zip's folder"
    finish
fi

# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

# A loopback server with an empty folder: every address is missing (404).
mkdir -p "$WORK/empty"
PORT_FILE="$WORK/server.port"
rm -f "$PORT_FILE"
python3 - "$WORK/empty" "$PORT_FILE" <<'PY' &
import functools, http.server, os, sys
folder, port_file = sys.argv[1], sys.argv[2]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
PY
SERVER_PID=$!
cleanup() {
    stop_wine
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 100); do
    [ -s "$PORT_FILE" ] && break
    sleep 0.1
done
if [ ! -s "$PORT_FILE" ]; then
    not_ok "the loopback server did not start"
    finish
fi
MISSING_URL="http://127.0.0.1:$(cat "$PORT_FILE")/missing/installer.exe"

# One 64-bit prefix runs the x64 and the x86 programs.
start_wine "$WORK/wineprefix" win64

run_wine() {  # label program args...
    local label=$1; shift
    local out rc
    out=$(cd "$(dirname "$1")" && timeout 120 wine "$@" 2>&1)
    rc=$?
    [ -z "$out" ] || printf '%s\n' "$out" | sed "s/^/  [$label] /"
    return $rc
}

for arch in x64 x86; do
    if [ "$arch" = x64 ]; then triple=x86_64; machine=i386:x86-64; target=x86_64-pc-windows-msvc
    else triple=i686; machine=i386; target=i686-pc-windows-msvc; fi
    dir="$WORK/$arch"

    # MinGW, through CMake.
    if cmake -S "$HERE" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_TOOLCHAIN_FILE="$HERE/toolchain-$triple.cmake" \
             "-DCMAKE_PREFIX_PATH=$PREFIX" "-DVEL_WANTED_VERSION=$VERSION" > "$dir.configure.log" 2>&1 &&
       cmake --build "$dir" > "$dir.build.log" 2>&1; then
        ok "$arch: find_package(vel_rira $VERSION), build and link with MinGW"
        # Each of the consumer's own checks counts; an exit without them
        # (a crash, a missing DLL) counts as one failure.
        run_wine "$arch" "$dir/consumer.exe" "$MISSING_URL" > "$dir.run.log"
        rc=$?
        cat "$dir.run.log"
        inner_ok=$(grep -c "^  \[$arch\] ok - " "$dir.run.log")
        inner_failed=$(grep -c "^  \[$arch\] FAIL - " "$dir.run.log")
        passed=$((passed + inner_ok))
        failed=$((failed + inner_failed))
        if [ "$rc" != 0 ] && [ "$inner_failed" = 0 ]; then
            not_ok "$arch: the consumer ended with exit code $rc"
        elif [ "$inner_ok" = 0 ]; then
            not_ok "$arch: the consumer made no checks"
        fi
    else
        cat "$dir.configure.log" "$dir.build.log" 2>/dev/null | tail -n 30
        not_ok "$arch: find_package(vel_rira $VERSION), build and link with MinGW"
    fi

    # MSVC ABI through vel_rira.lib: clang compiles, lld-link links. The
    # system DLLs' import libraries come from one-line definitions.
    m="$WORK/msvc/$arch"
    mkdir -p "$m/stub"
    : > "$m/stub/wchar.h"  # the header's only include; wchar_t is built into C++
    if [ "$arch" = x64 ]; then
        printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess\n' > "$m/kernel32.def"
        printf 'LIBRARY ole32.dll\nEXPORTS\nCoTaskMemFree\n' > "$m/ole32.def"
        kill=()
    else
        printf 'LIBRARY kernel32.dll\nEXPORTS\nExitProcess@4\n' > "$m/kernel32.def"
        printf 'LIBRARY ole32.dll\nEXPORTS\nCoTaskMemFree@4\n' > "$m/ole32.def"
        kill=(-k)
    fi
    if llvm-dlltool -m "$machine" -d "$m/kernel32.def" -l "$m/kernel32.lib" "${kill[@]}" &&
       llvm-dlltool -m "$machine" -d "$m/ole32.def" -l "$m/ole32.lib" "${kill[@]}" &&
       clang --target="$target" -c -O1 -fno-exceptions -fno-rtti -fno-stack-protector -nostdlibinc \
             -isystem "$m/stub" -I "$PREFIX/include" "$HERE/msvc_probe.cc" -o "$m/msvc_probe.obj" &&
       lld-link -nologo -entry:probe_main -subsystem:console -nodefaultlib -safeseh:no \
             -out:"$m/msvc_probe.exe" "$m/msvc_probe.obj" "$PREFIX/$arch/lib/vel_rira.lib" \
             "$m/kernel32.lib" "$m/ole32.lib" > "$m.link.log" 2>&1; then
        ok "$arch: compile for the MSVC ABI and link with lld-link through vel_rira.lib"
        cp "$PREFIX/$arch/bin/vel_rira.dll" "$m/"
        if run_wine "$arch msvc" "$m/msvc_probe.exe"; then
            ok "$arch: the MSVC-linked probe's calls under Wine"
        else
            not_ok "$arch: the MSVC-linked probe's calls under Wine (exit code $?: the number of the failed check)"
        fi
    else
        cat "$m.link.log" 2>/dev/null
        not_ok "$arch: compile for the MSVC ABI and link with lld-link through vel_rira.lib"
    fi
done

# The version file refuses another major version.
major=${VERSION%%.*}
if cmake -S "$HERE" -B "$WORK/refused" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$HERE/toolchain-x86_64.cmake" \
         "-DCMAKE_PREFIX_PATH=$PREFIX" "-DVEL_WANTED_VERSION=$((major + 1)).0" > "$WORK/refused.log" 2>&1; then
    not_ok "find_package(vel_rira $((major + 1)).0) was met by $VERSION"
elif grep -q "vel_rira-config.cmake, version: $VERSION" "$WORK/refused.log"; then
    ok "find_package(vel_rira $((major + 1)).0) is refused by the version file ($VERSION)"
else
    tail -n 20 "$WORK/refused.log"
    not_ok "find_package(vel_rira $((major + 1)).0) failed for another reason than the version"
fi

finish
