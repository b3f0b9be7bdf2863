#!/usr/bin/env bash
# vel_host news against a news server on loopback: a private installation
# (library, host, vel_rira.ini whose LinkTargetBase names the server, a pack
# that names the channel) checks the channel "news" twice. The first check
# finds message 5, shows the message window (screenshot) and stores the
# message number and the show time; the second finds nothing new.
#   tools/news_demo.sh BUILD_BIN OUT      (Wine already started by the caller)
set -euo pipefail
BIN=$1
OUT=$2
INSTALL="$OUT/news-install"
rm -rf "$INSTALL" && mkdir -p "$INSTALL/lang"
cp "$BIN/vel_rira.dll" "$BIN/vel_host.exe" "$INSTALL/"

# The English pack plus the channel's name and description.
{ cat "$(dirname "$0")/../lang/en-us.po"
  printf '\nmsgctxt "vinet.infoChannels.channels.news.name"\nmsgid "Product News"\nmsgstr ""\n'
  printf '\nmsgctxt "vinet.infoChannels.channels.news.desc"\nmsgid "What is new in the product"\nmsgstr ""\n'
} > "$INSTALL/news-en-us.po"
(cd "$INSTALL" && wine "$BIN/vel_langpack.exe" compile news-en-us.po -o lang/vel_rira-en-us.velLang >/dev/null)

rm -f "$OUT/news-requests.log" "$OUT/news-port"
python3 - "$OUT" <<'PY' &
import http.server, os, socketserver, sys
out = sys.argv[1]
body = ('<?xml version="1.0" encoding="UTF-8"?>\n<messagelist newdelaydays="2"><info num="5" '
        'url="http://example.invalid/news/5"><description><html><body><p><b>Version 2 is here.</b> '
        'It checks the news&nbsp;channels in the background and shows only what is new.</p>'
        '<p>Read the <a href="http://example.invalid/notes">release notes</a>.</p></body></html>'
        '</description></info></messagelist>').encode()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(os.path.join(out, "news-requests.log"), "a") as log:
            log.write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
open(os.path.join(out, "news-port"), "w").write(str(server.server_address[1]))
server.serve_forever()
PY
NEWS_PID=$!
trap 'kill $NEWS_PID 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$OUT/news-port" ] && break; sleep 0.1; done
PORT=$(cat "$OUT/news-port")
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$PORT" > "$INSTALL/vel_rira.ini"
echo "news server: http://127.0.0.1:$PORT"

KEY='Software\Velmoran\vel_host_demo'
wine reg delete "HKCU\\$KEY" /f >/dev/null 2>&1 || true
# The installer names the channels the product offers.
wine reg add "HKCU\\$KEY" /v InfoChannelID_0 /d news /f >/dev/null 2>&1
cd "$INSTALL"
wine vel_host.exe news --seconds 4 --key "$KEY" news | tr -d '\r' &
host_pid=$!
sleep 3
import -window root "$OUT/news_window_full.png"
xwininfo -root -tree > "$OUT/news_window_geometry.txt" 2>&1 || true
wait "$host_pid"
# The message window is centred on the screen; crop the picture to it.
python3 - "$OUT/news_window_full.png" "$OUT/news_window.png" "$OUT/news_window_geometry.txt" <<'PY' || cp "$OUT/news_window_full.png" "$OUT/news_window.png"
import re, subprocess, sys
text = open(sys.argv[3]).read()
match = re.search(r'"New message".*?(\d+x\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', text)
size, x, y = match.group(1), match.group(2), match.group(3)
subprocess.run(["convert", sys.argv[1], "-crop", f"{size}+{x}+{y}", "+repage", sys.argv[2]], check=True)
PY
echo "screenshot: $OUT/news_window.png"
echo "requests the server received:"
sed 's/^/  /' "$OUT/news-requests.log"
echo "second check (message 5 has been shown):"
wine vel_host.exe news --no-show --key "$KEY" news | tr -d '\r'
wine reg delete "HKCU\\$KEY" /f >/dev/null 2>&1 || true
