#!/usr/bin/env bash
# Runs the https tests: makes a throwaway CA and certificates in WORK_DIR,
# starts the loopback TLS servers (tls_test_server.py), tinyproxy, and a
# second tinyproxy that wants Basic authentication, runs the given Wine
# test programs with VEL_TEST_TLS (the servers' folder, as a Windows path),
# VEL_TEST_PROXY and VEL_TEST_AUTH_PROXY set, then checks vel_host's
# download against the servers with the test CA pinned and without. As root, one more
# run of the system-store case follows with the test CA added to the
# system's CA bundle, which is put back afterwards.
#   tls_test.sh WORK_DIR VEL_HOST PROGRAM[:GTEST_FILTER]...
set -uo pipefail

work=$1; host=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
export WINEDEBUG=${WINEDEBUG:--all}

pids=()
bundle=/etc/ssl/certs/ca-certificates.crt
bundle_saved=
cleanup() {
    if [ -n "$bundle_saved" ]; then cat "$bundle_saved" > "$bundle"; fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

python3 "$here/tls_test_server.py" "$work" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/ports.txt" ] && break; sleep 0.1; done
if [ ! -s "$work/ports.txt" ]; then
    echo "the TLS test servers did not start:"; cat "$work/server.log"; exit 1
fi

# shellcheck source=src/net/win_tests/tinyproxy_start.sh
. "$here/tinyproxy_start.sh"
start_test_proxies "$work" || exit 1

windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
export VEL_TEST_TLS=$(windows_path "$work")
export VEL_TEST_PROXY="127.0.0.1:$proxy_port"
export VEL_TEST_AUTH_PROXY="127.0.0.1:$auth_proxy_port"

status=0
for spec in "$@"; do
    program=${spec%%:*}
    filter=*
    [ "$spec" != "$program" ] && filter=${spec#*:}
    echo "== $(basename "$program") --gtest_filter=$filter"
    wine "$program" --gtest_filter="$filter" </dev/null || status=1
done

# vel_host in an installation of its own: the download succeeds with the
# test CA pinned and fails, saying why, without it.
if [ "$host" = none ]; then
    echo "== vel_host is not built (tools left out): its download is not tried"
    exit $status
fi
inst="$work/host"
mkdir -p "$inst"
cp "$host" "$(dirname "$host")/vel_rira.dll" "$inst/"
cp "$work/ca.pem" "$inst/service-ca.pem"
good=$(sed -n 's/^good=//p' "$work/ports.txt")
url="https://localhost:$good/bytes/123456"
printf '[config]\r\nTrustedCertificates=service-ca.pem\r\n' > "$inst/vel_rira.ini"
echo "== vel_host download $url (test CA pinned)"
if ( cd "$inst" && wine vel_host.exe download "$url" got.bin </dev/null ) > "$work/host_pinned.out" 2>&1 \
   && [ "$(stat -c %s "$inst/got.bin" 2>/dev/null)" = 123456 ]; then
    echo "ok: $(tr -d '\r' < "$work/host_pinned.out" | tail -n 1)"
else
    echo "FAIL: the pinned download did not succeed:"; cat "$work/host_pinned.out"; status=1
fi
rm -f "$inst/vel_rira.ini" "$inst/got.bin"
echo "== vel_host download $url (nothing pinned, the test CA unknown to the system)"
# The reason comes from the diagnostic log, switched on for this run.
log_key='HKCU\Software\Velmoran\vel_rira'
wine reg add "$log_key" /v enableLogging /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine reg add "$log_key" /v logFile /t REG_SZ /d "$(windows_path "$work/host.log")" /f >/dev/null 2>&1
( cd "$inst" && wine vel_host.exe download "$url" got.bin </dev/null ) > "$work/host_system.out" 2>&1
host_rc=$?
wine reg delete "$log_key" /v enableLogging /f >/dev/null 2>&1
wine reg delete "$log_key" /v logFile /f >/dev/null 2>&1
if [ "$host_rc" = 0 ]; then
    echo "FAIL: the download succeeded without trust in the test CA"; status=1
elif grep -q "not trusted" "$work/host_system.out"; then
    echo "ok: $(tr -d '\r' < "$work/host_system.out" | grep 'not trusted' | tail -n 1)"
else
    echo "FAIL: no clear reason given:"; cat "$work/host_system.out"; status=1
fi

# The system store, trusting the test CA for a moment (Wine reads the
# host's bundle in each process).
if [ "$(id -u)" = 0 ] && [ -w "$bundle" ]; then
    bundle_saved="$work/ca-certificates.crt.saved"
    cp "$bundle" "$bundle_saved"
    cat "$work/ca.pem" >> "$bundle"
    for spec in "$@"; do
        program=${spec%%:*}
        echo "== $(basename "$program") with the test CA in the system store"
        VEL_TEST_TLS_SYSTEM_CA=1 wine "$program" --gtest_filter='*SystemStore*:*Download*' </dev/null || status=1
    done
    cat "$bundle_saved" > "$bundle"
    bundle_saved=
else
    echo "== not root: the system store is tested by its refusals only"
fi
exit $status
