"""Staged roll-out: an entry offered to a share of installations, decided
by a bucket that the service draws once and the client keeps in its
product state."""

import re

import pytest

from conftest import call, library_query, news_query
from library_reader import read_news, read_updates
from vel_service.app import LinkTargetService, RequestLog
from vel_service.content import load_content

START = 1_800_000_000   # 2027-01-15 08:00 UTC

STAGED = """
    id: app-2.0
    products: P
    installer: app-2.0-setup.exe
    newstate: offered
    rollout: {share}
    {start}

    <body>2.0</body>
    """

STABLE = """
    id: tool-1.1
    products: P
    installer: tool-setup.exe

    <body>tool</body>
    """


@pytest.fixture
def rollout_app(content_folder, keys, tmp_path):
    def make(share="25%", start="", with_stable=True, now=START + 10):
        files = {"updates/10-app.upd": STAGED.format(share=share, start=start),
                 "news/news/1.msg": "num: 1\nurl: http://x.example/\nnewstate: seen1\n\n<body>n</body>\n"}
        if with_stable:
            files["updates/20-tool.upd"] = STABLE
        folder = content_folder(files, installers=["app-2.0-setup.exe", "tool-setup.exe"], key=keys["private"])
        return LinkTargetService(load_content(folder), RequestLog(str(tmp_path / "log")), clock=lambda: now)
    return make


def check(app, state="", target="updatecheck"):
    extra = "comp=&compversion=&inparams=" if target == "updatecheck" else "channel=news&lastmsg="
    query = library_query(target, product="P", extra=extra).replace("&state=&", f"&state={state}&")
    return call(app, "/linktarget/?" + query)


def offered_ids(served):
    if served.code == 404:
        return []
    return [f["id"] for kind, f in read_updates(served.body)[1] if kind == "update"]


def test_first_answer_draws_a_bucket_that_later_checks_keep(rollout_app):
    app = rollout_app()
    first = check(app, state="trial")
    assert first.code == 200 and first.headers["Cache-Control"] == "private, no-store"
    root, _ = read_updates(first.body)
    m = re.fullmatch(r"trial~rb([0-9]{2})", root["newstate"])
    assert m, root
    bucket = int(m.group(1))
    expected = ["app-2.0", "tool-1.1"] if bucket < 25 else ["tool-1.1"]
    assert offered_ids(first) == expected
    # The client stores the root's newstate, then an entry's when it reaches it.
    entries = dict((f["id"], f) for kind, f in read_updates(first.body)[1] if kind == "update")
    if "app-2.0" in entries:
        assert entries["app-2.0"]["newstate"] == f"offered~rb{bucket:02d}"
    for state in (f"trial~rb{bucket:02d}", f"offered~rb{bucket:02d}"):
        again = check(app, state=state)
        assert offered_ids(again) == expected
        assert "newstate" not in read_updates(again.body)[0]
        assert again.headers["Cache-Control"] == "public, max-age=300"


def test_share_of_installations_and_raising_only_adds(rollout_app):
    def offered_buckets(share):
        app = rollout_app(share)
        return {b for b in range(100) if "app-2.0" in offered_ids(check(app, state=f"~rb{b:02d}"))}
    shares = {share: offered_buckets(share) for share in ("0%", "5%", "25%", "60%", "100%")}
    assert [len(b) for b in shares.values()] == [0, 5, 25, 60, 100]
    assert shares["0%"] <= shares["5%"] <= shares["25%"] <= shares["60%"] <= shares["100%"]
    # Freshly drawn buckets: the share holds within a tolerance.
    app = rollout_app("25%")
    first = [offered_ids(check(app)) for _ in range(2000)]
    share = sum("app-2.0" in ids for ids in first) / len(first)
    assert 0.21 < share < 0.29, share


def test_zero_percent_pulls_the_entry(rollout_app):
    app = rollout_app("0%", with_stable=False)
    for bucket in (0, 42, 99):
        assert check(app, state=f"offered~rb{bucket:02d}").code == 404
    # A new installation still gets its bucket, so that a later raise finds it.
    first = check(app)
    assert first.code == 200 and offered_ids(first) == []
    assert re.fullmatch(r"~rb[0-9]{2}", read_updates(first.body)[0]["newstate"])


def test_nothing_before_the_start_time(rollout_app):
    start = "rollout-start: 2027-01-15 08:00 UTC"
    assert offered_ids(check(rollout_app("100%", start, now=START - 1), state="~rb00")) == ["tool-1.1"]
    assert offered_ids(check(rollout_app("100%", start, now=START), state="~rb00")) == ["app-2.0", "tool-1.1"]


def test_news_answers_keep_the_bucket_in_newstate(rollout_app):
    app = rollout_app()
    _, message = read_news(check(app, state="~rb07", target="newshtml").body)
    assert message["attrib"]["newstate"] == "seen1~rb07"
    _, message = read_news(check(app, state="", target="newshtml").body)
    assert message["attrib"]["newstate"] == "seen1"


def test_a_state_sent_escaped_is_no_bucket(rollout_app):
    # A cache in front reads the bucket from the state as sent: so does the service.
    served = check(rollout_app(), state="%7Erb03")
    assert served.headers["Cache-Control"] == "private, no-store"
    assert read_updates(served.body)[0]["newstate"].startswith("~rb03~rb")
