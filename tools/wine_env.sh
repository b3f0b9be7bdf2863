# Sourced by the scripts that run Windows programs: an Xvfb display and a
# running wineserver for one Wine prefix.
#   start_wine PREFIX win64|win32    stop_wine
#   start_wine_on_display PREFIX win64|win32   (the display in DISPLAY)
# start_wine ends the calling script with a message when Xvfb cannot start:
# no Windows test can run without a display.
XVFB_PID=
start_wine() {  # prefix arch
    local dfile
    dfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    # Xvfb writes its display number once it accepts clients; give it ten
    # seconds, and stop if it has died or said nothing by then.
    for _ in $(seq 1 100); do
        [ -s "$dfile" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    local display
    display=$(head -n 1 "$dfile")
    rm -f "$dfile"
    if [ -z "$display" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "Xvfb did not start (is the xvfb package installed? run tools/setup.sh)" >&2
        kill "$XVFB_PID" 2>/dev/null
        XVFB_PID=
        exit 1
    fi
    export DISPLAY=":$display"
    _prepare_wine_prefix "$1" "$2"
    # Wine draws title bars itself when there is no window manager.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
}

# Wine on the display that DISPLAY names (a user's desktop, with its window
# manager): the prefix and the wineserver only.
start_wine_on_display() {  # prefix arch
    _prepare_wine_prefix "$1" "$2"
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f </dev/null >/dev/null 2>&1 || true
}

_prepare_wine_prefix() {  # prefix arch
    export WINEPREFIX=$1 WINEARCH=$2
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    # Wine's background processes inherit the output of whoever starts
    # them; started here, detached, they cannot keep ctest waiting.
    wineserver -p </dev/null >/dev/null 2>&1 || true  # may already run
    wineboot -i </dev/null >/dev/null 2>&1 || true
    # Windows' own UI fonts (Tahoma, MS Sans Serif): Wine ships look-alikes
    # but this prefix does not find them by itself, and without them "MS Shell
    # Dlg" falls back to a font with other metrics than a Windows user sees.
    local fonts=/usr/share/wine/fonts f
    if [ -d "$fonts" ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
        for f in "$fonts"/*.ttf; do
            [ -e "$f" ] || continue  # no fonts installed: the pattern stays unexpanded
            [ -e "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$f")" ] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
        done
    fi
}

stop_wine() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
    XVFB_PID=
}
