#!/usr/bin/env bash
# A whole update through a host that loads and unloads the library:
# the link-target service offers a signed update of a product, vel_host runs
# a modal check that installs it without asking, here, and then unloads the
# library and ends. The check must report 1 with the installer's exit code,
# and the process must end cleanly after FreeLibrary (nothing of the library
# may run after it is gone).
#   vel_host_update_test.sh WORK_DIR BIN_DIR SIGNING_KEY_PEM
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
work=$1 bin=$2 key=$3

rm -rf "$work" && mkdir -p "$work/downloads" "$work/home"
cp -r "$ROOT/service/sample_content" "$work/content"
# The installer reports a code of its own, so the host's figure is its.
sed -i 's|^installargs: .*|installargs: /S /exit 7|' "$work/content/updates/10-vinet-demo-1.1.upd"
for name in vinet-demo-1.1-setup.exe vinet-demo-setup.exe; do
    "$ROOT/service/publish.sh" add-installer --key "$key" --downloads "$work/downloads" \
        --name "$name" "$bin/vel_test_installer.exe" >/dev/null || { echo "signing failed"; exit 1; }
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
"$ROOT/service/run.sh" --port "$port" --content "$work/content" --downloads "$work/downloads" \
    --request-log "$work/requests.log" >"$work/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -f "$bin/vel_rira.ini"' EXIT
for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/health" && break
    sleep 0.1
done

printf '[config]\r\nLinkTargetBase=http://127.0.0.1:%s\r\n' "$port" > "$bin/vel_rira.ini"
# A fault after the unload would start Wine's debugger, which waits; the
# time limit turns that into a failure.
cd "$bin"
output=$(WINEDEBUG=${WINEDEBUG:--all} timeout 120 wine vel_host.exe update \
    --key 'Software\Velmoran\vel_host_update_test' --product vinet-demo --version 1.0 0x060 2>&1 </dev/null)
status=$?
echo "$output"
echo "vel_host exit status: $status"
failed=0
grep -q '^update check result: 1' <<<"$output" || { echo "FAILED: the update was not installed"; failed=1; }
grep -q '^installer exit code: 7' <<<"$output" || { echo "FAILED: the installer's exit code was not reported"; failed=1; }
grep -q 'page fault' <<<"$output" && { echo "FAILED: a fault after the library was unloaded"; failed=1; }
[ "$status" = 0 ] || { echo "FAILED: vel_host did not end cleanly"; failed=1; }
grep -q '"target":"updatecheck"' "$work/requests.log" || { echo "FAILED: no update check reached the service"; failed=1; }
exit $failed
