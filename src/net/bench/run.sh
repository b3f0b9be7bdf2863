#!/usr/bin/env bash
# Download benchmark: a 256 MiB body from a loopback server, once with
# vel_rira.dll's HTTPDownload under Wine and once with curl on the Linux
# side; prints both throughputs and their ratio. It also downloads a 32 MiB
# body first, so that the peak working set of the two sizes can be compared
# (it should not grow with the body).
#   src/net/bench/run.sh [BUILD_DIR]     (default: build/bench, x64)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${1:-$ROOT/build/bench}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
fi
cmake --build "$BUILD" -j 2 --target vel_rira net_download_bench >/dev/null

WORK="$BUILD/net_bench"
mkdir -p "$WORK"
SERVER_PID=
cleanup() {
    set +e
    stop_wine
    if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; fi
    rm -f "$WORK"/*.bin
}
trap cleanup EXIT

# A server that writes the body from one 1 MiB block, so it is never the
# bottleneck: /N answers N MiB with a Content-Length.
PORT_FILE="$WORK/port"
rm -f "$PORT_FILE"
python3 - "$PORT_FILE" <<'PY' &
import http.server, socketserver, sys
block = bytes(range(256)) * 4096
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        mib = int(self.path.strip("/") or "1")
        self.send_response(200)
        self.send_header("Content-Length", str(mib * len(block)))
        self.send_header("Connection", "close")
        self.end_headers()
        for _ in range(mib):
            self.wfile.write(block)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
SERVER_PID=$!
for _ in $(seq 1 100); do [ -s "$PORT_FILE" ] && break; sleep 0.1; done
PORT=$(cat "$PORT_FILE")

start_wine "$BUILD/wineprefix" win64
cd "$BUILD/bin"
echo "== vel_rira (HTTPDownload under Wine)"
wine net_download_bench.exe "http://127.0.0.1:$PORT/32" "$WORK/small.bin" | tr -d '\r'
out=$(wine net_download_bench.exe "http://127.0.0.1:$PORT/256" "$WORK/vel.bin" | tr -d '\r')
echo "$out"
vel_rate=$(sed -E 's/.*= ([0-9.]+) MiB\/s.*/\1/' <<< "$out")

echo "== curl (Linux)"
curl_out=$(curl -s -o "$WORK/curl.bin" -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$PORT/256")
read -r size seconds <<< "$curl_out"
curl_rate=$(python3 -c "print(f'{$size / 1048576 / $seconds:.1f}')")
echo "curl: $(python3 -c "print(f'{$size/1048576:.1f}')") MiB in $seconds s = $curl_rate MiB/s"

cmp -s "$WORK/vel.bin" "$WORK/curl.bin" && echo "bodies identical" || echo "BODIES DIFFER"
python3 -c "print(f'ratio vel_rira / curl: {$vel_rate / $curl_rate:.2f}')"
