# Sourced by the proxy test scripts: starts tinyproxy on a free loopback
# port with a configuration in the build tree.
#   start_tinyproxy DIR [CONFIG_LINE...]
# Sets tinyproxy_port and tinyproxy_pid; the caller stops it. The log is
# DIR/tinyproxy.log.
start_tinyproxy() {
    local dir=$1; shift
    mkdir -p "$dir"
    tinyproxy_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    {
        printf '%s\n' "Port $tinyproxy_port" "Listen 127.0.0.1" "Timeout 30" "MaxClients 20" \
            "Allow 127.0.0.1" "DisableViaHeader No" "LogFile \"$dir/tinyproxy.log\"" "LogLevel Info" \
            "PidFile \"$dir/tinyproxy.pid\""
        for line in "$@"; do printf '%s\n' "$line"; done
        if [ "$(id -u)" = 0 ]; then printf 'User root\nGroup root\n'; fi
    } > "$dir/tinyproxy.conf"
    tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >"$dir/tinyproxy.out" 2>&1 &
    tinyproxy_pid=$!
    # Wait until it accepts connections.
    for _ in $(seq 1 100); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $tinyproxy_port), 0.2).close()" \
            2>/dev/null && break
        sleep 0.1
    done
    if ! kill -0 "$tinyproxy_pid" 2>/dev/null; then
        echo "tinyproxy did not start:"; cat "$dir/tinyproxy.out"
        return 1
    fi
}

# The proxy tests' pair: a plain tinyproxy in DIR and one that wants Basic
# authentication ("user", "pass") in DIR/auth. Sets proxy_port and
# auth_proxy_port, and adds both to the caller's pids array.
start_test_proxies() {
    local dir=$1
    start_tinyproxy "$dir" || return 1
    pids+=("$tinyproxy_pid")
    proxy_port=$tinyproxy_port
    start_tinyproxy "$dir/auth" "BasicAuth user pass" || return 1
    pids+=("$tinyproxy_pid")
    auth_proxy_port=$tinyproxy_port
}
