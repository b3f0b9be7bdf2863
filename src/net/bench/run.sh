#!/usr/bin/env bash
# Download benchmark: a 256 MiB body from a loopback server, once with
# vel_rira.dll's HTTPDownload under Wine and once with curl on the Linux
# side, in alternating rounds; prints every throughput and the ratio of
# the medians. It also downloads a 32 MiB body first, so that the peak
# working set of the two sizes can be compared (it should not grow with the
# body).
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

WORK=${VEL_BENCH_WORK:-$BUILD/net_bench}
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
ROUNDS=${VEL_BENCH_ROUNDS:-5}
echo "== memory: a 32 MiB body first, then 256 MiB (HTTPDownload under Wine)"
wine net_download_bench.exe "http://127.0.0.1:$PORT/32" "$WORK/small.bin" | tr -d '\r'

# Both clients share two cores with the server and the page cache with each
# other, so one download of each says little: they take turns, and the
# medians are compared.
echo "== $ROUNDS rounds of 256 MiB: vel_rira (HTTPDownload under Wine), then curl (Linux)"
vel_rates=() curl_rates=()
for round in $(seq 1 "$ROUNDS"); do
    out=$(wine net_download_bench.exe "http://127.0.0.1:$PORT/256" "$WORK/vel.bin" | tr -d '\r')
    echo "[$round] $out"
    vel_rates+=("$(sed -E 's/.*= ([0-9.]+) MiB\/s.*/\1/' <<< "$out")")

    curl_out=$(curl -s -o "$WORK/curl.bin" -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$PORT/256")
    read -r size seconds <<< "$curl_out"
    rate=$(python3 -c "print(f'{$size / 1048576 / $seconds:.1f}')")
    echo "[$round] curl: $(python3 -c "print(f'{$size/1048576:.1f}')") MiB in $seconds s = $rate MiB/s"
    curl_rates+=("$rate")

    cmp -s "$WORK/vel.bin" "$WORK/curl.bin" || echo "[$round] BODIES DIFFER"
done
python3 - "${vel_rates[*]}" "${curl_rates[*]}" <<'PY'
import statistics, sys
vel = [float(x) for x in sys.argv[1].split()]
curl = [float(x) for x in sys.argv[2].split()]
mv, mc = statistics.median(vel), statistics.median(curl)
print(f"median vel_rira: {mv:.1f} MiB/s   median curl: {mc:.1f} MiB/s")
print(f"ratio of medians vel_rira / curl: {mv / mc:.2f}")
PY
