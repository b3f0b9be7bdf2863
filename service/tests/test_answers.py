"""The answers, as bytes and as the library reads them."""

import pytest

from conftest import GIF, call, library_query, news_query, update_query
from library_reader import read_news, read_updates

NEWS = {
    "media/logo.gif": GIF,
    "news/news/channel.conf": """
        newdelaydays: 3
        newstate: trial
        """,
    "news/news/7.msg": """
        num: 7
        url: http://www.example.com/n/7?a=1&b=2
        newstate: seen7

        <body>A&nbsp;<b>b</b><img src="logo.gif"/></body>
        """,
    "news/news/5.msg": """
        num: 5
        url: http://www.example.com/n/5

        <body>older</body>
        """,
    "news/tips/1.msg": """
        num: 1
        url: http://www.example.com/t/1
        products: P
        versions: >= 2.0
        langs: DE-de

        <body>tip for German 2.x</body>
        """,
    "news/quiet/channel.conf": "# nothing\n",
}


def test_news_answer_bytes(content_folder, service):
    app = service(content_folder(NEWS))
    served = call(app, "/linktarget/?" + news_query("news"))
    assert served.code == 200
    assert served.headers["Content-Type"] == "text/xml; charset=utf-8"
    assert served.body == (
        b'<?xml version="1.0" encoding="UTF-8"?>\n'
        b'<messagelist newdelaydays="3" newstate="trial">\n'
        b'<info num="7" url="http://www.example.com/n/7?a=1&amp;b=2" newstate="seen7">'
        b'<description><html><body>A&#160;<b>b</b><img src="http://127.0.0.1:8080/media/logo.gif"/>'
        b"</body>\n</html></description></info>\n"
        b"</messagelist>\n")
    attributes, message = read_news(served.body)
    assert attributes == {"newdelaydays": "3", "newstate": "trial"}
    assert message["num"] == 7 and message["url"] == "http://www.example.com/n/7?a=1&b=2"
    assert message["html"].find("body/img").attrib["src"] == "http://127.0.0.1:8080/media/logo.gif"


@pytest.mark.parametrize("lastmsg, shown", [
    ("", 7),          # first check of the channel
    ("-1", 7),
    ("5", 7),
    ("6", 7),
    ("7", None),      # already shown: the list without a message
    ("12", None),
    ("x7", 7),        # not a number: as if nothing had been shown
    ("99999999999", 7),
])
def test_news_message_against_lastmsg(content_folder, service, lastmsg, shown):
    app = service(content_folder(NEWS))
    served = call(app, "/linktarget/?" + news_query("news", lastmsg))
    assert served.code == 200
    attributes, message = read_news(served.body)
    assert attributes["newdelaydays"] == "3"
    assert (message and message["num"]) == shown


@pytest.mark.parametrize("query, code, shown", [
    (news_query("tips", product="P", version="2.1", lang="de-de"), 200, 1),
    (news_query("tips", product="P", version="2.0", lang="de-DE"), 200, 1),
    (news_query("tips", product="P", version="1.9", lang="de-de"), 404, None),
    (news_query("tips", product="Q", version="2.1", lang="de-de"), 404, None),
    (news_query("tips", product="P", version="2.1", lang="en-us"), 404, None),
    (news_query("nosuch"), 404, None),
    (news_query("quiet"), 404, None),           # a channel with nothing to say
    (library_query("newshtml"), 404, None),    # no channel at all
])
def test_news_filters_and_nothing(content_folder, service, query, code, shown):
    app = service(content_folder(NEWS))
    served = call(app, "/linktarget/?" + query)
    assert served.code == code
    if code == 200:
        assert read_news(served.body)[1]["num"] == shown


def updates_content(content_folder, keys):
    files = {
        "media/logo.gif": GIF,
        "updates/10-app.upd": """
            id: app-2.0
            name: App "2.0" & more
            products: P
            versions: >= 1.0, < 2.0
            editions: std, pro
            installer: app-2.0-setup.exe
            installargs: /S /D="C:\\Program Files\\App"
            closeapp: true
            newstate: offered

            <body><img src="logo.gif"/>new&nbsp;things</body>
            """,
        "updates/20-successor.upd": """
            id: next
            type: successor
            name: Next
            products: P, P-old
            installer: next-setup.exe
            autoinstall: false

            <body>the successor</body>
            """,
        "news/-updates-/3.msg": """
            num: 3
            url: http://www.example.com/u/3
            products: P

            <body>about updates</body>
            """,
    }
    return content_folder(files, installers=["app-2.0-setup.exe", "next-setup.exe"], key=keys["private"])


def test_update_answer_bytes(content_folder, service, keys):
    folder = updates_content(content_folder, keys)
    app = service(folder)
    served = call(app, "/linktarget/?" + update_query(product="P", version="1.5"))
    assert served.code == 200
    sig = {name: open(f"{folder}/downloads/{name}.sig").read() for name in ("app-2.0-setup.exe", "next-setup.exe")}
    signature = {n: t.split("\nsignature: ")[1].split("\n")[0] for n, t in sig.items()}
    sha256 = {n: t.split("\nsignature-sha256: ")[1].split("\n")[0] for n, t in sig.items()}
    expected = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        "<messagelist>\n"
        '<info num="3" url="http://www.example.com/u/3"><description><html><body>about updates</body>\n'
        "</html></description></info>\n"
        '<update id="app-2.0" type="update" name="App &quot;2.0&quot; &amp; more" '
        'installargs="/S /D=&quot;C:\\Program Files\\App&quot;" closeapp="true" newstate="offered">\n'
        '<description><html><body><img src="http://127.0.0.1:8080/media/logo.gif"/>new&#160;things</body>\n'
        "</html></description>\n"
        '<download url="http://127.0.0.1:8080/downloads/app-2.0-setup.exe"/>\n'
        f"<signature>{signature['app-2.0-setup.exe']}</signature>\n"
        f"<signature-sha256>{sha256['app-2.0-setup.exe']}</signature-sha256>\n"
        "</update>\n"
        '<update id="next" type="successor" name="Next" autoinstall="false">\n'
        "<description><html><body>the successor</body>\n</html></description>\n"
        '<download url="http://127.0.0.1:8080/downloads/next-setup.exe"/>\n'
        f"<signature>{signature['next-setup.exe']}</signature>\n"
        f"<signature-sha256>{sha256['next-setup.exe']}</signature-sha256>\n"
        "</update>\n"
        "</messagelist>\n")
    assert served.text == expected
    _, entries = read_updates(served.body)
    kinds = [(kind, fields.get("id") or fields.get("num")) for kind, fields in entries]
    assert kinds == [("info", "3"), ("update", "app-2.0"), ("update", "next")]
    app_entry = entries[1][1]
    assert app_entry["name"] == 'App "2.0" & more'
    assert app_entry["installargs"] == '/S /D="C:\\Program Files\\App"'
    assert app_entry["signature"] == signature["app-2.0-setup.exe"]


@pytest.mark.parametrize("product, version, edition, ids", [
    ("P", "1.5", "std", ["app-2.0", "next"]),
    ("P", "1.0", "pro", ["app-2.0", "next"]),
    ("P", "1.0.0", "std", ["app-2.0", "next"]),
    ("P", "0.9", "std", ["next"]),
    ("P", "2.0", "std", ["next"]),
    ("P", "10.0", "std", ["next"]),       # numbers compare as numbers, not as text
    ("P", "1.10", "std", ["app-2.0", "next"]),
    ("P", "1.9.9", "std", ["app-2.0", "next"]),
    ("P", "1.5", "trial", ["next"]),
    ("P-old", "7", "", ["next"]),
])
def test_update_entries_by_product_version_edition(content_folder, service, keys, product, version, edition, ids):
    app = service(updates_content(content_folder, keys))
    served = call(app, "/linktarget/?" + update_query(product=product, version=version, edition=edition))
    _, entries = read_updates(served.body)
    assert [f["id"] for kind, f in entries if kind == "update"] == ids


def test_update_check_with_nothing_is_404(content_folder, service, keys):
    app = service(updates_content(content_folder, keys))
    served = call(app, "/linktarget/?" + update_query(product="Other"))
    assert served.code == 404


@pytest.mark.parametrize("query, product", [
    ("product=B%E4r", "Bär"),          # ANSI code page byte
    ("product=B%C3%A4r", "Bär"),       # UTF-8
    ("product=a%26b%3Dc", "a&b=c"),
    ("product=first&product=second", "first"),
])
def test_query_values_decoded_as_the_library_escapes_them(query, product):
    from vel_service.app import parse_query
    assert parse_query("target=x&" + query)["product"] == product


def test_product_id_with_escaped_byte_matches(content_folder, service):
    app = service(content_folder({"news/n/1.msg": """
        num: 1
        url: http://x.example/
        products: Bär

        <body>ä</body>
        """}))
    served = call(app, "/linktarget/?" + news_query("n", product="B%E4r"))
    assert read_news(served.body)[1]["num"] == 1


@pytest.mark.parametrize("host, site, base", [
    ("news.example.com:8080", "", "http://news.example.com:8080/media/"),
    ("[::1]:9000", "", "http://[::1]:9000/media/"),
    ('evil"/><x a="', "", "http://127.0.0.1:8080/media/"),   # never copied into the answer
    ("bad host", "", "http://127.0.0.1:8080/media/"),
    (None, "", "http://127.0.0.1:8080/media/"),
    ("anything:1", "public-base: http://svc.example.com/\n", "http://svc.example.com/media/"),
    ("anything:1", "media-base: http://cdn.example.com/m\n", "http://cdn.example.com/m/"),
])
def test_image_addresses(content_folder, service, host, site, base):
    files = dict(NEWS)
    files["site.conf"] = site
    app = service(content_folder(files))
    served = call(app, "/linktarget/?" + news_query("news"), host=host)
    _, message = read_news(served.body)
    assert message["html"].find("body/img").attrib["src"] == base + "logo.gif"


def test_server_name_from_the_host_header_is_checked_too(content_folder, service):
    # gunicorn takes SERVER_NAME from the Host header.
    app = service(content_folder(NEWS))
    served = call(app, "/linktarget/?" + news_query("news"), host='x"><y',
                  environ_extra={"SERVER_NAME": 'x"><y', "SERVER_PORT": "80"})
    assert read_news(served.body)[1]["html"].find("body/img").attrib["src"] == "http://localhost/media/logo.gif"


def test_download_base_from_content(content_folder, service, keys):
    folder = updates_content(content_folder, keys)
    with open(f"{folder}/site.conf", "w") as f:
        f.write("download-base: http://cdn.example.com/dl\n")
    served = call(service(folder), "/linktarget/?" + update_query(product="P-old"))
    _, entries = read_updates(served.body)
    assert entries[-1][1]["url"] == "http://cdn.example.com/dl/next-setup.exe"


def test_etag_and_not_modified(content_folder, service):
    folder = content_folder(NEWS)
    first = call(service(folder), "/linktarget/?" + news_query("news"))
    # Another instance over the same content gives the same tag.
    again = call(service(folder), "/linktarget/?" + news_query("news"))
    etag = first.headers["ETag"]
    assert etag == again.headers["ETag"] and etag.startswith('"')
    assert first.headers["Cache-Control"] == "public, max-age=300"
    for header, code in [(etag, 304), ("W/" + etag, 304), ('"other", ' + etag, 304), ("*", 304),
                         ('"other"', 200)]:
        served = call(service(folder), "/linktarget/?" + news_query("news"), headers={"If-None-Match": header})
        assert served.code == code, header
        assert (served.body == b"") == (code == 304)
        assert served.headers["ETag"] == etag


@pytest.mark.parametrize("path, code, body", [
    ("/media/logo.gif", 200, GIF),
    ("/media/nosuch.gif", 404, None),
    ("/media/../site.conf", 404, None),
    ("/downloads/next-setup.exe", 200, b"MZ installer next-setup.exe"),
    ("/downloads/../news/-updates-/3.msg", 404, None),
    ("/", 404, None),
    ("/health", 200, b"ok\n"),
])
def test_files(content_folder, service, keys, path, code, body):
    app = service(updates_content(content_folder, keys))
    served = call(app, path)
    assert served.code == code
    if body is not None:
        assert served.body == body
        assert served.headers["Content-Length"] == str(len(body))


def test_file_etag_and_head(content_folder, service, keys):
    app = service(updates_content(content_folder, keys))
    served = call(app, "/downloads/next-setup.exe", method="HEAD")
    assert served.code == 200 and served.body == b""
    assert served.headers["Content-Length"] == str(len(b"MZ installer next-setup.exe"))
    again = call(app, "/downloads/next-setup.exe", headers={"If-None-Match": served.headers["ETag"]})
    assert again.code == 304 and again.body == b""


TARGETS = {
    "targets.conf": """
        buy redirect http://shop.example.com/buy?p={product}&v={version}&l={lang}
        help page help.html
        """,
    "pages/help.html": "<html><body>help</body></html>\n",
}


@pytest.mark.parametrize("files, query, code, location_or_body", [
    (TARGETS, library_query("buy", product="a%26b%20c", version="1.0"), 302,
     "http://shop.example.com/buy?p=a%26b%20c&v=1.0&l=en-us"),
    (TARGETS, library_query("help"), 200, "<html><body>help</body></html>\n"),
    (TARGETS, library_query("other"), 404, None),
    (dict(TARGETS, **{"targets.conf": "* page help.html\n"}), library_query("other"), 200,
     "<html><body>help</body></html>\n"),
])
def test_other_targets(content_folder, service, files, query, code, location_or_body):
    app = service(content_folder(files))
    served = call(app, "/linktarget/?" + query)
    assert served.code == code
    if code == 302:
        assert served.headers["Location"] == location_or_body
    elif code == 200:
        assert served.text == location_or_body


def test_only_get_and_head(content_folder, service):
    app = service(content_folder(NEWS))
    served = call(app, "/linktarget/?" + news_query("news"), method="POST")
    assert served.code == 405 and served.headers["Allow"] == "GET, HEAD"
