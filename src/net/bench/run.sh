#!/usr/bin/env bash
# Download benchmark: a 256 MiB body from a loopback server, over plain HTTP
# and over https, with vel_rira.dll's HTTPDownload under Wine and with curl
# on the Linux side, in alternating rounds; prints every throughput, the
# ratios of the medians to curl's and of our https to our http. It also downloads a 32 MiB body first, so that the peak
# working set of the two sizes can be compared (it should not grow with the
# body).
#   src/net/bench/run.sh [BUILD_DIR]     (default: build/bench, x64)
# VEL_BENCH_IPV6=1 runs it all over [::1] instead of 127.0.0.1.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=tools/bench_env.sh
. "$ROOT/tools/bench_env.sh" "${1:-}"
bench_build vel_rira net_download_bench

WORK=${VEL_BENCH_WORK:-$BUILD/net_bench}
mkdir -p "$WORK"
cleanup() {
    set +e
    bench_stop
    rm -f "$WORK"/*.bin "$BUILD/bin/vel_rira.ini" "$BUILD/bin/bench-ca.pem"
}
trap cleanup EXIT

# A server that writes the body from one 1 MiB block, so it is never the
# bottleneck: /N answers N MiB with a Content-Length, in the clear on one
# port and over TLS (a throwaway CA made here; TLS 1.3 where both ends have
# it) on another.
PORT_FILE="$WORK/ports"
rm -f "$PORT_FILE"
if [ "${VEL_BENCH_IPV6:-0}" = 1 ]; then
    HOST="[::1]" TLS_HOST="[::1]"
else
    HOST="127.0.0.1" TLS_HOST="localhost"
fi
python3 - "$WORK" "$ROOT/src/net/win_tests" "${VEL_BENCH_IPV6:-0}" <<'PY' &
import http.server, os, socket, socketserver, ssl, sys, threading
sys.path.insert(0, sys.argv[2])
from tls_test_server import make_certificates
work = sys.argv[1]
pairs = make_certificates(work)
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
v6 = sys.argv[3] == "1"
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    address_family = socket.AF_INET6 if v6 else socket.AF_INET
loopback = "::1" if v6 else "127.0.0.1"
plain = Server((loopback, 0), Handler)
secure = Server((loopback, 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(*pairs["good6" if v6 else "good"])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=secure.serve_forever, daemon=True).start()
with open(os.path.join(work, "ports.new"), "w") as f:
    f.write("%d %d\n" % (plain.server_address[1], secure.server_address[1]))
os.replace(os.path.join(work, "ports.new"), os.path.join(work, "ports"))
plain.serve_forever()
PY
SERVER_PID=$!
for _ in $(seq 1 100); do [ -s "$PORT_FILE" ] && break; sleep 0.1; done
read -r PORT TLS_PORT < "$PORT_FILE"

# The library trusts the bench CA through the installation's pinned file.
cp "$WORK/ca.pem" "$BUILD/bin/bench-ca.pem"
printf '[config]\r\nTrustedCertificates=bench-ca.pem\r\n' > "$BUILD/bin/vel_rira.ini"

start_wine "$BUILD/wineprefix" win64
cd "$BUILD/bin"
ROUNDS=${VEL_BENCH_ROUNDS:-5}
echo "== memory: a 32 MiB body first, then 256 MiB (HTTPDownload under Wine)"
wine net_download_bench.exe "http://$HOST:$PORT/32" "$WORK/small.bin" | tr -d '\r'

rate_of() { sed -E 's/.*= ([0-9.]+) MiB\/s.*/\1/' <<< "$1"; }
curl_rate() {  # label url [curl options]
    local label=$1 url=$2; shift 2
    local out size seconds
    out=$(curl -s "$@" -o "$WORK/curl.bin" -w '%{size_download} %{time_total}\n' "$url")
    read -r size seconds <<< "$out"
    python3 -c "print(f'{$size / 1048576 / $seconds:.1f}')"
}

# The first https connection of a process also loads what the system's
# certificate-chain engine needs (under Wine: the host's whole CA bundle,
# parsed and checked), a cost paid once per process; it is shown apart, and
# the throughput is that of the second download in each process (for http
# alike).
echo "== the first https connection of a process, then the next (1 MiB each)"
wine net_download_bench.exe "https://$TLS_HOST:$TLS_PORT/1" "$WORK/small.bin" 2 | tr -d '\r'

# The clients share two cores with the server and the page cache with each
# other, so one download of each says little: they take turns, and the
# medians are compared.
echo "== $ROUNDS rounds of 256 MiB over $HOST: vel_rira http, vel_rira https (HTTPDownload under Wine, the second download of its process), curl http, curl https (Linux)"
vel_rates=() vel_tls_rates=() curl_rates=() curl_tls_rates=()
for round in $(seq 1 "$ROUNDS"); do
    out=$(wine net_download_bench.exe "http://$HOST:$PORT/256" "$WORK/vel.bin" 2 | tr -d '\r' | tail -n 1)
    echo "[$round] http  $out"
    vel_rates+=("$(rate_of "$out")")

    out=$(wine net_download_bench.exe "https://$TLS_HOST:$TLS_PORT/256" "$WORK/vel_tls.bin" 2 | tr -d '\r' | tail -n 1)
    echo "[$round] https $out"
    vel_tls_rates+=("$(rate_of "$out")")

    rate=$(curl_rate http "http://$HOST:$PORT/256")
    echo "[$round] http  curl: $rate MiB/s"
    curl_rates+=("$rate")
    cmp -s "$WORK/vel.bin" "$WORK/curl.bin" || echo "[$round] HTTP BODIES DIFFER"

    rate=$(curl_rate https "https://$TLS_HOST:$TLS_PORT/256" --cacert "$WORK/ca.pem")
    echo "[$round] https curl: $rate MiB/s"
    curl_tls_rates+=("$rate")
    cmp -s "$WORK/vel_tls.bin" "$WORK/curl.bin" || echo "[$round] HTTPS BODIES DIFFER"
done
python3 - "${vel_rates[*]}" "${curl_rates[*]}" "${vel_tls_rates[*]}" "${curl_tls_rates[*]}" <<'PY'
import statistics, sys
vel, curl, vel_tls, curl_tls = ([float(x) for x in arg.split()] for arg in sys.argv[1:5])
mv, mc, mvt, mct = (statistics.median(x) for x in (vel, curl, vel_tls, curl_tls))
print(f"median http:  vel_rira {mv:.1f} MiB/s   curl {mc:.1f} MiB/s   ratio vel_rira / curl {mv / mc:.2f}")
print(f"median https: vel_rira {mvt:.1f} MiB/s   curl {mct:.1f} MiB/s   ratio vel_rira / curl {mvt / mct:.2f}")
print(f"vel_rira https / vel_rira http: {mvt / mv:.2f}")
PY
