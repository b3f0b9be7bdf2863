#!/usr/bin/env bash
# Channel-check latency: a 2 KB news reply from a loopback server, fetched
# by the channel check of vel_rira.dll under Wine (from vinet_InfoCheckStart
# to the completion message) and by curl on the Linux side for the same
# address; prints the median of each. The library is timed twice: as a
# product uses it by default (each check looks up the system's proxy
# settings) and with the proxy set by the application (no lookup). Then,
# with the application's proxy, an installation that asks for signed answers
# gets the same reply signed with the build's answer key: the difference of
# the two medians is what checking the signature costs.
#   src/news/bench/run.sh [BUILD_DIR]     (default: build/bench, x64)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=tools/bench_env.sh
. "$ROOT/tools/bench_env.sh" "${1:-}"
bench_build vel_rira news_bench

WORK=${VEL_BENCH_WORK:-$BUILD/news_bench}
mkdir -p "$WORK"
cleanup() {
    set +e
    bench_stop
}
trap cleanup EXIT

# Every request gets the same 2 KB message; the first request's address is
# kept so that curl asks for exactly what the library asked for.
rm -f "$WORK/port" "$WORK/first_request" "$WORK/signed"
python3 - "$WORK" "$BUILD/update_signing/answer_private.pem" <<'PY' &
import http.server, os, socketserver, subprocess, sys
work = sys.argv[1]
html = "<p>" + "News of the day. " * 110 + "</p>"
body = ('<?xml version="1.0" encoding="UTF-8"?>\n<messagelist expires="4000000000"><info num="5" '
        'url="http://example.invalid/"><description><html><body>' + html +
        '</body></html></description></info></messagelist>\n').encode()
# The same reply signed with the answer key (served while the file "signed"
# exists in the work folder).
signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", sys.argv[2]], input=body,
                           capture_output=True, check=True).stdout
import base64
signed = body + b"<!--signature:" + base64.b64encode(signature).rstrip(b"=") + b"-->\n"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        first = os.path.join(work, "first_request")
        if not os.path.exists(first):
            open(first, "w").write(self.path)
        reply = signed if os.path.exists(os.path.join(work, "signed")) else body
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Content-Type", "text/xml")
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
open(os.path.join(work, "port"), "w").write(str(server.server_address[1]))
server.serve_forever()
PY
SERVER_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
PORT=$(cat "$WORK/port")

# A private installation: the library, its ini and the benchmark.
cp "$BUILD/bin/vel_rira.dll" "$BUILD/bin/news_bench.exe" "$WORK/"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$PORT" > "$WORK/vel_rira.ini"

start_wine "$BUILD/wineprefix" win64
ROUNDS=${VEL_BENCH_ROUNDS:-100}
cd "$WORK"
wine news_bench.exe "$ROUNDS" | tr -d '\r'
wine news_bench.exe "$ROUNDS" --direct | tr -d '\r'
touch "$WORK/signed"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\nRequireSignedAnswers=1\r\n' "$PORT" > "$WORK/vel_rira.ini"
echo "signed replies, checked:"
wine news_bench.exe "$ROUNDS" --direct | tr -d '\r'
rm -f "$WORK/signed"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$PORT" > "$WORK/vel_rira.ini"
URL="http://127.0.0.1:$PORT$(cat "$WORK/first_request")"
echo "address: $URL"
times=()
for _ in $(seq 1 "$ROUNDS"); do
    times+=("$(curl -s -o /dev/null -w '%{time_total}' "$URL")")
done
python3 - "${times[@]}" <<'PY'
import statistics, sys
ms = sorted(float(t) * 1000 for t in sys.argv[1:])
print(f"curl: {len(ms)} rounds; median {statistics.median(ms):.2f} ms, min {ms[0]:.2f} ms, max {ms[-1]:.2f} ms")
PY
