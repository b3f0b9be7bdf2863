#!/usr/bin/env bash
# Installer download benchmark: a 64 MiB installer (the test installer
# program with data appended) with both signatures, SHA-1 and SHA-256,
# offered by a loopback server; one modal update check of vel_rira.dll under
# Wine fetches the answer, downloads the installer, locks it, checks both
# signatures over the locked file (the two digests side by side) and runs
# it, then curl fetches the same installer on the Linux side. They take
# turns. The system's (CNG) SHA-1 and SHA-256 rates over the same bytes
# under Wine are measured too. The download itself is timed by the server
# for both clients, from the installer's request to its last byte handed to
# the socket. The whole check can go no faster than downloading at curl's
# rate and then hashing at the slower digest's rate; its rate is printed as
# a share of that limit.
#   src/update/bench/run.sh [BUILD_DIR]     (default: build/bench, x64)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=tools/bench_env.sh
. "$ROOT/tools/bench_env.sh" "${1:-}"
bench_build vel_rira update_bench update_test_installer vel_lang_packs

WORK=${VEL_BENCH_WORK:-$BUILD/update_bench}
rm -rf "$WORK"
mkdir -p "$WORK/lang"
cleanup() {
    set +e
    bench_stop
    rm -f "$WORK"/*.bin
}
trap cleanup EXIT

# The installer: the test installer program (it exits with its first
# argument) with 64 MiB appended, signed with the build tree's key.
INSTALLER="$WORK/installer.bin"
cp "$BUILD/bin/update_test_installer.exe" "$INSTALLER"
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 4096 * 64)" >> "$INSTALLER"
SIZE=$(stat -c %s "$INSTALLER")
SIGNATURE=$(openssl dgst -sha1 -sign "$BUILD/update_signing/private.pem" "$INSTALLER" | base64 -w0 | tr -d '=')
SIGNATURE_SHA256=$(openssl dgst -sha256 -sign "$BUILD/update_signing/private.pem" "$INSTALLER" | base64 -w0 | tr -d '=')

PORT_FILE="$WORK/port"
TIMES_FILE="$WORK/download_times"
: > "$TIMES_FILE"
python3 - "$PORT_FILE" "$INSTALLER" "$SIGNATURE" "$TIMES_FILE" "$SIGNATURE_SHA256" <<'PY' &
import http.server, socketserver, sys, time
installer = open(sys.argv[2], "rb").read()
signature = sys.argv[3]
times_file = sys.argv[4]
signature_sha256 = sys.argv[5]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        started = time.perf_counter()
        if self.path.startswith("/installer"):
            body = installer
        else:
            port = self.server.server_address[1]
            body = ('<messagelist><update id="bench" installargs="0"><download url="http://127.0.0.1:%d/installer"/>'
                    '<signature>%s</signature><signature-sha256>%s</signature-sha256></update></messagelist>'
                    % (port, signature, signature_sha256)).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        view = memoryview(body)
        for at in range(0, len(body), 1 << 20):
            self.wfile.write(view[at:at + (1 << 20)])
        if body is installer:
            with open(times_file, "a") as times:
                times.write("%.6f\n" % (time.perf_counter() - started))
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

# A private installation: the library, its ini, the English pack.
cp "$BUILD/bin/vel_rira.dll" "$BUILD/bin/update_bench.exe" "$WORK/"
cp "$BUILD/bin/lang/vel_rira-en-us.velLang" "$WORK/lang/"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s/\r\nProductLang=en-us\r\n' "$PORT" > "$WORK/vel_rira.ini"

start_wine "$BUILD/wineprefix" win64
TEMP_DIR=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
TEMP_UNIX=$(winepath -u "$TEMP_DIR" 2>/dev/null)
cd "$WORK"
ROUNDS=${VEL_BENCH_ROUNDS:-5}
echo "== $ROUNDS rounds of a $(python3 -c "print(f'{$SIZE/1048576:.1f}')") MiB installer: vel_rira (modal check under Wine), then curl (Linux)"
# The server's time of the Nth installer download, as MiB/s (the server
# may write it a moment after the client is done).
served_rate() {  # n
    for _ in $(seq 1 50); do
        [ "$(wc -l < "$TIMES_FILE")" -ge "$1" ] && break
        sleep 0.1
    done
    python3 -c "import sys; print(f'{$SIZE / 1048576 / float(sys.argv[1]):.1f}')" "$(sed -n "$1p" "$TIMES_FILE")"
}
read -r _ sha1_rate < <(wine update_bench.exe --hash installer.bin 2>/dev/null | tr -d '\r' | grep '^sha1 ')
read -r _ sha256_rate < <(wine update_bench.exe --hash installer.bin 2>/dev/null | tr -d '\r' | grep '^sha256 ')
echo "system hashes under Wine: SHA-1 $sha1_rate MiB/s, SHA-256 $sha256_rate MiB/s"
vel_rates=() curl_rates=() whole_rates=()
for round in $(seq 1 "$ROUNDS"); do
    out=$(wine update_bench.exe "$SIZE" | tr -d '\r')
    rate=$(served_rate $((2 * round - 1)))
    echo "[$round] vel_rira download: $rate MiB/s; whole check: ${out#vel_rira: }"
    vel_rates+=("$rate")
    whole_rates+=("$(sed -E 's/.*= ([0-9.]+) MiB\/s.*/\1/' <<< "$out")")
    # The update's folders stay after a start; the next round makes a new one.
    [ -n "$TEMP_UNIX" ] && rm -rf "$TEMP_UNIX"/vinet*

    curl_out=$(curl -s -o "$WORK/curl.bin" -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$PORT/installer")
    read -r size seconds <<< "$curl_out"
    rate=$(served_rate $((2 * round)))
    echo "[$round] curl download: $rate MiB/s (curl's own figure: $(python3 -c "print(f'{$size / 1048576 / $seconds:.1f}')") MiB/s)"
    curl_rates+=("$rate")
done
python3 - "${vel_rates[*]}" "${curl_rates[*]}" "${whole_rates[*]}" "$sha1_rate" "$sha256_rate" <<'PY'
import statistics, sys
vel, curl, whole = ([float(x) for x in arg.split()] for arg in sys.argv[1:4])
sha1, sha256 = float(sys.argv[4]), float(sys.argv[5])
mv, mc, mw = statistics.median(vel), statistics.median(curl), statistics.median(whole)
limit = 1 / (1 / mc + 1 / min(sha1, sha256))
print(f"median download vel_rira: {mv:.1f} MiB/s   curl: {mc:.1f} MiB/s   ratio vel_rira / curl: {mv / mc:.2f}")
print(f"median whole check vel_rira: {mw:.1f} MiB/s   limit (curl's download, then the slower hash "
      f"of SHA-1 {sha1:.1f} / SHA-256 {sha256:.1f}): {limit:.1f} MiB/s   whole check / limit: {mw / limit:.2f}")
PY
