#!/usr/bin/env bash
# Load benchmark of the link-target service, on loopback only, in one run:
#  - gunicorn alone (2 workers of 4 threads each) answering a news check of
#    the sample content, signed with the sample's answer key (the request
#    exactly as the library sends it, the request log written);
#  - the cache tier: the reference nginx configuration (service/deploy)
#    in front of that gunicorn, its cache warm;
#  - nginx with 2 workers serving the same answer as a static file, as this
#    benchmark always measured it, and again with the tier's buffered access
#    log and open-file cache;
# each driven by wrk at 64 connections. Prints requests per second and the
# 99th-percentile latency of each, and the tier's share of the static
# figures. Figures only: nothing passes or fails.
#   service/bench/run.sh [SECONDS]     (per server; default 15, at most 120)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SERVICE=$(cd "$HERE/.." && pwd)
DURATION=${1:-15}
[ "$DURATION" -ge 1 ] 2>/dev/null && [ "$DURATION" -le 120 ] || { echo "SECONDS: 1 to 120" >&2; exit 2; }
CONNECTIONS=64

for tool in gunicorn nginx wrk curl; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
chmod 755 "$WORK"   # nginx's workers read the answer file as another user
GUNICORN_PID=
NGINX_PID=
TIER_PID=
cleanup() {
    [ -z "$GUNICORN_PID" ] || kill "$GUNICORN_PID" 2>/dev/null || true
    [ -z "$NGINX_PID" ] || kill -QUIT "$NGINX_PID" 2>/dev/null || true
    [ -z "$TIER_PID" ] || kill -QUIT "$TIER_PID" 2>/dev/null || true
    [ -z "$GUNICORN_PID" ] || wait "$GUNICORN_PID" 2>/dev/null || true
    [ -z "$NGINX_PID" ] || wait "$NGINX_PID" 2>/dev/null || true
    [ -z "$TIER_PID" ] || wait "$TIER_PID" 2>/dev/null || true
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

# gthread workers keep connections open (wrk's and the tier's), which the
# sync workers close after every answer.
GUNICORN_ARGS=(-k gthread -w 2 --threads 4)
gport=$(free_port)
( cd "$SERVICE" && \
  VEL_SERVICE_CONTENT="$SERVICE/sample_content" VEL_SERVICE_DOWNLOADS="$WORK/sample/downloads" \
  VEL_SERVICE_REQUEST_LOG="$WORK/requests.log" VEL_SERVICE_ANSWER_KEY="$WORK/sample/keys/answer_private.pem" \
  exec gunicorn --preload "${GUNICORN_ARGS[@]}" -b "127.0.0.1:$gport" --log-level warning \
      vel_service.wsgi:application ) 2>"$WORK/gunicorn.log" &
GUNICORN_PID=$!
wait_for "http://127.0.0.1:$gport/health"

# The cache tier: the reference configuration with local addresses.
tport=$(free_port)
mkdir -p "$WORK/tier"
/usr/bin/python3 "$SERVICE/deploy/local_tier.py" --listen "127.0.0.1:$tport" --service "127.0.0.1:$gport" \
    --media "$SERVICE/sample_content/media" --downloads "$WORK/sample/downloads" --scratch "$WORK/tier" \
    > "$WORK/tier.conf"
nginx -c "$WORK/tier.conf" -p "$WORK/tier" -g "daemon off;" 2>"$WORK/tier-start.log" &
TIER_PID=$!
wait_for "http://127.0.0.1:$tport/health"

mkdir -p "$WORK/www" "$WORK/nginx-tmp"
# The same bytes as the tier's (the image address names the tier's port).
curl -sf -o "$WORK/www/reply.xml" "http://127.0.0.1:$tport/linktarget/?$QUERY"
chmod 644 "$WORK/www/reply.xml"
[ "$(curl -s -o /dev/null -w '%header{x-cache-status}' "http://127.0.0.1:$tport/linktarget/?$QUERY")" = HIT ] \
    || echo "note: the tier did not report a cache hit" >&2

# Two static servers: as this benchmark has always measured it, and with the
# tier's buffered access log and open-file cache.
nport=$(free_port)
oport=$(free_port)
cat > "$WORK/nginx.conf" <<EOF
worker_processes 2;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log warn;
events { worker_connections 1024; }
http {
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    default_type "text/xml; charset=utf-8";
    server {
        listen 127.0.0.1:$nport;
        access_log $WORK/nginx-access.log;
        root $WORK/www;
        location /linktarget/ {
            add_header Cache-Control "public, max-age=60";
            try_files /reply.xml =404;
        }
    }
    server {
        listen 127.0.0.1:$oport;
        access_log $WORK/nginx-access-tuned.log combined buffer=64k flush=1s;
        open_file_cache max=1000 inactive=60s;
        open_file_cache_valid 5s;
        root $WORK/www;
        location /linktarget/ {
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

# The four are measured in turns, ROUNDS slices of SECONDS/ROUNDS each, so
# that a burst of other work on a shared machine falls on all of them alike.
# Such work only ever lowers a figure, so each server's best slice stands for
# it (req/s and the 99th percentile of that slice, wrk's "99%" line); the
# mean over all slices is printed beside it.
ROUNDS=5
SLICE=$(( (DURATION + ROUNDS - 1) / ROUNDS ))
LABELS=("gunicorn alone, 2 workers x 4 threads" "nginx cache tier in front of it"
        "nginx static file, 2 workers" "nginx static, + tier's log and file cache")
URLS=("http://127.0.0.1:$gport/linktarget/?$QUERY" "http://127.0.0.1:$tport/linktarget/?$QUERY"
      "http://127.0.0.1:$nport/linktarget/?$QUERY" "http://127.0.0.1:$oport/linktarget/?$QUERY")
declare -a RPS P99 NOTES
to_ms() {  # wrk latency (850.00us, 4.41ms, 1.20s) in milliseconds
    awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /s$/ && v !~ /ms$/) n *= 1000; print n }'
}
for _ in $(seq 1 "$ROUNDS"); do
    for i in 0 1 2 3; do
        out=$(wrk -t2 -c"$CONNECTIONS" -d"${SLICE}s" --latency "${URLS[$i]}")
        RPS[$i]="${RPS[$i]:-} $(awk '/^Requests\/sec:/ {print $2}' <<< "$out")"
        P99[$i]="${P99[$i]:-} $(to_ms "$(awk '$1 == "99%" {print $2}' <<< "$out")")"
        note=$(grep -E '^ *(Socket errors:|Non-2xx or 3xx responses)' <<< "$out" | sed 's/^ *//' | tr '\n' ' ' || true)
        [ -z "$note" ] || NOTES[$i]="${NOTES[$i]:-}$note"
    done
done
mean() { tr ' ' '\n' <<< "$1" | awk 'NF { s += $1; n++ } END { printf "%.0f", s / n }'; }
best() {  # "rps p99" of the slice with the most requests per second
    paste <(tr ' ' '\n' <<< "$1" | awk 'NF') <(tr ' ' '\n' <<< "$2" | awk 'NF') | sort -g -r | head -n 1
}

echo "news check, ${#QUERY}-byte query, $(stat -c %s "$WORK/www/reply.xml")-byte signed answer;" \
     "wrk -t2 -c$CONNECTIONS, $ROUNDS rounds of ${SLICE}s each on loopback, $(nproc) cores," \
     "load average $(cut -d' ' -f1 /proc/loadavg) at the end"
declare -a BEST
printf '%-40s %10s        %11s   %s\n' "" "best slice" "" "mean of slices"
for i in 0 1 2 3; do
    read -r rps p99 <<< "$(best "${RPS[$i]}" "${P99[$i]}")"
    BEST[$i]=$rps
    printf '%-40s %10.0f req/s   p99 %6.2f ms   %8s req/s' "${LABELS[$i]}" "$rps" "$p99" "$(mean "${RPS[$i]}")"
    [ -z "${NOTES[$i]:-}" ] || printf '   (%s)' "${NOTES[$i]}"
    printf '\n'
done
ratio() {  # label tier static-index
    awk -v l="$1" -v t="${BEST[1]}" -v s="${BEST[$2]}" -v tm="$(mean "${RPS[1]}")" -v sm="$(mean "${RPS[$2]}")" \
        'BEGIN { if (s > 0 && sm > 0) printf "cache tier / %s: %.2f (means: %.2f)\n", l, t / s, tm / sm }'
}
ratio "static file" 2
ratio "static file with the tier's log and file cache" 3
reached=$(grep -c '"/linktarget/"' "$WORK/requests.log" || true)
echo "news checks that reached gunicorn (its own measurement included): $reached"
