"""The request log: one JSON line per request with its parameters."""

import json

from conftest import call, news_query
from test_answers import NEWS
from vel_service.app import LinkTargetService, RequestLog
from vel_service.content import load_content


def log_lines(tmp_path):
    return [json.loads(line) for line in (tmp_path / "requests.log").read_text().splitlines()]


def test_each_request_is_logged_with_its_parameters(tmp_path, content_folder, service):
    app = service(content_folder(NEWS))
    call(app, "/linktarget/?" + news_query("news", "5"))
    call(app, "/linktarget/?" + news_query("nosuch"), headers={"X-Forwarded-For": "203.0.113.9"})
    call(app, "/media/logo.gif", method="HEAD")
    first, second, third = log_lines(tmp_path)
    assert first["params"] == {
        "target": "newshtml", "product": "P", "version": "1.0", "edition": "std", "lang": "en-us",
        "syslang": "de-de", "os": "winnt", "osversion": "5.1.3.0", "state": "",
        "cstat": "news=on;tips=-", "agent": "velinet-1.50", "channel": "news", "lastmsg": "5"}
    assert (first["method"], first["path"], first["status"], first["client"]) == ("GET", "/linktarget/", 200, "127.0.0.1")
    assert first["bytes"] > 0 and first["time"].endswith("Z")
    assert (second["status"], second["forwarded_for"]) == (404, "203.0.113.9")
    assert (third["method"], third["path"], third["status"], third["bytes"]) == ("HEAD", "/media/logo.gif", 200, 0)


def test_a_line_break_in_a_value_stays_inside_its_line(tmp_path, content_folder, service):
    app = service(content_folder(NEWS))
    call(app, "/linktarget/?target=x&product=a%0D%0A%7B%22status%22%3A200%7D")
    (record,) = log_lines(tmp_path)
    assert record["params"]["product"] == 'a\r\n{"status":200}'
    assert record["status"] == 404


def test_instances_share_one_log_file(tmp_path, content_folder):
    content = load_content(content_folder(NEWS))
    apps = [LinkTargetService(content, RequestLog(str(tmp_path / "requests.log"))) for _ in range(2)]
    for i in range(10):
        call(apps[i % 2], "/linktarget/?" + news_query("news", str(i)))
    assert [r["params"]["lastmsg"] for r in log_lines(tmp_path)] == [str(i) for i in range(10)]
