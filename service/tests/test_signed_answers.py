"""Signed answers: with an answer key configured, every answer the library
reads ends in <!--signature:B64--> over all bytes before it (RSA PKCS#1
v1.5, SHA-256), carries expires on its root and the installer's version,
size and sha256 on each update entry. Checked by the RSA arithmetic against
the public key text that publish.sh prints."""

import hashlib
import os
import re
import stat
import subprocess
import xml.etree.ElementTree as ET

import pytest

from conftest import SERVICE, call, news_query, update_query, write_files
from library_reader import library_base64_decode
from test_answers import updates_content
from test_signing import signature_holds
from vel_service.app import LinkTargetService, RequestLog, create_app
from vel_service.content import ContentError, load_content
from vel_service.signing import AnswerSigner

NOW = 1_781_234_567
SIGNED_RE = re.compile(rb"^(.*</messagelist>\n)<!--signature:([A-Za-z0-9+/]+)-->\n$", re.S)


@pytest.fixture(scope="session")
def answer_key(tmp_path_factory):
    private = str(tmp_path_factory.mktemp("answer") / "answer.pem")
    run = subprocess.run([os.path.join(SERVICE, "publish.sh"), "answer-key", private],
                         capture_output=True, text=True, check=True)
    text = run.stdout.strip()
    der = library_base64_decode(text)
    return {"private": private, "text": text, "n": int.from_bytes(der[9:9 + 256], "big"), "e": 65537}


def split_signed(body, key):
    m = SIGNED_RE.match(body)
    assert m, body[-120:]
    data, signature = m.group(1), m.group(2).decode()
    assert data.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<messagelist')
    assert signature_holds(key, signature, data, "sha256")
    return data


def signed_app(folder, answer_key, tmp_path):
    return LinkTargetService(load_content(folder, signed=True), RequestLog(str(tmp_path / "log")),
                             AnswerSigner(answer_key["private"]), clock=lambda: NOW)


def signed_updates(content_folder, keys, extra_site=""):
    folder = updates_content(content_folder, keys)
    for name, version in (("10-app.upd", "2.0.1"), ("20-successor.upd", "3.0")):
        path = f"{folder}/updates/{name}"
        text = open(path).read().replace("installer:", f"version: {version}\ninstaller:", 1)
        open(path, "w").write(text)
    write_files(folder, {"news/news/channel.conf": "newdelaydays: 3\n",
                         "news/news/7.msg": "num: 7\nurl: http://x.example/\n\n<body>seven</body>\n",
                         "site.conf": extra_site})
    return folder


@pytest.mark.parametrize("kind, query", [
    ("news-message", news_query("news")),
    ("news-list-only", news_query("news", lastmsg="7")),
    ("updates-and-news", update_query(product="P", version="1.5")),
    ("successor", update_query(product="P-old")),
], ids=lambda value: value if len(value) < 20 else "")
def test_every_answer_kind_is_signed(content_folder, keys, answer_key, tmp_path, kind, query):
    folder = signed_updates(content_folder, keys)
    served = call(signed_app(folder, answer_key, tmp_path), "/linktarget/?" + query)
    assert served.code == 200, kind
    data = split_signed(served.body, answer_key)
    root = ET.fromstring(data)
    # The hour after NOW, then a day.
    assert root.attrib["expires"] == str((NOW // 3600 + 1) * 3600 + 86400)
    for update in root.iter("update"):
        entry = next(e for e in load_content(folder).updates if e.id == update.attrib["id"])
        installer = open(f"{folder}/downloads/{entry.installer}", "rb").read()
        assert update.attrib["version"] == {"app-2.0": "2.0.1", "next": "3.0"}[entry.id]
        assert update.attrib["size"] == str(len(installer))
        assert update.attrib["sha256"] == hashlib.sha256(installer).hexdigest()
    # One byte changed: the signature no longer holds.
    m = SIGNED_RE.match(served.body)
    changed = m.group(1).replace(b"messagelist", b"messageList", 1)
    assert not signature_holds(answer_key, m.group(2).decode(), changed, "sha256")


def test_a_drawn_bucket_answer_is_signed_too(content_folder, keys, answer_key, tmp_path):
    folder = signed_updates(content_folder, keys)
    path = f"{folder}/updates/10-app.upd"
    text = open(path).read().replace("id: app-2.0", "id: app-2.0\nrollout: 50%")
    open(path, "w").write(text)
    served = call(signed_app(folder, answer_key, tmp_path), "/linktarget/?" + update_query(product="P", version="1.5"))
    assert re.match(rb'.*<messagelist newstate="~rb[0-9]{2}" expires="[0-9]+">', split_signed(served.body, answer_key), re.S)


def test_expires_stays_the_same_within_the_hour(content_folder, keys, answer_key, tmp_path):
    folder = signed_updates(content_folder, keys, extra_site="answer-ttl: 7200\n")
    content = load_content(folder, signed=True)
    signer = AnswerSigner(answer_key["private"])
    hour = NOW // 3600 * 3600
    bodies = {}
    for now in (hour, hour + 1800, hour + 3599, hour + 3600):
        app = LinkTargetService(content, RequestLog(str(tmp_path / "log")), signer, clock=lambda: now)
        bodies[now] = call(app, "/linktarget/?" + news_query("news")).body
    assert bodies[hour] == bodies[hour + 1800] == bodies[hour + 3599] != bodies[hour + 3600]
    assert ET.fromstring(split_signed(bodies[hour], answer_key)).attrib["expires"] == str(hour + 3600 + 7200)


def test_unsigned_without_an_answer_key(content_folder, keys, service):
    served = call(service(signed_updates(content_folder, keys)), "/linktarget/?" + update_query(product="P"))
    assert b"<!--" not in served.body and b"expires" not in served.body and b"sha256=" not in served.body


def test_signing_needs_versions_and_a_usable_key(content_folder, keys, answer_key, tmp_path):
    folder = updates_content(content_folder, keys)
    with pytest.raises(ContentError) as error:
        create_app(folder, answer_key=answer_key["private"])
    assert 'updates/10-app.upd:1: "version" is missing' in str(error.value)
    bad = tmp_path / "bad.pem"
    bad.write_text("not a key\n")
    with pytest.raises(ContentError, match="bad.pem"):
        create_app(signed_updates(content_folder, keys), answer_key=str(bad))


def test_publish_answer_key_makes_once_and_prints_the_public_text(tmp_path, answer_key):
    assert len(answer_key["text"]) == 360 and "=" not in answer_key["text"]
    assert stat.S_IMODE(os.stat(answer_key["private"]).st_mode) == 0o600
    before = open(answer_key["private"], "rb").read()
    again = subprocess.run([os.path.join(SERVICE, "publish.sh"), "answer-key", answer_key["private"]],
                           capture_output=True, text=True, check=True)
    assert again.stdout.strip() == answer_key["text"]
    assert open(answer_key["private"], "rb").read() == before
