#!/usr/bin/env bash
# Runs the dual-stack tests: first as they are (the tests that need a name
# of both families skip), then, as root, once more with that name in the
# hosts file for ::1 and 127.0.0.1, which is put back afterwards.
#   dual_stack_test.sh PROGRAM
set -uo pipefail

program=$1
name=vel-rira-dual.test
hosts=/etc/hosts
export WINEDEBUG=${WINEDEBUG:--all}

hosts_saved=
cleanup() {
    if [ -n "$hosts_saved" ]; then cat "$hosts_saved" > "$hosts"; rm -f "$hosts_saved"; fi
}
trap cleanup EXIT

status=0
echo "== $(basename "$program") without $name"
wine "$program" </dev/null || status=1

if [ "$(id -u)" = 0 ] && [ -w "$hosts" ]; then
    hosts_saved=$(mktemp)
    cp "$hosts" "$hosts_saved"
    printf '::1 %s\n127.0.0.1 %s\n' "$name" "$name" >> "$hosts"
    echo "== $(basename "$program") with $name in $hosts"
    wine "$program" --gtest_filter='*Name*:*Race*' </dev/null || status=1
    cat "$hosts_saved" > "$hosts"
    rm -f "$hosts_saved"
    hosts_saved=
else
    echo "== not root: the tests through a name of both families were skipped"
fi
exit $status
