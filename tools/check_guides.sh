#!/usr/bin/env bash
# Runs every shell command that the guides show, so that none goes stale:
#   tools/check_guides.sh BIN [GUIDE.md...]        (default: docs/*.md)
# Each fenced block whose info string is "sh" is run; other blocks (c, ini,
# text, ...) are only shown. The blocks of one guide run in order in one
# bash session (set -euo pipefail), so a block may use what an earlier one
# made, and a server started in the background with "&" is stopped when the
# guide ends. They run in a scratch folder that looks like a checkout (the
# repository's top-level entries linked in, without build/), with BIN, the
# native build's programs (vel_keytool, vel_sign, vel_langpack), first on
# PATH. Two things are changed before a run: the port 8080 becomes a free
# port, and 0.0.0.0 becomes 127.0.0.1, so that nothing listens beyond this
# machine and two runs do not collide.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "$1" && pwd)
shift
guides=("$@")
[ ${#guides[@]} -gt 0 ] || guides=("$ROOT"/docs/*.md)

status=0
for guide in "${guides[@]}"; do
    name=$(basename "$guide")
    scratch=$(mktemp -d)
    for entry in "$ROOT"/* "$ROOT"/.[!.]*; do
        base=$(basename "$entry")
        case $base in build|.git|'.[!.]*') continue ;; esac
        ln -s "$entry" "$scratch/$base"
    done
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

    # The guide's sh blocks as one script; each block first records where it
    # stands in the guide, for the message when it fails.
    python3 - "$guide" "$port" > "$scratch/.guide.sh" <<'PY'
import re, shlex, sys
path, port = sys.argv[1], sys.argv[2]
lines = open(path, encoding="utf-8").read().split("\n")
print("set -euo pipefail")
print("trap 'echo \"failed: the block at $__block\" >&2' ERR")
print("trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true' EXIT")
count = 0
i = 0
while i < len(lines):
    fence = re.match(r"^(\s*)```(\S*)\s*$", lines[i])
    if not fence:
        i += 1
        continue
    indent, info = fence.group(1), fence.group(2)
    start = i + 1
    i += 1
    body = []
    while i < len(lines) and lines[i].strip() != "```":
        line = lines[i]
        body.append(line[len(indent):] if line.startswith(indent) else line)
        i += 1
    i += 1
    if info != "sh":
        continue
    count += 1
    text = "\n".join(body).replace("8080", port).replace("0.0.0.0", "127.0.0.1")
    where = "%s:%d" % (path.rsplit("/", 1)[-1], start)
    print("__block=%s" % shlex.quote(where))
    print("echo %s" % shlex.quote("$ # " + where))
    print(text)
if count == 0:
    sys.exit("no sh block in " + path)
PY
    echo "== $name"
    if (cd "$scratch" && PATH="$BIN:$PATH" bash .guide.sh); then
        echo "== $name: every command ran"
    else
        echo "== $name: a command failed (scratch folder kept: $scratch)" >&2
        status=1
        continue
    fi
    rm -rf "$scratch"
done
exit $status
