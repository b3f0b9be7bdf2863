"""Requests as an attacker would send them, and the faults a review found:
no request gets a 5xx, an answer is XML that any parser reads, addresses
follow https, and made-up Host names cannot grow a worker without end."""

import tracemalloc
import xml.etree.ElementTree as ET

import pytest

from conftest import GIF, call, library_query, news_query, update_query, write_files
from test_answers import NEWS, updates_content
from vel_service.app import DEFAULT_ANSWER_CACHE_BYTES, LinkTargetService, RequestLog
from vel_service.content import load_content, version_key

LONG_VERSION = "1" * 5000


@pytest.mark.parametrize("query, host", [
    (update_query(product="P", version="1.%C2%B2"), None),          # "²" passes isdigit(), not int()
    (update_query(product="P", version=LONG_VERSION), None),          # more digits than int() takes
    (update_query(product="P", version="1." + "9" * 5000), None),
    (update_query(product="P", version="%00%FF%FE"), None),
    (update_query(product="P", version="." * 3000), None),
    (news_query("news", version="%D9%A3"), None),                     # an Arabic-Indic digit
    (news_query("news", lastmsg="%C2%B2"), None),
    (news_query("news", lastmsg="9" * 5000), None),
    (library_query("updatecheck", product="P") + "&state=%00~rb07", None),
    (library_query("updatecheck", product="P") + "&state=~rb99999", None),
    ("target=newshtml&channel=news&%ZZ=%&&&=&lastmsg", None),
    ("target=buy&product={0}&version={1.__class__}", None),
    ("Target=NEWSHTML&CHANNEL=news", None),
    (news_query("news"), 'x" y'),
    (news_query("news"), "a" * 10000),
    (news_query("news"), "[::1"),
], ids=lambda value: None if value is None else str(value)[:48])
def test_hostile_requests_get_no_5xx(content_folder, service, keys, capfd, query, host):
    folder = updates_content(content_folder, keys)
    write_files(folder, NEWS)
    app = service(folder)
    served = call(app, "/linktarget/?" + query, host=host or "127.0.0.1:8080")
    assert served.code < 500, served.text
    assert "Traceback" not in capfd.readouterr().err


@pytest.mark.parametrize("low, high", [
    ("1.9", "1.10"),
    ("1.0", "1.0.1"),
    ("9" * 5000, "1" + "0" * 5000),
    ("1.0009", "1.10"),          # leading zeros do not count
    ("1.9", "1.²"),              # not a number: compares as text, after every number
], ids=lambda value: str(value)[:16])
def test_versions_compare_as_numbers_of_any_length(low, high):
    assert version_key(low) < version_key(high)
    assert version_key("1.010") == version_key("1.10") and version_key("2") == version_key("2.0.0")


@pytest.mark.parametrize("site, scheme, base", [
    ("public-base: https://updates.example.com\n", "http", "https://updates.example.com/media/"),
    ("media-base: https://cdn.example.com/m\n", "http", "https://cdn.example.com/m/"),
    ("", "https", "https://127.0.0.1:8080/media/"),   # gunicorn saw a trusted proxy forward TLS
    ("", "http", "http://127.0.0.1:8080/media/"),
])
def test_https_addresses(content_folder, service, site, scheme, base):
    files = dict(NEWS, **{"site.conf": site})
    app = service(content_folder(files))
    served = call(app, "/linktarget/?" + news_query("news"), environ_extra={"wsgi.url_scheme": scheme})
    root = ET.fromstring(served.body)
    assert root.find("info/description/html/body/img").attrib["src"] == base + "logo.gif"


def test_https_download_base(content_folder, service, keys):
    folder = updates_content(content_folder, keys)
    with open(f"{folder}/site.conf", "w") as f:
        f.write("download-base: https://cdn.example.com/dl/\n")
    served = call(service(folder), "/linktarget/?" + update_query(product="P-old"))
    assert ET.fromstring(served.body).find("update/download").attrib["url"] == \
        "https://cdn.example.com/dl/next-setup.exe"


def test_made_up_host_names_do_not_grow_a_worker_without_end(content_folder, tmp_path):
    # Answers of about 600 KB; each Host name makes its own when public-base is not set.
    big = "<p>" + "x" * 600_000 + "</p>"
    folder = content_folder({"media/logo.gif": GIF, "news/n/1.msg":
                             f'num: 1\nurl: http://x.example/\n\n<body><img src="logo.gif"/>{big}</body>\n'})
    app = LinkTargetService(load_content(folder), RequestLog(str(tmp_path / "log")))
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for i in range(100):
            served = call(app, "/linktarget/?" + news_query("n"), host=f"h{i}.example.com")
            assert served.code == 200 and f"h{i}.example.com".encode() in served.body
        del served
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert app.answers.bytes <= DEFAULT_ANSWER_CACHE_BYTES
    assert grown < DEFAULT_ANSWER_CACHE_BYTES + 4 * 1024 * 1024, grown


def test_answers_are_xml_for_any_parser(content_folder, service, keys):
    files = dict(NEWS)
    files["news/news/8.msg"] = """
        num: 8
        url: http://www.example.com/n/8

        <body title="caf&eacute;">caf&eacute;&nbsp;&mdash; &lt;ok&gt; &#233; &frac12;&hearts;</body>
        """
    app = service(content_folder(files))
    served = call(app, "/linktarget/?" + news_query("news"))
    assert b"caf&#233;&#160;&#8212; &lt;ok&gt; &#233; &#189;&#9829;" in served.body
    body = ET.fromstring(served.body).find("info/description/html/body")   # no entity replaced first
    assert body.text == "caf\u00e9\u00a0\u2014 <ok> \u00e9 \u00bd\u2665"
    assert body.attrib["title"] == "caf\u00e9"
    update = call(service(updates_content(content_folder, keys)), "/linktarget/?" + update_query(product="P"))
    update_body = ET.fromstring(update.body).find("update/description/html/body")
    assert "".join(update_body.itertext()) == "new\u00a0things"
