#!/usr/bin/env bash
# Every XML text from outside enters through ParseOutsideXml
# (src/frame/outside_xml.h): no other source that uses TinyXML calls a
# Parse of its own. Prints the offending lines and fails when one does.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT" || exit 1
found=0
while IFS= read -r file; do
    [ "$file" = src/frame/outside_xml.cc ] && continue
    if grep -nE '(\.|->|::)Parse[[:space:]]*\(' "$file" | sed "s|^|$file:|"; then
        found=1
    fi
done < <(grep -rlE '#include[[:space:]]*[<"]tinyxml\.h[">]' src tools include 2>/dev/null | sort)
if [ "$found" = 1 ]; then
    echo "XML is parsed only through ParseOutsideXml (src/frame/outside_xml.h)" >&2
    exit 1
fi
echo "every XML parse goes through ParseOutsideXml"
