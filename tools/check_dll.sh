#!/usr/bin/env bash
# Checks a built vel_rira.dll: it imports only Windows system DLLs, among
# them bcrypt.dll (hashes and signature checks are the system's), holds no
# OpenSSL code, and exports plain (undecorated) names, exactly those its
# module-definition file lists (their ordinals are checked under Wine by
# exports_win_tests).
#   check_dll.sh DLL [DEF]
set -euo pipefail
dll=$1
def=${2:-}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
allowed='^(advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|user32|wininet|winhttp|winmm|ws2_32|crypt32|bcrypt|secur32|rpcrt4|shlwapi|version|msimg32)\.dll$'

imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
bad=$(grep -Ev "$allowed" <<< "$imports" || true)
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\]/ {print $NF}' | grep -v Table || true)
decorated=$(grep -E '[@?]|^_' <<< "$exports" || true)
notours=$(grep -Ev '^vinet_[A-Za-z]+$' <<< "$exports" || true)

# The size a release ships, as a figure (no limit is checked here).
strip=${STRIP:-x86_64-w64-mingw32-strip}
stripped=$(mktemp)
if "$strip" -o "$stripped" "$dll" 2>/dev/null; then
    echo "stripped size: $(stat -c %s "$stripped") bytes"
fi
rm -f "$stripped"

echo "imports: $(tr '\n' ' ' <<< "$imports")"
echo "exports: $(wc -l <<< "$exports") names"
# libcrypto would show as its symbols in an unstripped DLL and as its
# version text in any DLL.
nm=${NM:-${objdump%objdump}nm}
openssl_symbols=$("$nm" "$dll" 2>/dev/null | grep -E ' _?(OPENSSL_|CRYPTO_|EVP_|RSA_|SHA1_|ERR_|BN_)' | head -n 5 || true)
openssl_text=$(grep -c -a -E 'OpenSSL [0-9]' "$dll" || true)
rc=0
grep -qx 'bcrypt.dll' <<< "$imports" || { echo "FAIL: bcrypt.dll is not imported"; rc=1; }
[ -z "$openssl_symbols" ] || { echo "FAIL: OpenSSL code is linked: $openssl_symbols"; rc=1; }
[ "$openssl_text" = 0 ] || { echo "FAIL: the DLL carries OpenSSL's version text"; rc=1; }
[ -z "$bad" ] || { echo "FAIL: imports that are not Windows system DLLs: $bad"; rc=1; }
[ -z "$decorated" ] || { echo "FAIL: decorated export names: $decorated"; rc=1; }
[ -z "$notours" ] || { echo "FAIL: exports outside the vinet_ interface: $notours"; rc=1; }
if [ -n "$def" ]; then
    listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -E 's/;.*//' | awk 'NF && $1 != "EXPORTS" {print $1}' | sort)
    extra=$(comm -13 <(echo "$listed") <(sort <<< "$exports"))
    missing=$(comm -23 <(echo "$listed") <(sort <<< "$exports"))
    [ -z "$extra" ] || { echo "FAIL: exported but not in $def: $extra"; rc=1; }
    [ -z "$missing" ] || { echo "FAIL: in $def but not exported: $missing"; rc=1; }
fi
[ "$rc" = 0 ] && echo "ok"
exit $rc
