#!/usr/bin/env bash
# The demo application against the link-target service with its sample
# content, on loopback:
#   tools/vinet_demo.sh BIN OUT [--key PRIVATE.pem] [--interactive]
# BIN holds vel_rira.dll, vinet-demo.exe, demo-press.exe,
# vel_test_installer.exe, vel_updateMediator.exe and lang/; Wine must be
# running on a display (tools/wine_env.sh). The demo is installed into
# OUT/demo-install beside the library, its packs and a vel_rira.ini that
# points at the service.
#
# The sample installer is the test installer of BIN, signed with PRIVATE.pem
# (default: the throwaway key of BIN's build folder, BIN/../update_signing),
# so that the library of BIN, which carries that key's public half, accepts
# it. No private key is needed for any other purpose.
#
# With --interactive it opens the demo's window and waits until the user has
# closed it. Otherwise it runs the tour: it drives the demo through its menu
# with demo-press (news check, message window, channel configuration, update
# check, update dialog, installation, download), saves a screenshot of each
# window cropped to it into OUT, and prints what each step returned and where
# its picture is. A step that fails ends the tour with a message and exit
# status 1.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)
shift 2
KEY=$BIN/../update_signing/private.pem
INTERACTIVE=0
while [ $# -gt 0 ]; do
    case $1 in
        --key) KEY=$2; shift 2 ;;
        --interactive) INTERACTIVE=1; shift ;;
        *) echo "vinet_demo.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ ! -f "$KEY" ]; then
    echo "no private key to sign the sample installer with ($KEY):" >&2
    echo "this build was configured with a public key of its own; name its private key with --key" >&2
    exit 1
fi
KEY=$(cd "$(dirname "$KEY")" && pwd)/$(basename "$KEY")

# Seconds to wait for each window or answer before a step counts as failed.
STEP_SECONDS=${VEL_TOUR_STEP_SECONDS:-30}
INSTALL="$OUT/demo-install"
LOG="$OUT/vinet-demo.log"
REQUESTS="$OUT/demo-requests.log"
REGISTRY_KEY='Software\Velmoran\vinet-demo'

winpath() { printf 'Z:%s' "$(tr / '\\' <<< "$1")"; }

rm -rf "$INSTALL" && mkdir -p "$INSTALL"
rm -f "$REQUESTS" "$LOG" "$OUT"/tour_*.png
cp "$BIN/vel_rira.dll" "$BIN/vinet-demo.exe" "$BIN/vel_updateMediator.exe" "$INSTALL/"
cp -r "$BIN/lang" "$INSTALL/"

service_pid=
demo_pid=
cleanup() {
    if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
        wine "$BIN/demo-press.exe" "Vinet Demo" close 1 >/dev/null 2>&1 || true
        sleep 1
        kill "$demo_pid" 2>/dev/null || true
    fi
    [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The service signs its answers with the answer key of the same build
# folder, which the library trusts (a build that requires signed answers
# takes nothing else).
ANSWER_KEY=$(dirname "$KEY")/answer_private.pem
[ -f "$ANSWER_KEY" ] || ANSWER_KEY=
env VEL_SAMPLE_INSTALLER="$BIN/vel_test_installer.exe" VEL_SAMPLE_BUILD="$OUT/service-sample" VEL_SAMPLE_KEY="$KEY" \
    ${ANSWER_KEY:+"VEL_SAMPLE_ANSWER_KEY=$ANSWER_KEY"} "$ROOT/service/run.sh" --port "$port" --request-log "$REQUESTS" > "$OUT/demo-service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/health" && break; sleep 0.1; done
if ! curl -sf -o /dev/null "http://127.0.0.1:$port/health"; then
    cat "$OUT/demo-service.log" >&2
    echo "the link-target service did not start (its output is above)" >&2
    exit 1
fi
echo "link-target service: http://127.0.0.1:$port (sample content, installer signed with $KEY)"
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$port" > "$INSTALL/vel_rira.ini"
# 0x0C8: result messages, the Settings button, and the installer run here
# and waited for, so that its exit code comes back to the application.
# The channels' names and descriptions are the application's own texts.
printf '[demo]\r\nupdateOptions=0x0C8\r\ndownloadURL=http://127.0.0.1:%s/downloads/vinet-demo-1.1-setup.exe\r\n%s\r\n%s\r\n%s\r\n%s\r\n' \
    "$port" "name.news=Product News" "desc.news=What is new in Vinet Demo" \
    "name.tips=Tips" "desc.tips=A tip of the week for working faster" > "$INSTALL/vinet-demo.ini"

# A fresh user: no message shown yet, no update declined, no check recorded.
wine reg delete "HKCU\\$REGISTRY_KEY" /f >/dev/null 2>&1 || true
cd "$INSTALL"

if [ "$INTERACTIVE" = 1 ]; then
    echo "the demo's window is open; close it to end the demo"
    wine vinet-demo.exe /log "$(winpath "$LOG")"
    exit 0
fi

# --- the tour -------------------------------------------------------------

fail() {
    echo "tour failed: $*" >&2
    if import -window root "$OUT/tour_failure.png" 2>/dev/null; then
        echo "the screen at that moment: $OUT/tour_failure.png" >&2
    fi
    if [ -f "$LOG" ]; then
        echo "the demo's log:" >&2
        tr -d '\r' < "$LOG" | sed 's/^/  /' >&2
    fi
    exit 1
}

# Waits for a line of the demo's log that starts with PREFIX and prints the
# last one.
wait_for_log() {  # prefix what
    local line
    for _ in $(seq 1 $((STEP_SECONDS * 10))); do
        line=$(tr -d '\r' < "$LOG" 2>/dev/null | grep -F -- "$1" | tail -n 1 || true)
        if [ -n "$line" ]; then
            printf '%s\n' "$line"
            return 0
        fi
        sleep 0.1
    done
    fail "$2: no \"$1\" in the demo's log within $STEP_SECONDS seconds"
}

# Waits for a viewable top-level window titled TITLE on the display and
# prints its X window id.
wait_for_window() {  # title
    local id
    for _ in $(seq 1 $((STEP_SECONDS * 10))); do
        id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }')
        if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    fail "no window \"$1\" appeared within $STEP_SECONDS seconds"
}

# Waits for the window titled TITLE like wait_for_window, but fails at once
# when the library shows one of its error boxes instead.
wait_for_window_or_error() {  # title
    local tree id
    for _ in $(seq 1 $((STEP_SECONDS * 10))); do
        tree=$(xwininfo -root -tree 2>/dev/null)
        id=$(awk -v t="\"$1\":" 'index($0, t) { print $1; exit }' <<< "$tree")
        if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return 0
        fi
        grep -q '"Download Invalid":' <<< "$tree" && fail "the library rejected the downloaded installer" \
            "(\"Download Invalid\"): its signature does not match the key the library carries"
        grep -q '"Download Error":' <<< "$tree" && fail "the download of the installer failed (\"Download Error\")"
        grep -q '"Error":' <<< "$tree" && fail "the library reported an error (a box titled \"Error\")"
        sleep 0.1
    done
    fail "no window \"$1\" appeared within $STEP_SECONDS seconds"
}

# Waits until the service has answered a request whose path is PATH.
wait_for_request() {  # path
    for _ in $(seq 1 $((STEP_SECONDS * 10))); do
        grep -q "\"path\":\"$1\"" "$REQUESTS" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the service received no request for $1 within $STEP_SECONDS seconds"
}

# Saves the screen cropped to the window with X id ID as OUT/NAME.png.
shoot() {  # name id
    local info x y w h
    info=$(xwininfo -id "$2")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<< "$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<< "$info")
    w=$(awk '/Width:/ { print $NF }' <<< "$info")
    h=$(awk '/Height:/ { print $NF }' <<< "$info")
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$OUT/$1.png"
}

# Posts a command to the window titled TITLE (a menu entry of the demo, a
# button of a dialog), or closes it with "close".
press() {  # title id|close
    wine "$BIN/demo-press.exe" "$1" "$2" "$STEP_SECONDS" >/dev/null 2>&1 \
        || fail "could not press $2 in the window \"$1\""
}

# Gives a window that has just appeared time to paint what it loads.
settle() { sleep "${VEL_TOUR_SETTLE_SECONDS:-1}"; }

summary=()
step() {  # name returned picture
    summary+=("$(printf '%-22s %s' "$1" "$2")")
    [ -z "$3" ] || summary+=("$(printf '%-22s picture: %s' "" "$3")")
    printf '  %-22s %s\n' "$1" "$2"
}

# The demo's menu commands (tools/demo_app/vinet_demo.c).
MENU_CHECK_NEWS=100
MENU_CONFIGURE_CHANNELS=101
MENU_CHECK_FOR_UPDATE=102
MENU_DOWNLOAD=104

echo "tour of vinet-demo (log: $LOG)"
wine vinet-demo.exe /log "$(winpath "$LOG")" /quit 600 &
demo_pid=$!
wait_for_window "Vinet Demo" > /dev/null
wait_for_log "vinet_Init() = " "start" > /dev/null

# 1. News check and the message window, with its picture from the service.
press "Vinet Demo" $MENU_CHECK_NEWS
started=$(wait_for_log "vinet_InfoCheckStart(" "news check")
ended=$(wait_for_log "news check ended: " "news check")
grep -q "a new message" <<< "$ended" || fail "news check: $ended (expected a new message)"
step "news check" "${started%% (*}; ${ended#news check ended: }" ""
window=$(wait_for_window "New message")
shown=$(wait_for_log "vinet_InfoCheckShowInfo() = " "message window")
wait_for_request /media/news.gif
settle
shoot tour_news_message "$window"
step "message window" "$shown" "$OUT/tour_news_message.png"
press "New message" 2

# 2. The channel configuration.
press "Vinet Demo" $MENU_CONFIGURE_CHANNELS
window=$(wait_for_window "News Channel Configuration")
settle
shoot tour_channels "$window"
press "News Channel Configuration" 1
wait_for_log "vinet_InfoCheckDoConfig() returned" "channel configuration" > /dev/null
step "channel configuration" "vinet_InfoCheckDoConfig() returned" "$OUT/tour_channels.png"

# 3. The update check, the update dialog with its description, and the
# installation: the installer runs here and its exit code comes back.
press "Vinet Demo" $MENU_CHECK_FOR_UPDATE
window=$(wait_for_window "Update Available")
answer=$(grep '"target":"updatecheck"' "$REQUESTS" | tail -n 1 | python3 -c \
    'import json, sys; r = json.loads(sys.stdin.read()); print("the service answered %d, %d bytes" % (r["status"], r["bytes"]))')
step "update check" "$answer" ""
settle
shoot tour_update_dialog "$window"
step "update dialog" "\"Update Available\" with the description; \"Update now\" pressed" "$OUT/tour_update_dialog.png"
press "Update Available" 1
window=$(wait_for_window_or_error "Sample installer")
shoot tour_installer "$window"
result=$(wait_for_log "vinet_UpdateManagerDoModalCheck() = " "installation")
grep -q "= 1 " <<< "$result" || fail "installation: $result (expected 1, the installer ran and ended)"
code=$(wait_for_log "vinet_UpdateManagerGetUpdateInstallerExitCode() = " "installation")
[ "${code##* = }" = 3 ] || fail "installation: $code (the sample installer exits with 3)"
step "installation" "${result}; exit code ${code##* = }" "$OUT/tour_installer.png"

# 4. A download with progress; the file must match the served one.
press "Vinet Demo" $MENU_DOWNLOAD
started=$(wait_for_log "vinet_HTTPDownloadStart(" "download")
ended=$(wait_for_log "download ended: " "download")
grep -q "complete" <<< "$ended" || fail "download: $ended"
cmp -s "$INSTALL/download.bin" "$OUT/service-sample/downloads/vinet-demo-1.1-setup.exe" \
    || fail "download: the downloaded file differs from the served one"
window=$(wait_for_window "Vinet Demo")
settle
shoot tour_demo_window "$window"
step "download" "${started##*= } (started); ${ended#download ended: }, same bytes as served" "$OUT/tour_demo_window.png"

press "Vinet Demo" close
wait "$demo_pid" || true
demo_pid=

echo
echo "tour summary:"
printf '  %s\n' "${summary[@]}"
echo "requests the service received: $REQUESTS"
