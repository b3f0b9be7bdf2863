"""A content folder with a mistake stops the start with the file and line."""

import os
import subprocess

import pytest

from conftest import GIF, SERVICE, write_files
from vel_service.content import ContentError, load_content

MESSAGE = """\
num: 1
url: http://www.example.com/1

<body>
text
</body>
"""

ENTRY = """\
id: u1
products: P
installer: setup.exe

<body>new</body>
"""


def message(**replace):
    text = MESSAGE
    for old, new in replace.items():
        text = text.replace(old, new)
    return text


@pytest.mark.parametrize("files, where, fragment", [
    ({"news/n/a.msg": "num 1\nurl: http://x.example/\n\n<b/>\n"}, "news/n/a.msg:1", 'expected "key: value"'),
    ({"news/n/a.msg": message(**{"url:": "colour: red\nurl:"})}, "news/n/a.msg:2", 'unknown key "colour"'),
    ({"news/n/a.msg": message(**{"url:": "num: 2\nurl:"})}, "news/n/a.msg:2", '"num" given twice'),
    ({"news/n/a.msg": message(**{"num: 1\n": ""})}, "news/n/a.msg:1", '"num" is missing'),
    ({"news/n/a.msg": message(**{"num: 1": "num: one"})}, "news/n/a.msg:1", "whole number"),
    ({"news/n/a.msg": message(**{"num: 1": "num: 2147483648"})}, "news/n/a.msg:1", "whole number"),
    ({"news/n/a.msg": message(**{"url:": "newdelaydays: 0\nurl:"})}, "news/n/a.msg:2", "from 1 to 60"),
    ({"news/n/channel.conf": "newdelaydays: 61\n", "news/n/a.msg": MESSAGE}, "news/n/channel.conf:1", "from 1 to 60"),
    ({"news/n/a.msg": message(**{"http://www.example.com/1": "www.example.com/1"})}, "news/n/a.msg:2", "http://"),
    ({"news/n/a.msg": message(**{"text": "<b>text"})}, "news/n/a.msg:6", "not well-formed: mismatched tag"),
    ({"news/n/a.msg": message(**{"text": "caf&eacut;"})}, "news/n/a.msg:5", "undefined entity"),
    ({"news/n/a.msg": message(**{"text": "a < b"})}, "news/n/a.msg:5", "not well-formed"),
    ({"news/n/a.msg": message(**{"text": '<img src="missing.gif"/>'})}, "news/n/a.msg:5",
     'image "missing.gif" is not in the media folder'),
    ({"news/n/a.msg": MESSAGE.encode() + b"\xe4\n"}, "news/n/a.msg:7", "not UTF-8"),
    ({"news/n/a.msg": "num: 1\nurl: http://x.example/\n"}, "news/n/a.msg:3", "HTML after the header is missing"),
    ({"news/n/a.msg": message(**{"<body>\ntext\n</body>": "<b>" * 300 + "x" + "</b>" * 300})},
     "news/n/a.msg:4", "nests deeper"),
    ({"news/n/a.msg": message(**{"<body>": "<html><body>", "</body>": "</body></html>"})}, "news/n/a.msg:4",
     "without <html> itself"),
    ({"news/n/a.msg": MESSAGE, "news/n/b.msg": MESSAGE}, "news/n/b.msg:1", "also used by news/n/a.msg"),
    ({"news/n/a.txt": MESSAGE}, "news/n/a.txt", "*.msg"),
    ({"news/n/a.msg": message(**{"url:": "versions: >= one two\nurl:"})}, "news/n/a.msg:2", "versions"),
    ({"news/n/a.msg": message(**{"url:": "langs: en-us,,de-de\nurl:"})}, "news/n/a.msg:2", '"langs"'),
    ({"media/a.gif": b"\x89PNG\r\n"}, "media/a.gif", "not a GIF"),
    ({"media/a b.gif": GIF}, "media/a b.gif", "media file names"),
    ({"site.conf": "download-base: ftp://cdn.example.com/\n"}, "site.conf:1", '"download-base" must be'),
    ({"site.conf": "answer-ttl: 5\n"}, "site.conf:1", '"answer-ttl"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nrollout: 25")}, "updates/a.upd:2", '"rollout"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nrollout: 101%")}, "updates/a.upd:2", '"rollout"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nrollout-start: 2026-02-30 10:00 UTC")},
     "updates/a.upd:2", '"rollout-start"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nrollout-start: 2026-12-14 10:00")},
     "updates/a.upd:2", '"rollout-start"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nversion: 2.1 beta")}, "updates/a.upd:2", '"version"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nnewstate: x~rb07")}, "updates/a.upd:2", '"newstate"'),
    ({"site.conf": "cache-max-age: soon\n"}, "site.conf:1", "whole number"),
    ({"targets.conf": "buy http://x.example/\n"}, "targets.conf:1", "TARGET redirect ADDRESS"),
    ({"targets.conf": "# c\nbuy redirect http://x.example/?{serial}\n"}, "targets.conf:2", "unknown field {serial}"),
    ({"targets.conf": "help page ../site.conf\n"}, "targets.conf:1", "not a file in the pages folder"),
    ({"updates/a.upd": ENTRY}, "updates/a.upd:3", 'installer "setup.exe" has no signature'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\ntype: upgrade")}, "updates/a.upd:2", '"update" or "successor"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\nautoinstall: yes")}, "updates/a.upd:2", '"true" or "false"'),
    ({"updates/a.upd": ENTRY.replace("id: u1", "id: u1\ncloseapp: TRUE")}, "updates/a.upd:2", '"true" or "false"'),
    ({"updates/a.upd": ENTRY.replace("products: P", "products: *")}, "updates/a.upd:2", "names the products"),
    ({"updates/a.upd": ENTRY.replace("products: P\n", "")}, "updates/a.upd:1", '"products" is missing'),
    ({"updates/a.upd": ENTRY.replace("<body>new</body>\n", "")}, "updates/a.upd:5", "HTML after the header is missing"),
    ({"updates/a.upd": ENTRY.replace("setup.exe", "../setup.exe")}, "updates/a.upd:3", "installer file names"),
])
def test_mistakes_name_file_and_line(tmp_path, files, where, fragment):
    write_files(str(tmp_path), files)
    with pytest.raises(ContentError) as error:
        load_content(str(tmp_path))
    lines = str(error.value).splitlines()
    assert any(line.startswith(where + ":") and fragment in line for line in lines), lines


def signed_folder(tmp_path, keys, entries):
    from vel_service.signing import add_installer
    files = {f"updates/{name}": text for name, text in entries.items()}
    write_files(str(tmp_path), files)
    source = tmp_path / "setup.exe"
    source.write_bytes(b"MZ" + bytes(range(256)) * 4)
    add_installer(str(source), str(tmp_path / "downloads"), keys["private"])
    return tmp_path


def test_installer_changed_after_signing(tmp_path, keys):
    folder = signed_folder(tmp_path, keys, {"a.upd": ENTRY})
    load_content(str(folder))
    installer = folder / "downloads" / "setup.exe"
    data = bytearray(installer.read_bytes())
    data[-1] ^= 1
    installer.write_bytes(bytes(data))
    with pytest.raises(ContentError) as error:
        load_content(str(folder))
    assert str(error.value).startswith("updates/a.upd:3: installer \"setup.exe\" changed after it was signed")


def test_same_id_for_a_product_twice(tmp_path, keys):
    folder = signed_folder(tmp_path, keys, {"a.upd": ENTRY, "b.upd": ENTRY.replace("products: P", "products: Q, P")})
    with pytest.raises(ContentError) as error:
        load_content(str(folder))
    assert str(error.value) == 'updates/b.upd:1: id "u1" for product "P" is also used by updates/a.upd'


def test_every_mistake_is_listed(tmp_path):
    write_files(str(tmp_path), {
        "news/n/a.msg": message(**{"num: 1": "num: x"}),
        "news/n/b.msg": message(**{"text": "<p>"}),
        "targets.conf": "oops\n",
    })
    with pytest.raises(ContentError) as error:
        load_content(str(tmp_path))
    assert [line.split(":")[0] for line in str(error.value).splitlines()] == [
        "news/n/a.msg", "news/n/b.msg", "targets.conf"]


def test_the_sample_content_reads(tmp_path):
    """The sample as prepare.sh leaves it: keys, signed placeholder installer."""
    out = tmp_path / "sample"
    run = subprocess.run([os.path.join(SERVICE, "sample", "prepare.sh"), str(out)],
                         capture_output=True, text=True,
                         env=dict(os.environ, VEL_SAMPLE_INSTALLER=str(tmp_path / "none.exe")))
    assert run.returncode == 0, run.stderr
    content = load_content(os.path.join(SERVICE, "sample_content"), str(out / "downloads"))
    assert sorted(content.channels) == ["news", "tips"]
    assert [e.type for e in content.updates] == ["update", "successor"]
    assert len((out / "keys" / "publisher_public.txt").read_text().strip()) == 360
