#!/usr/bin/env bash
# Runs the proxy tests of the network subsystem through a real HTTP proxy:
# starts tinyproxy on a free loopback port, and a second one that wants
# Basic authentication ("user", "pass"), with configurations in the build
# tree, runs the given Wine test programs with
# VEL_TEST_PROXY=127.0.0.1:port and VEL_TEST_AUTH_PROXY=127.0.0.1:port, and
# stops both again.
#   tinyproxy_test.sh WORK_DIR PROGRAM[:GTEST_FILTER]...
set -uo pipefail

work=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=src/net/win_tests/tinyproxy_start.sh
. "$here/tinyproxy_start.sh"

pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done' EXIT
start_test_proxies "$work" || exit 1

status=0
for spec in "$@"; do
    program=${spec%%:*}
    filter=*
    [ "$spec" != "$program" ] && filter=${spec#*:}
    echo "== $(basename "$program") --gtest_filter=$filter via tinyproxy on port $proxy_port (login: $auth_proxy_port)"
    VEL_TEST_PROXY="127.0.0.1:$proxy_port" VEL_TEST_AUTH_PROXY="127.0.0.1:$auth_proxy_port" WINEDEBUG=${WINEDEBUG:--all} \
        wine "$program" --gtest_filter="$filter" </dev/null || status=1
done
echo "== proxy log"; tail -n 20 "$work/tinyproxy.log" 2>/dev/null
echo "== log of the proxy that wants a login"; tail -n 10 "$work/auth/tinyproxy.log" 2>/dev/null
exit $status
