#!/usr/bin/env bash
# Publishing helpers (keys, signed installers, the answer key, content check); see
# `service/publish.sh --help`.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH="$HERE${PYTHONPATH:+:$PYTHONPATH}"
exec "${VEL_PYTHON:-/usr/bin/python3}" -m vel_service.publish "$@"
