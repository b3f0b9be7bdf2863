#!/usr/bin/env bash
# Prepares what the sample content needs beside its text, in a build folder
# (never in the repository):
#   service/sample/prepare.sh [FOLDER]      (default: build/service/sample)
#  - FOLDER/keys: a throwaway publisher key pair, made once and then kept,
#    with the public key in the form the library builds in, and a throwaway
#    answer key (answer_private.pem, answer_public.txt) that run.sh signs the
#    sample's answers with;
#  - FOLDER/downloads: the sample installer under the names that the sample
#    entries give (the update and the successor), each signed.
# The installer is the file that VEL_SAMPLE_INSTALLER names; without it,
# build/service/sample_installer.exe, else the x64 test installer of a build
# (build/demo/bin or build/win64/bin, vel_test_installer.exe); while there is
# none, a placeholder file stands in. Every run signs whatever file is there
# now. VEL_SAMPLE_KEY names a private key to sign with instead of the sample's
# own pair (the demo signs with its build's throwaway key, so that the
# library it built accepts the sample installer); VEL_SAMPLE_ANSWER_KEY in the
# same way names the answer key that run.sh signs with.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
OUT=${1:-$ROOT/build/service/sample}
if [ -n "${VEL_SAMPLE_INSTALLER:-}" ]; then
    INSTALLER=$VEL_SAMPLE_INSTALLER
else
    INSTALLER=$ROOT/build/service/sample_installer.exe
    for built in "$ROOT/build/demo/bin/vel_test_installer.exe" "$ROOT/build/win64/bin/vel_test_installer.exe"; do
        [ -f "$INSTALLER" ] || [ ! -f "$built" ] || INSTALLER=$built
    done
fi
PUBLISH="$HERE/../publish.sh"

mkdir -p "$OUT/downloads"
KEY=${VEL_SAMPLE_KEY:-$OUT/keys/publisher_private.pem}
if [ -n "${VEL_SAMPLE_KEY:-}" ]; then
    [ -f "$KEY" ] || { echo "VEL_SAMPLE_KEY: no such key file: $KEY" >&2; exit 1; }
elif [ ! -f "$KEY" ]; then
    "$PUBLISH" keygen "$OUT/keys" >/dev/null
fi
if [ -z "${VEL_SAMPLE_ANSWER_KEY:-}" ] && [ ! -f "$OUT/keys/answer_private.pem" ]; then
    mkdir -p "$OUT/keys"
    "$PUBLISH" answer-key "$OUT/keys/answer_private.pem" 2>/dev/null > "$OUT/keys/answer_public.txt"
fi
if [ ! -f "$INSTALLER" ]; then
    INSTALLER="$OUT/placeholder_installer.exe"
    printf 'placeholder for the sample installer; build it to replace this file\r\n' > "$INSTALLER"
    echo "sample installer not built yet: signing a placeholder ($INSTALLER)"
fi
for name in vinet-demo-1.1-setup.exe vinet-demo-setup.exe; do
    "$PUBLISH" add-installer --key "$KEY" \
        --downloads "$OUT/downloads" --name "$name" "$INSTALLER" >/dev/null
done
"$PUBLISH" check "$HERE/../sample_content" --downloads "$OUT/downloads" >/dev/null
touch "$OUT/downloads/.prepared"
if [ -n "${VEL_SAMPLE_KEY:-}" ]; then
    echo "sample prepared in $OUT (signed with $KEY)"
else
    echo "sample prepared in $OUT (public key: $OUT/keys/publisher_public.txt)"
fi
