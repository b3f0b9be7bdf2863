#!/usr/bin/env bash
# One soak run under Wine (the caller has started it: WINEPREFIX, DISPLAY):
# a work folder with its own copy of the library, whose vel_rira.ini points
# at a loopback soak_server.py, and vel_soak in it.
#   soak_run.sh WORK_DIR BIN_DIR (--rounds N | --minutes M) [--sample N] [--warmup N]
# BIN_DIR holds vel_rira.dll, vel_soak.exe and lang/.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] || { sed -n '2,7p' "$0" | sed 's/^# *//' >&2; exit 2; }
work=$1 bin=$2
shift 2

rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
cp "$bin/vel_rira.dll" "$bin/vel_soak.exe" "$work/" || exit 2
cp -r "$bin/lang" "$work/lang" || exit 2

python3 "$HERE/soak_server.py" "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null' EXIT
for _ in $(seq 1 100); do
    [ -s "$work/port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/port" ] || { echo "the soak server did not start"; cat "$work/server.log"; exit 2; }
port=$(cat "$work/port")
printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$port" > "$work/vel_rira.ini"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
cd "$work"
WINEDEBUG=${WINEDEBUG:--all} wine vel_soak.exe --dll "$(windows_path "$work/vel_rira.dll")" \
    --server "http://127.0.0.1:$port" --work "$(windows_path "$work")" "$@" </dev/null
