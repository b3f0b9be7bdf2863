#!/usr/bin/env bash
# The library driven from the host program: builds vel_rira.dll (x64) and its
# tools into build/demo, then, under Wine,
#  - drives the library from the host program the way a product does:
#    start-up, language codes, and downloads from a web server on loopback
#    (a file, verified byte for byte, and a missing one);
#  - picks the language pack for a user language;
#  - renders a sample news message with the HTML preview tool, and shows an
#    HTML view window whose picture is downloaded from the web server;
#  - checks a news channel through the exports against a news server on
#    loopback and shows the new message in the message window.
# Its pictures go to build/demo/host-output. (tools/demo.sh is the tour of
# the demo application against the link-target service.)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build/demo"
OUT="$BUILD/host-output"
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

SERVER_PID=
SAMPLES_PID=

# Waits (up to ten seconds) until the loopback server answers the address.
wait_for_server() {  # url
    for _ in $(seq 1 100); do
        curl -sf -o /dev/null "$1" && return 0
        sleep 0.1
    done
    echo "the web server did not answer $1" >&2
    exit 1
}

# Waits (up to twenty seconds) for a top-level window with this title on the
# Xvfb display and prints its X window id.
wait_for_window() {  # title
    local id
    for _ in $(seq 1 200); do
        id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }')
        if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window \"$1\" appeared" >&2
    return 1
}

cleanup() {
    [ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true
    [ -z "$SAMPLES_PID" ] || kill "$SAMPLES_PID" 2>/dev/null || true
    stop_wine
}
trap cleanup EXIT

echo "== building vel_rira.dll and its tools (x64)"
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
fi
if ! cmake --build "$BUILD" -j 2 --target vel_rira vel_host htmlpreview viewdemo vel_langpack vel_lang_packs \
        > "$BUILD/demo-build.log" 2>&1; then
    tail -n 30 "$BUILD/demo-build.log"
    echo "build failed (whole log: $BUILD/demo-build.log)" >&2
    exit 1
fi
rm -rf "$OUT" && mkdir -p "$OUT/www"

start_wine "$BUILD/wineprefix" win64
cd "$BUILD/bin"

echo
echo "== vel_host: load the library and start it"
wine vel_host.exe
echo
echo "== vel_host: language codes of a few Windows locales"
wine vel_host.exe lang 0x0409 0x0407 0x0c07 0x040c

echo
echo "== a web server on loopback with an installer-sized file"
head -c $((24 * 1024 * 1024)) /dev/urandom > "$OUT/www/setup.exe"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$OUT/www" >/dev/null 2>&1 &
SERVER_PID=$!
wait_for_server "http://127.0.0.1:$port/"
echo "serving http://127.0.0.1:$port/"

echo
echo "== vel_host download: 24 MiB through the library's own HTTP client"
wine vel_host.exe download "http://127.0.0.1:$port/setup.exe" 'Z:'"$(tr / '\\' <<< "$OUT/setup.exe")"
if cmp -s "$OUT/www/setup.exe" "$OUT/setup.exe"; then
    echo "downloaded file is byte-identical to the served one"
else
    echo "downloaded file differs from the served one" >&2
    exit 1
fi

echo
echo "== vel_host download of a missing file (the host reports the failure)"
if wine vel_host.exe download "http://127.0.0.1:$port/missing.exe" 'Z:'"$(tr / '\\' <<< "$OUT/missing.exe")"; then
    echo "a missing file was reported as downloaded" >&2
    exit 1
fi

echo
echo "== language packs built beside the library, and the one chosen for de-at"
ls lang/
wine vel_langpack.exe find lang de-at

echo
echo "== a news message rendered by the library's HTML engine"
sample="$ROOT/tools/htmlpreview/samples"
wine htmlpreview.exe "Z:$(tr / '\\' <<< "$sample/news_message.xml")" 480 \
    --images "Z:$(tr / '\\' <<< "$sample")" --out "Z:$(tr / '\\' <<< "$OUT/news_message.bmp")" >/dev/null
convert "$OUT/news_message.bmp" "$OUT/news_message.png"
echo "picture: $OUT/news_message.png"

echo
echo "== an HTML view window; its picture comes from the web server"
sport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$sport" --bind 127.0.0.1 --directory "$sample" >/dev/null 2>&1 &
SAMPLES_PID=$!
wait_for_server "http://127.0.0.1:$sport/logo.gif"
# The window would stay up for 20 seconds; it is closed as soon as the
# screenshot is taken. The program says when the picture has been drawn.
wine viewdemo.exe "$sport" 20 > "$OUT/viewdemo.log" 2>&1 &
view_pid=$!
window=$(wait_for_window "HTML view demo") || { kill "$view_pid" 2>/dev/null; exit 1; }
for _ in $(seq 1 100); do
    grep -q 'picture shown' "$OUT/viewdemo.log" && break
    sleep 0.1
done
grep -q 'picture shown' "$OUT/viewdemo.log" || echo "(the picture had not arrived after ten seconds)"
import -window "$window" "$OUT/view_window.png"
kill "$view_pid" 2>/dev/null || true
wait "$view_pid" 2>/dev/null || true
cat "$OUT/viewdemo.log"
echo "screenshot: $OUT/view_window.png"

echo
echo "== vel_host news: a channel check against a news server on loopback"
bash "$ROOT/tools/news_demo.sh" "$BUILD/bin" "$OUT"

