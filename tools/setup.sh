#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Run as root. Idempotent: a second run only checks what is already there.
#
# TinyXML comes from Debian's source package: it gets our patches from
# tools/patches and its patched source stays in a cache outside the checkout
# (src/tinyxml), where every build, native or MinGW, compiles it, so every
# build parses with the same code. The Windows builds need no other
# third-party library: hashes, signatures and TLS are the system's.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS_ROOT=${VEL_DEPS_ROOT:-/var/cache/vel_rira-deps}

log() { printf '[setup] %s\n' "$*"; }

if [ "$(id -u)" != 0 ]; then
    echo "setup.sh must run as root (it installs Debian packages)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# --- Debian packages -------------------------------------------------------
PKGS=(
    build-essential cmake ninja-build pkg-config dpkg-dev perl
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    wine wine64 wine32:i386 fonts-wine
    xvfb xauth x11-utils imagemagick
    googletest libgtest-dev libgmock-dev
    libssl-dev libgif-dev patch  # libcrypto for the publisher's tools on Linux
    libtk8.6 libxslt1-dev cscope  # real GIF files the decoder is compared on
    tinyproxy curl python3
    python3-cryptography  # the https tests' throwaway CA and certificates
    python3-pytest gunicorn wrk nginx iproute2  # link-target service, its tests and benchmark
    openssl  # signing keys: the service's and each build folder's throwaway update key
    zip unzip llvm lld  # release package: the zip, MSVC-style import libraries (llvm-dlltool); its test links with lld-link
)

need_install=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture (32-bit Wine)"
    dpkg --add-architecture i386
    need_install=1
fi
for p in "${PKGS[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        need_install=1
        break
    fi
done
if [ "$need_install" = 1 ]; then
    log "installing Debian packages"
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${PKGS[@]}"
else
    log "Debian packages present"
fi

# tinyproxy's and nginx's services are not wanted; the tests and the
# service benchmark start their own instances.
if command -v systemctl >/dev/null 2>&1; then
    systemctl disable --now tinyproxy >/dev/null 2>&1 || true
    systemctl disable --now nginx >/dev/null 2>&1 || true
fi

# --- Source packages through a sources list of our own ----------------------
# The system's apt configuration is left alone: the deb-src entries are derived
# from its enabled deb entries into a private folder, with private lists.
APT_DIR="$DEPS_ROOT/apt"
mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial"
: > "$APT_DIR/sources.list.d/vel-src.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -e 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$f" > "$APT_DIR/sources.list.d/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list \
        | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$APT_DIR/sources.list.d/vel-src.list" || true
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" \
        | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$APT_DIR/sources.list.d/vel-src.list" || true
done
APT_OPTS=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
          -o "Dir::State::Lists=$APT_DIR/lists" -o "APT::Sandbox::User=root")

src_versions() {  # source versions of a package, newest first, from our private lists
    apt-cache "${APT_OPTS[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | uniq
}

ensure_src_lists() {
    if [ -z "$(src_versions tinyxml)" ]; then
        log "updating the private source-package lists"
        apt-get "${APT_OPTS[@]}" update -q >/dev/null
    fi
}

fetch_source() {  # package version destdir -> prints the unpacked folder
    local pkg=$1 ver=$2 dest=$3
    mkdir -p "$dest"
    ( cd "$dest" && apt-get "${APT_OPTS[@]}" source -q "$pkg=$ver" >/dev/null 2>&1 ) || return 1
    find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n 1
}

# --- TinyXML (Debian's 2.6.2 with our patches) -------------------------------
TINYXML_SRC="$DEPS_ROOT/src/tinyxml"
TINYXML_PATCHES=("$ROOT"/tools/patches/tinyxml-*.patch)
# A change to any patch gives a new key, so the source is patched again and
# every library rebuilt.
TINYXML_PATCH_HASH=$(cat "${TINYXML_PATCHES[@]}" | sha256sum | cut -c1-16)
TINYXML_FILES=(tinyxml.cpp tinystr.cpp tinyxmlerror.cpp tinyxmlparser.cpp tinyxml.h tinystr.h)

# Leaves the patched source in $TINYXML_SRC and its key (version and patch
# hash) in TINYXML_KEY; fetches only when no offered version is there.
ensure_tinyxml_source() {
    local versions ver work src p
    versions=$(src_versions tinyxml)
    for ver in $versions; do
        if [ -f "$TINYXML_SRC/.tinyxml-$ver-$TINYXML_PATCH_HASH" ]; then
            TINYXML_KEY="$ver-$TINYXML_PATCH_HASH"
            log "patched TinyXML source $ver present"
            return 0
        fi
    done
    for ver in $versions; do
        work=$(mktemp -d)
        if src=$(fetch_source tinyxml "$ver" "$work") && [ -n "$src" ]; then
            for p in "${TINYXML_PATCHES[@]}"; do
                log "applying $(basename "$p") to TinyXML $ver"
                patch -d "$src" -p1 --quiet --forward < "$p" \
                    || { rm -rf "$work"; echo "$(basename "$p") does not apply to TinyXML $ver" >&2; exit 1; }
            done
            rm -rf "$TINYXML_SRC"
            mkdir -p "$TINYXML_SRC"
            for p in "${TINYXML_FILES[@]}"; do cp "$src/$p" "$TINYXML_SRC/"; done
            touch "$TINYXML_SRC/.tinyxml-$ver-$TINYXML_PATCH_HASH"
            rm -rf "$work"
            TINYXML_KEY="$ver-$TINYXML_PATCH_HASH"
            return 0
        fi
        rm -rf "$work"
        log "tinyxml $ver could not be fetched; trying an older version"
    done
    echo "no source version of tinyxml could be fetched" >&2
    exit 1
}

ensure_src_lists
ensure_tinyxml_source

# Where the builds find it (a cache elsewhere, given by VEL_DEPS_ROOT, is
# only filled: the builds are pointed at it with VEL_TINYXML_SOURCE_DIR).
if [ -z "${VEL_DEPS_ROOT:-}" ]; then
    mkdir -p /opt
    ln -sfn "$DEPS_ROOT" /opt/vel_rira-deps
fi
log "done"
