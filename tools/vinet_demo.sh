#!/usr/bin/env bash
# The demo application against the link-target service with its sample
# content, on loopback:
#   tools/vinet_demo.sh BIN OUT [ENTRY]
# BIN holds vel_rira.dll, vinet-demo.exe, vel_test_installer.exe and lang/;
# Wine and a display must be running (tools/wine_env.sh). The sample
# installer is the test installer built in BIN. The demo is installed into
# OUT/demo-install with a vel_rira.ini that points at the service, runs
# a download, then ENTRY of its menu (default: news), and leaves
# OUT/vinet_demo.png, a screenshot cropped to its window, and
# OUT/vinet_demo_ENTRY.png, one of the window that the entry opens.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$1
OUT=$2
ENTRY=${3:-news}
INSTALL="$OUT/demo-install"
rm -rf "$INSTALL" && mkdir -p "$INSTALL"
rm -f "$OUT/demo-requests.log"
cp "$BIN/vel_rira.dll" "$BIN/vinet-demo.exe" "$INSTALL/"
[ ! -f "$BIN/vel_updateMediator.exe" ] || cp "$BIN/vel_updateMediator.exe" "$INSTALL/"
[ ! -d "$BIN/lang" ] || cp -r "$BIN/lang" "$INSTALL/"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
VEL_SAMPLE_INSTALLER="$BIN/vel_test_installer.exe" VEL_SAMPLE_BUILD="$OUT/service-sample" \
    "$ROOT/service/run.sh" --port "$port" --request-log "$OUT/demo-requests.log" \
    > "$OUT/demo-service.log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/health" && break; sleep 0.1; done
echo "link-target service: http://127.0.0.1:$port (sample content)"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$port" > "$INSTALL/vel_rira.ini"
printf '[demo]\r\ndownloadURL=http://127.0.0.1:%s/downloads/vinet-demo-1.1-setup.exe\r\n' "$port" > "$INSTALL/vinet-demo.ini"

cd "$INSTALL"
# Crops OUT/NAME_full.png to the window titled TITLE into OUT/NAME.png.
shoot() {  # name title
    import -window root "$OUT/$1_full.png"
    xwininfo -root -tree > "$OUT/$1_geometry.txt" 2>&1 || true
    python3 - "$OUT/$1_full.png" "$OUT/$1.png" "$OUT/$1_geometry.txt" "$2" <<'PY' || cp "$OUT/$1_full.png" "$OUT/$1.png"
import re, subprocess, sys
text = open(sys.argv[3]).read()
match = re.search('"' + re.escape(sys.argv[4]) + r'".*?(\d+x\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', text)
size, x, y = match.group(1), match.group(2), match.group(3)
subprocess.run(["convert", sys.argv[1], "-crop", f"{size}+{x}+{y}", "+repage", sys.argv[2]], check=True)
PY
    echo "screenshot: $OUT/$1.png"
}

# The window itself, with its log, after a download with progress.
wine vinet-demo.exe /run download /quit 5 &
demo_pid=$!
sleep 3
shoot vinet_demo "Vinet Demo"
wait "$demo_pid" || true

# Then the entry asked for, and the window it opens.
wine vinet-demo.exe /run "$ENTRY" /quit 8 &
demo_pid=$!
sleep 5
case $ENTRY in
    news) shoot vinet_demo_news "New message" ;;
    config) shoot vinet_demo_config "News Channel Configuration" ;;
    *) shoot "vinet_demo_$ENTRY" "Vinet Demo" ;;
esac
wait "$demo_pid" || true
echo "requests the service received:"
sed 's/^/  /' "$OUT/demo-requests.log" 2>/dev/null || true
