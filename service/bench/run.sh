#!/usr/bin/env bash
# Load benchmark of the link-target service, on loopback only:
#  - gunicorn with 2 workers answering a news check of the sample content
#    (the request exactly as the library sends it, the request log written);
#  - nginx with 2 workers serving the same answer as a static file, at the
#    same address, in the same run;
# each driven by wrk at 64 connections. Prints requests per second and the
# 99th-percentile latency of both. Figures only: nothing passes or fails.
#   service/bench/run.sh [SECONDS]     (per server; default 10, at most 120)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SERVICE=$(cd "$HERE/.." && pwd)
DURATION=${1:-10}
[ "$DURATION" -ge 1 ] 2>/dev/null && [ "$DURATION" -le 120 ] || { echo "SECONDS: 1 to 120" >&2; exit 2; }
CONNECTIONS=64

for tool in gunicorn nginx wrk curl; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
chmod 755 "$WORK"   # nginx's workers read the answer file as another user
GUNICORN_PID=
NGINX_PID=
cleanup() {
    [ -z "$GUNICORN_PID" ] || kill "$GUNICORN_PID" 2>/dev/null || true
    [ -z "$NGINX_PID" ] || kill -QUIT "$NGINX_PID" 2>/dev/null || true
    [ -z "$GUNICORN_PID" ] || wait "$GUNICORN_PID" 2>/dev/null || true
    [ -z "$NGINX_PID" ] || wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # url
    for _ in $(seq 1 100); do curl -sf -o /dev/null "$1" && return 0; sleep 0.1; done
    echo "no answer from $1" >&2; return 1
}

VEL_SAMPLE_INSTALLER=${VEL_SAMPLE_INSTALLER:-$WORK/none.exe} \
    "$SERVICE/sample/prepare.sh" "$WORK/sample" >/dev/null

# A news check of the sample channel "news" by a first-time user.
QUERY='target=newshtml&product=vinet-demo&version=1.0&edition=std&lang=en-us&syslang=de-de&os=winnt&osversion=6.1.1.0&state=&cstat=news%3Don%3Btips%3Don&agent=velinet-1.50&channel=news&lastmsg='

gport=$(free_port)
( cd "$SERVICE" && \
  VEL_SERVICE_CONTENT="$SERVICE/sample_content" VEL_SERVICE_DOWNLOADS="$WORK/sample/downloads" \
  VEL_SERVICE_REQUEST_LOG="$WORK/requests.log" \
  exec gunicorn --preload -w 2 -b "127.0.0.1:$gport" --log-level warning vel_service.wsgi:application ) \
    2>"$WORK/gunicorn.log" &
GUNICORN_PID=$!
wait_for "http://127.0.0.1:$gport/health"

mkdir -p "$WORK/www" "$WORK/nginx-tmp"
# The same bytes, including the image address with gunicorn's port.
curl -sf -o "$WORK/www/reply.xml" "http://127.0.0.1:$gport/linktarget/?$QUERY"
chmod 644 "$WORK/www/reply.xml"

nport=$(free_port)
cat > "$WORK/nginx.conf" <<EOF
worker_processes 2;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log warn;
events { worker_connections 1024; }
http {
    access_log $WORK/nginx-access.log;
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    server {
        listen 127.0.0.1:$nport;
        root $WORK/www;
        location /linktarget/ {
            default_type "text/xml; charset=utf-8";
            add_header Cache-Control "public, max-age=60";
            try_files /reply.xml =404;
        }
    }
}
EOF
nginx -c "$WORK/nginx.conf" -p "$WORK" 2>"$WORK/nginx-start.log" &
NGINX_PID=$!
wait_for "http://127.0.0.1:$nport/linktarget/?$QUERY"
cmp -s "$WORK/www/reply.xml" <(curl -sf "http://127.0.0.1:$nport/linktarget/?$QUERY") \
    || { echo "nginx does not serve the same answer" >&2; exit 1; }

# wrk's 99th percentile is the "99%" line of its latency distribution.
measure() {  # label url
    local out
    out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "$2")
    local rps p99 errors bad
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<< "$out")
    p99=$(awk '$1 == "99%" {print $2}' <<< "$out")
    errors=$(grep -E '^ *Socket errors:' <<< "$out" | sed 's/^ *//' || true)
    bad=$(grep -E 'Non-2xx or 3xx responses' <<< "$out" | sed 's/^ *//' || true)
    printf '%-36s %12s req/s   p99 %9s' "$1" "$rps" "$p99"
    [ -z "$errors$bad" ] || printf '   (%s)' "$(echo $errors $bad)"
    printf '\n'
}

echo "news check, ${#QUERY}-byte query, $(stat -c %s "$WORK/www/reply.xml")-byte answer;" \
     "wrk -t2 -c$CONNECTIONS -d${DURATION}s on loopback, $(nproc) cores"
measure "gunicorn, 2 workers (vel_service)" "http://127.0.0.1:$gport/linktarget/?$QUERY"
measure "nginx, 2 workers (static file)" "http://127.0.0.1:$nport/linktarget/?$QUERY"
