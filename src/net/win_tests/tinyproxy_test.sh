#!/usr/bin/env bash
# Runs the proxy tests of the network subsystem through a real HTTP proxy:
# starts tinyproxy on a free loopback port with a configuration in the build
# tree, runs the given Wine test programs with VEL_TEST_PROXY=127.0.0.1:port,
# and stops tinyproxy again.
#   tinyproxy_test.sh WORK_DIR PROGRAM[:GTEST_FILTER]...
set -uo pipefail

work=$1; shift
mkdir -p "$work"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

conf="$work/tinyproxy.conf"
cat > "$conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 30
MaxClients 20
Allow 127.0.0.1
DisableViaHeader No
LogFile "$work/tinyproxy.log"
LogLevel Info
PidFile "$work/tinyproxy.pid"
CONF
if [ "$(id -u)" = 0 ]; then
    printf 'User root\nGroup root\n' >> "$conf"
fi

tinyproxy -d -c "$conf" </dev/null >"$work/tinyproxy.out" 2>&1 &
proxy_pid=$!
trap 'kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null' EXIT

# Wait until it accepts connections.
for _ in $(seq 1 100); do
    if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2).close()" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if ! kill -0 "$proxy_pid" 2>/dev/null; then
    echo "tinyproxy did not start:"; cat "$work/tinyproxy.out"
    exit 1
fi

status=0
for spec in "$@"; do
    program=${spec%%:*}
    filter=*
    [ "$spec" != "$program" ] && filter=${spec#*:}
    echo "== $(basename "$program") --gtest_filter=$filter via tinyproxy on port $port"
    VEL_TEST_PROXY="127.0.0.1:$port" WINEDEBUG=${WINEDEBUG:--all} \
        wine "$program" --gtest_filter="$filter" </dev/null || status=1
done
echo "== proxy log"; tail -n 20 "$work/tinyproxy.log" 2>/dev/null
exit $status
