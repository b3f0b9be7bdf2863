#!/usr/bin/env bash
# Builds the release package, dist/vel_rira-VERSION-windows.zip: for x64 and
# x86 the stripped DLL, its import libraries for MinGW (.a) and for
# MSVC-style linkers (.lib), the update mediator, vel_langpack and
# htmlpreview; once the header, the language packs, the publisher's tools
# for Linux, a CMake package configuration, the README and the notices of
# the third-party code linked in.
#
#   tools/package.sh [--key FILE --answer-key FILE | --test-key]
#
# A package checks installers against the vendor's public key, fixed when
# the DLLs are built: --key FILE or VEL_UPDATE_PUBLIC_KEY_FILE names the
# file with its text (as vel_keytool prints it; up to four keys, one per
# line, while a key is rotated). A release takes only answers signed by
# the service's answer key: --answer-key FILE or VEL_ANSWER_PUBLIC_KEY_FILE
# names its file in the same form. Then the DLLs are built in release
# trees of their own under build/package-release/ (VEL_RELEASE=ON,
# VEL_REQUIRE_SIGNED_ANSWERS=ON).
# --test-key packs the test trees of tools/test.sh (build/win64,
# build/win32) instead, whose throwaway key nobody outside this checkout
# holds: the zip is named ...-windows-test-key.zip and its README says so.
# Such a package is for trying the library and for the consumer test, never
# for shipping.
#
# VEL_BUILD_DIR (default build) and VEL_JOBS (default 2) as for
# tools/test.sh; VEL_DIST_DIR (default dist) is where the zip goes.
set -euo pipefail

# shellcheck source=tools/build_env.sh
. "$(dirname "$0")/build_env.sh"
DIST=${VEL_DIST_DIR:-$ROOT/dist}
case "$DIST" in /*) ;; *) DIST="$ROOT/$DIST" ;; esac

log() { printf '[package] %s\n' "$*"; }
fail() { printf 'package.sh: %s\n' "$*" >&2; exit 1; }

usage() {
    sed -n '/^#   tools/,/^#   tools/p' "$0" | sed 's/^# *//' >&2
    exit 2
}

key_file=${VEL_UPDATE_PUBLIC_KEY_FILE:-}
answer_key_file=${VEL_ANSWER_PUBLIC_KEY_FILE:-}
test_key=0
while [ $# -gt 0 ]; do
    case "$1" in
        --key) [ $# -ge 2 ] || usage; key_file=$2; shift 2 ;;
        --key=*) key_file=${1#--key=}; shift ;;
        --answer-key) [ $# -ge 2 ] || usage; answer_key_file=$2; shift 2 ;;
        --answer-key=*) answer_key_file=${1#--answer-key=}; shift ;;
        --test-key) test_key=1; shift ;;
        -h|--help) usage ;;
        *) echo "unknown argument: $1" >&2; usage ;;
    esac
done

if [ "$test_key" = 1 ] && [ -n "$key_file" ]; then
    fail "--test-key and a vendor key (--key or VEL_UPDATE_PUBLIC_KEY_FILE) exclude each other"
fi
if [ "$test_key" = 0 ]; then
    if [ -z "$key_file" ]; then
        fail "a release package needs the vendor's update signing public key: give its file with" \
             "--key FILE or VEL_UPDATE_PUBLIC_KEY_FILE (vel_keytool public PRIVATE.pem prints the text)," \
             "or pass --test-key for a package with the test builds' throwaway key"
    fi
    if [ -z "$answer_key_file" ]; then
        fail "a release package needs the service's answer signing public key: give its file with" \
             "--answer-key FILE or VEL_ANSWER_PUBLIC_KEY_FILE (vel_keytool public ANSWER.pem prints the text)"
    fi
    case "$key_file" in /*) ;; *) key_file="$PWD/$key_file" ;; esac
    [ -f "$key_file" ] || fail "no such key file: $key_file"
    case "$answer_key_file" in /*) ;; *) answer_key_file="$PWD/$answer_key_file" ;; esac
    [ -f "$answer_key_file" ] || fail "no such key file: $answer_key_file"
fi

for tool in zip llvm-dlltool x86_64-w64-mingw32-dlltool i686-w64-mingw32-dlltool \
            x86_64-w64-mingw32-strip i686-w64-mingw32-strip i686-w64-mingw32-nm strip; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run tools/setup.sh (as root)"
done

VERSION=$(cmake -P "$ROOT/cmake/vel_version.cmake")
[ -n "$VERSION" ] || fail "no version read from res/vel_rira.rc"

# What a package needs of a Windows tree (the static twin of the DLL gives
# the x86 argument sizes); the tests are not built here.
WIN_TARGETS=(vel_rira vel_rira_static vel_updateMediator vel_langpack htmlpreview vel_lang_packs)
NATIVE_TARGETS=(vel_keytool vel_sign vel_langpack)

configure_and_build() {  # dir targets-var cmake-args...
    local dir=$1 targets=$2; shift 2
    local -n list=$targets
    mkdir -p "$dir"
    # Every subsystem goes into a package.
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" "-DVEL_SUBSYSTEMS=$ALL_SUBSYSTEMS" \
        > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; fail "configuring $dir failed"; }
    log "building ${list[*]} in ${dir#"$ROOT"/}"
    cmake --build "$dir" -j "$JOBS" --target "${list[@]}" > "$dir.package-build.log" 2>&1 \
        || { tail -n 40 "$dir.package-build.log" >&2; fail "building in $dir failed"; }
}

# The throwaway key of the test trees: one pair for both architectures.
SHARED_KEY_DIR="$BUILD/update_signing"

if [ "$test_key" = 1 ]; then
    # The trees of tools/test.sh, configured with the same arguments, so
    # that a package after a test run builds nothing again.
    WIN64_DIR="$BUILD/win64"
    WIN32_DIR="$BUILD/win32"
    win_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DVEL_UPDATE_THROWAWAY_KEY_DIR=$SHARED_KEY_DIR")
    NAME="vel_rira-$VERSION-windows-test-key"
else
    WIN64_DIR="$BUILD/package-release/win64"
    WIN32_DIR="$BUILD/package-release/win32"
    win_args=(-DCMAKE_BUILD_TYPE=Release -DVEL_RELEASE=ON "-DVEL_UPDATE_PUBLIC_KEY_FILE=$key_file"
              -DVEL_UPDATE_PUBLIC_KEY= -DVEL_REQUIRE_SIGNED_ANSWERS=ON
              "-DVEL_ANSWER_PUBLIC_KEY_FILE=$answer_key_file" -DVEL_ANSWER_PUBLIC_KEY=)
    NAME="vel_rira-$VERSION-windows"
fi
NATIVE_DIR="$BUILD/package-release/native"

configure_and_build "$WIN64_DIR" WIN_TARGETS "${win_args[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake"
configure_and_build "$WIN32_DIR" WIN_TARGETS "${win_args[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake"
# The publisher's tools run on the vendor's Linux machine: an optimised
# build without the sanitizers of the test tree.
configure_and_build "$NATIVE_DIR" NATIVE_TARGETS -DCMAKE_BUILD_TYPE=Release -DVEL_SANITIZE=OFF \
    "-DVEL_UPDATE_THROWAWAY_KEY_DIR=$SHARED_KEY_DIR"

# The key both DLLs hold, as the configure step wrote it into the build
# (the first, where a rotation names several).
key_text() {  # tree
    sed -n -E 's/^constexpr char kBuiltInUpdatePublicKey\[\] = "([A-Za-z0-9+\/]+)";$/\1/p' \
        "$1/generated/trust/trust_keys.h"
}
KEY_TEXT=$(key_text "$WIN64_DIR")
[ -n "$KEY_TEXT" ] || fail "no update signing key found in $WIN64_DIR"
[ "$KEY_TEXT" = "$(key_text "$WIN32_DIR")" ] \
    || fail "the x64 and x86 builds hold different update signing keys"

STAGE="$BUILD/package/$NAME"
rm -rf "$BUILD/package"
mkdir -p "$STAGE"

# Import libraries from the module-definition file that the DLL was linked
# with. x86: the names a stdcall caller links against carry the size of the
# arguments (vinet_Init@0), while the DLL exports them plain; each entry
# gets its size from the library's own symbols and the import libraries
# are told to drop it from the imported name (-k).
write_def() {  # tree arch out
    local tree=$1 arch=$2 out=$3
    local def="$tree/vel_rira.def"
    [ -f "$def" ] || fail "$def is missing"
    if [ "$arch" = x64 ]; then
        awk 'BEGIN {s=0} /^EXPORTS/ {print; s=1; next} !s {print; next}
             { sub(/;.*/, ""); if (NF == 0) next;
               ord = ""; for (i = 2; i <= NF; i++) if ($i ~ /^@[0-9]+$/) ord = $i;
               print "    " $1 " " ord }' "$def" > "$out"
        return
    fi
    local sizes; sizes=$(mktemp)
    i686-w64-mingw32-nm -g --defined-only "$tree/lib/libvel_rira_static.a" \
        | awk '$2 == "T" && $3 ~ /^_vinet_[A-Za-z]+@[0-9]+$/ { n = substr($3, 2); split(n, p, "@"); print p[1], p[2] }' \
        | sort -u > "$sizes"
    awk -v sizes="$sizes" '
        BEGIN { while ((getline line < sizes) > 0) { split(line, p, " "); size[p[1]] = p[2] } s = 0 }
        /^EXPORTS/ { print; s = 1; next }
        !s { print; next }
        { sub(/;.*/, ""); if (NF == 0) next
          name = $1; target = name; ord = ""
          for (i = 2; i <= NF; i++) { if ($i == "=") target = $(i + 1); if ($i ~ /^@[0-9]+$/) ord = $i }
          if (!(target in size)) { print "no stdcall symbol for " name > "/dev/stderr"; bad = 1; next }
          print "    " name "@" size[target] " " ord }
        END { exit bad }' "$def" > "$out" || { rm -f "$sizes"; fail "cannot decorate the x86 exports"; }
    rm -f "$sizes"
}

pack_arch() {  # tree arch triple llvm-machine
    local tree=$1 arch=$2 triple=$3 machine=$4
    local bin="$STAGE/$arch/bin" lib="$STAGE/$arch/lib" kill=()
    mkdir -p "$bin" "$lib"
    for f in vel_rira.dll vel_updateMediator.exe vel_langpack.exe htmlpreview.exe; do
        [ -f "$tree/bin/$f" ] || fail "$tree/bin/$f was not built"
        "$triple-strip" -o "$bin/$f" "$tree/bin/$f"
    done
    [ "$arch" = x86 ] && kill=(-k)
    write_def "$tree" "$arch" "$STAGE/$arch/vel_rira.def.tmp"
    "$triple-dlltool" -d "$STAGE/$arch/vel_rira.def.tmp" -D vel_rira.dll "${kill[@]}" \
        -l "$lib/libvel_rira.dll.a" || fail "dlltool failed for $arch"
    llvm-dlltool -m "$machine" -d "$STAGE/$arch/vel_rira.def.tmp" -D vel_rira.dll "${kill[@]}" \
        -l "$lib/vel_rira.lib" || fail "llvm-dlltool failed for $arch"
    # The plain list of the exports, for linkers that take a .def.
    cp "$tree/vel_rira.def" "$lib/vel_rira.def"
    rm -f "$STAGE/$arch/vel_rira.def.tmp"
}

pack_arch "$WIN64_DIR" x64 x86_64-w64-mingw32 i386:x86-64
pack_arch "$WIN32_DIR" x86 i686-w64-mingw32 i386

mkdir -p "$STAGE/include" "$STAGE/lang/po" "$STAGE/linux-x86_64/bin" "$STAGE/lib/cmake/vel_rira" \
         "$STAGE/licenses"
cp "$ROOT/include/vel_rira.h" "$STAGE/include/"
cp "$WIN64_DIR"/bin/lang/*.velLang "$STAGE/lang/"
cp "$ROOT"/lang/*.po "$ROOT"/lang/*.pot "$STAGE/lang/po/"
for f in "${NATIVE_TARGETS[@]}"; do
    strip -o "$STAGE/linux-x86_64/bin/$f" "$NATIVE_DIR/bin/$f"
done
printf '%s\n' "$KEY_TEXT" > "$STAGE/update_signing_public_key.txt"

# The guides, when the checkout has them.
if [ -d "$ROOT/docs" ]; then
    cp -r "$ROOT/docs" "$STAGE/docs"
fi

# CMake package configuration and the README, with the version filled in.
fill() {  # template out
    sed -e "s/@VEL_VERSION@/$VERSION/g" -e "s/@VEL_PACKAGE_NAME@/$NAME/g" "$1" > "$2"
}
fill "$ROOT/tools/package/vel_rira-config.cmake" "$STAGE/lib/cmake/vel_rira/vel_rira-config.cmake"
fill "$ROOT/tools/package/vel_rira-config-version.cmake" \
     "$STAGE/lib/cmake/vel_rira/vel_rira-config-version.cmake"
fill "$ROOT/tools/package/README.md" "$STAGE/README.md"
if [ "$test_key" = 1 ]; then
    key_note="**Test key.** The DLLs of this package check installers against a throwaway key
made by a test build (its private half never left that build folder). It is
for trying the library and for tests: do not ship it. A release package is
built with \`tools/package.sh --key FILE --answer-key FILE\`, the files holding the vendor's public keys."
else
    key_note="The DLLs check installers against the vendor's public key in
\`update_signing_public_key.txt\`; sign installers with its private half."
fi
python3 - "$STAGE/README.md" "$key_note" <<'PY'
import sys
path, note = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
open(path, "w", encoding="utf-8").write(text.replace("@VEL_KEY_NOTE@", note))
PY

# Notices of the third-party code in the binaries.
DEPS=/opt/vel_rira-deps
{
    echo "TinyXML 2.6.2, built from Debian's source package with the patches in"
    echo "tools/patches of the vel_rira source, linked statically into vel_rira.dll."
    echo
    sed -n '/^\/\*/,/\*\//p' "$DEPS/src/tinyxml/tinyxml.h" | sed -e '1s/^\/\*//' -e '$s/\*\///'
} > "$STAGE/licenses/TinyXML.txt"
{
    echo "The MinGW-w64 runtime and winpthreads, linked statically into every Windows"
    echo "program and DLL of this package. Debian's copyright file:"
    echo
    cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
} > "$STAGE/licenses/MinGW-w64-runtime.txt"
{
    echo "The GCC runtime (libgcc, libstdc++), linked statically into every Windows"
    echo "program and DLL of this package under the GCC Runtime Library Exception."
    echo "Debian's copyright file:"
    echo
    cat /usr/share/doc/gcc-mingw-w64-base/copyright
} > "$STAGE/licenses/GCC-runtime.txt"
for f in "$STAGE"/licenses/*.txt; do
    [ -s "$f" ] || fail "notice $(basename "$f") is empty"
done

mkdir -p "$DIST"
ZIP="$DIST/$NAME.zip"
rm -f "$ZIP"
# Fixed times (the last commit's), so the same build gives the same zip;
# a zip cannot hold a time before 1980.
stamp=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || true)
[ -n "$stamp" ] && [ "$stamp" -ge 315619200 ] 2>/dev/null || stamp=315619200
find "$STAGE" -exec touch -h -d "@$stamp" {} +
( cd "$BUILD/package" && find "$NAME" -print | LC_ALL=C sort | zip -q -X -@ "$ZIP" ) \
    || fail "zip failed"
log "$ZIP"
log "size: $(stat -c %s "$ZIP") bytes ($(numfmt --to=iec-i --suffix=B "$(stat -c %s "$ZIP")"))"
