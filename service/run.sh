#!/usr/bin/env bash
# Starts the link-target service on one machine with the standard library's
# HTTP server, on loopback unless --host says otherwise:
#   service/run.sh [--port N] [--host ADDRESS] [--content FOLDER]
#                  [--downloads FOLDER] [--request-log FILE]
# Without --content it serves the sample content, prepared (keys, signed
# sample installer) into build/service/sample on first use, and signs its
# answers with the sample's answer key (VEL_SAMPLE_ANSWER_KEY names another).
# --answer-key PRIVATE.pem (or VEL_SERVICE_ANSWER_KEY) signs every answer.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PY=${VEL_PYTHON:-/usr/bin/python3}

args=("$@")
has_content=0
for a in "$@"; do [ "$a" = --content ] && has_content=1; done
if [ "$has_content" = 0 ]; then
    SAMPLE=${VEL_SAMPLE_BUILD:-$HERE/../build/service/sample}
    "$HERE/sample/prepare.sh" "$SAMPLE" >&2
    args+=(--content "$HERE/sample_content" --downloads "$SAMPLE/downloads")
    has_key=0
    for a in "$@"; do [ "$a" = --answer-key ] && has_key=1; done
    if [ "$has_key" = 0 ] && [ -z "${VEL_SERVICE_ANSWER_KEY:-}" ]; then
        args+=(--answer-key "${VEL_SAMPLE_ANSWER_KEY:-$SAMPLE/keys/answer_private.pem}")
    fi
fi
export PYTHONPATH="$HERE${PYTHONPATH:+:$PYTHONPATH}"
exec "$PY" -m vel_service.serve "${args[@]}"
