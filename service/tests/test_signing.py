"""Signatures as the library checks them: RSA PKCS#1 v1.5 over the SHA-1
digest, unpadded Base64 on one line, against the public key in the form
the library builds in. Checked here by the RSA arithmetic itself, not by
the tool that made them."""

import base64
import hashlib
import os
import stat
import sys

import pytest

from library_reader import library_base64_decode
from vel_service.signing import SigningError, add_installer, sign_file

DIGEST_INFO = {
    "sha1": bytes.fromhex("3021300906052b0e03021a05000414"),
    "sha256": bytes.fromhex("3031300d060960864801650304020105000420"),
}


def signature_holds(keys, text, data, digest):
    """What the library's RSA_verify does with the decoded signature."""
    signature = library_base64_decode(text)
    size = (keys["n"].bit_length() + 7) // 8
    if len(signature) != size:
        return False
    block = pow(int.from_bytes(signature, "big"), keys["e"], keys["n"]).to_bytes(size, "big")
    expected = DIGEST_INFO[digest] + hashlib.new(digest, data).digest()
    return block == b"\x00\x01" + b"\xff" * (size - 3 - len(expected)) + b"\x00" + expected


def test_add_installer_signs_the_copy(tmp_path, keys):
    source = tmp_path / "setup.exe"
    data = os.urandom(40000)
    source.write_bytes(data)
    sig_path, fields = add_installer(str(source), str(tmp_path / "dl"), keys["private"], "app-setup.exe")
    copy = tmp_path / "dl" / "app-setup.exe"
    assert copy.read_bytes() == data
    # Static servers and CDNs read the published files as another user.
    assert stat.S_IMODE(copy.stat().st_mode) == 0o644
    assert sig_path == str(copy) + ".sig"
    signature = fields["signature"]
    assert len(signature) == 342 and "=" not in signature and "\n" not in signature
    assert signature_holds(keys, signature, data, "sha1")
    assert signature_holds(keys, fields["signature-sha256"], data, "sha256")
    assert not signature_holds(keys, signature, data[:-1] + bytes([data[-1] ^ 1]), "sha1")
    assert not signature_holds(keys, signature + "==", data, "sha1")
    assert fields["size"] == "40000" and fields["sha256"] == hashlib.sha256(data).hexdigest()


def test_public_key_in_the_library_form(keys):
    text = open(keys["public"]).read().strip()
    assert len(text) == 360 and "=" not in text
    der = library_base64_decode(text)
    assert len(der) == 270
    # SEQUENCE { INTEGER n, INTEGER e }: the modulus with its sign byte, then 65537.
    assert der[:4] == b"\x30\x82\x01\x0a" and der[4:9] == b"\x02\x82\x01\x01\x00"
    assert int.from_bytes(der[9:9 + 256], "big") == keys["n"]
    assert der[-5:] == b"\x02\x03\x01\x00\x01"


FAKE_TOOL = """
import base64, hashlib, sys
args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
data = open(args["--file"], "rb").read()
mode = args["--mode"]
if mode == "fail":
    sys.stderr.write("no such key\\n"); sys.exit(3)
if mode == "binary":
    sys.stdout.buffer.write(b"\\x00\\xff\\x10"); sys.exit(0)
text = base64.b64encode(hashlib.sha1(data).digest() * 13).decode()
if mode == "wrapped":
    text = "\\n".join(text[i:i + 64] for i in range(0, len(text), 64)) + "\\n"
sys.stdout.write(text)
"""


@pytest.mark.parametrize("mode, outcome", [
    ("plain", "ok"),
    ("wrapped", "ok"),         # line breaks and padding removed
    ("fail", "failed (" ),
    ("binary", "something other than Base64"),
])
def test_configured_signing_command(tmp_path, mode, outcome):
    tool = tmp_path / "tool.py"
    tool.write_text(FAKE_TOOL)
    installer = tmp_path / "a b.exe"   # a blank in the name stays one argument
    installer.write_bytes(b"data")
    command = f"{sys.executable} {tool} --key {{key}} --file {{file}} --mode {mode}"
    if outcome == "ok":
        text = sign_file(str(installer), "k.pem", command=command)
        expected = base64.b64encode(hashlib.sha1(b"data").digest() * 13).decode().rstrip("=")
        assert text == expected
    else:
        with pytest.raises(SigningError, match=outcome.replace("(", r"\(")):
            sign_file(str(installer), "k.pem", command=command)


def test_command_without_digest_gives_no_second_signature(tmp_path):
    tool = tmp_path / "tool.py"
    tool.write_text(FAKE_TOOL)
    installer = tmp_path / "setup.exe"
    installer.write_bytes(b"data")
    _, fields = add_installer(str(installer), str(tmp_path / "dl"), "k.pem",
                              command=f"{sys.executable} {tool} --key {{key}} --file {{file}} --mode plain")
    assert "signature-sha256" not in fields


def test_pipeline_stages_and_missing_program(tmp_path, keys):
    installer = tmp_path / "setup.exe"
    installer.write_bytes(b"data")
    raw = f"openssl dgst -sha1 -sign {{key}} -binary {{file}} | openssl base64"
    assert signature_holds(keys, sign_file(str(installer), keys["private"], command=raw), b"data", "sha1")
    with pytest.raises(SigningError, match="cannot run"):
        sign_file(str(installer), keys["private"], command="no-such-signing-tool {file}")
    with pytest.raises(SigningError, match="incomplete"):
        sign_file(str(installer), keys["private"], command="openssl dgst | ")
