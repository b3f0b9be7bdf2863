"""The reference nginx configuration in front of gunicorn, on loopback: a
miss then a hit, a key without per-user parameters, ten identical misses
that reach gunicorn once, static files from nginx, and 503 with
Retry-After while gunicorn does not answer."""

import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import pytest

from conftest import SERVICE, GIF, library_query, news_query, update_query, write_files
from test_running import free_port, wait_until_up
from vel_service.signing import add_installer

sys.path.insert(0, os.path.join(SERVICE, "deploy"))
import local_tier  # noqa: E402

pytestmark = pytest.mark.skipif(shutil.which("nginx") is None or shutil.which("gunicorn") is None,
                                reason="nginx or gunicorn is not installed")

CONTENT = {
    "media/logo.gif": GIF,
    "news/news/channel.conf": "newdelaydays: 2\n",
    "news/news/3.msg": 'num: 3\nurl: http://x.example/3\n\n<body><img src="logo.gif"/>three</body>\n',
    "updates/10-app.upd": "id: app-2\nproducts: P\ninstaller: app-2-setup.exe\nrollout: 50%\n\n<body>2</body>\n",
}


def fetch(url, timeout=20, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return response.status, dict(response.headers), response.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read()


class Tier:
    def __init__(self, folder):
        self.folder = folder
        self.log = os.path.join(folder, "requests.log")
        self.gport, self.nport = free_port(), free_port()
        self.processes = []

    def start(self, keys):
        content = os.path.join(self.folder, "content")
        write_files(content, CONTENT)
        source = os.path.join(self.folder, "app.exe")
        with open(source, "wb") as f:
            f.write(b"MZ app 2")
        add_installer(source, os.path.join(content, "downloads"), keys["private"], "app-2-setup.exe")
        subprocess.run(["chmod", "-R", "a+rX", self.folder], check=True)
        gunicorn = subprocess.Popen(
            ["gunicorn", "-w", "1", "-b", f"127.0.0.1:{self.gport}", "vel_service.wsgi:application"],
            cwd=SERVICE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, VEL_SERVICE_CONTENT=content, VEL_SERVICE_REQUEST_LOG=self.log))
        self.processes.append(gunicorn)
        self.gunicorn = gunicorn
        assert wait_until_up(gunicorn, self.gport)
        config = os.path.join(self.folder, "nginx.conf")
        with open(config, "w") as f:
            f.write(local_tier.render(f"127.0.0.1:{self.nport}", f"127.0.0.1:{self.gport}",
                                      os.path.join(content, "media"), os.path.join(content, "downloads"),
                                      self.folder))
        nginx = subprocess.Popen(["nginx", "-c", config, "-p", self.folder, "-g", "daemon off;"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(nginx)
        assert wait_until_up(nginx, self.nport), nginx.stderr.read() if nginx.poll() is not None else "no answer"

    def url(self, query):
        return f"http://127.0.0.1:{self.nport}/linktarget/?{query}"

    def reached_gunicorn(self, fragment):
        """Requests of the service's own log whose query holds fragment."""
        with open(self.log) as f:
            lines = [json.loads(line) for line in f]
        return sum(1 for r in lines if r["path"] == "/linktarget/"
                   and fragment in "&".join(f"{k}={v}" for k, v in r["params"].items()))

    def workers(self):
        """gunicorn's worker processes (children of the master we started)."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == self.gunicorn.pid:
                    found.append(int(entry))
        return found

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGQUIT if process.args[0] == "nginx" else signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


@pytest.fixture
def tier(keys):
    # nginx's workers run as www-data: a folder they may read.
    folder = tempfile.mkdtemp(prefix="vel-tier-")
    os.chmod(folder, 0o755)
    t = Tier(folder)
    try:
        t.start(keys)
        yield t
    finally:
        t.stop()
        shutil.rmtree(folder, ignore_errors=True)


def test_miss_then_hit_keyed_on_what_the_answer_depends_on(tier):
    query = news_query("news", lastmsg="1")
    status, headers, body = fetch(tier.url(query))
    assert (status, headers["X-Cache-Status"]) == (200, "MISS")
    # Another user: other system language, channel states and Windows version.
    other = query.replace("syslang=de-de", "syslang=fr-fr").replace("osversion=5.1.3.0", "osversion=10.0.0.0")
    status, headers, again = fetch(tier.url(other.replace("tips%3D-", "tips%3Don")))
    assert (status, headers["X-Cache-Status"], again) == (200, "HIT", body)
    assert tier.reached_gunicorn("lastmsg=1") == 1
    # What gunicorn answers for the address the client used.
    direct = fetch(f"http://127.0.0.1:{tier.gport}/linktarget/?{query}", headers={"Host": f"127.0.0.1:{tier.nport}"})
    assert body == direct[2] and b"http://127.0.0.1:%d/media/logo.gif" % tier.nport in body
    # Another product is another answer.
    assert fetch(tier.url(news_query("news", lastmsg="1", product="Q")))[1]["X-Cache-Status"] == "MISS"


@pytest.mark.parametrize("path", ["/linktarget//", "/linktarget/x", "/linktarget/%2e/", "/Linktarget/"])
def test_another_path_does_not_poison_the_key(tier, path):
    query = news_query("news", lastmsg="0")
    fetch(f"http://127.0.0.1:{tier.nport}{path}?{query}")
    status, headers, body = fetch(tier.url(query))
    assert status == 200 and b'<info num="3"' in body


def test_ten_identical_misses_reach_gunicorn_once(tier):
    url = tier.url(news_query("news", lastmsg="2"))
    with concurrent.futures.ThreadPoolExecutor(10) as pool:
        results = list(pool.map(lambda _: fetch(url), range(10)))
    assert {(status, body) for status, _, body in results} == {(200, results[0][2])}
    assert tier.reached_gunicorn("lastmsg=2") == 1


def test_a_drawn_bucket_is_not_cached_a_kept_one_is(tier):
    first = [fetch(tier.url(update_query(product="P"))) for _ in range(2)]
    assert all(status == 200 and b'newstate="~rb' in body for status, _, body in first)
    assert tier.reached_gunicorn("state=&") == 2
    kept = library_query("updatecheck", product="P", extra="comp=").replace("&state=&", "&state=x~rb07&")
    assert [fetch(tier.url(kept))[1]["X-Cache-Status"] for _ in range(2)] == ["MISS", "HIT"]


def test_static_files_from_nginx(tier):
    status, headers, body = fetch(f"http://127.0.0.1:{tier.nport}/media/logo.gif")
    assert (status, body, headers["Cache-Control"]) == (200, GIF, "public, max-age=604800")
    status, headers, body = fetch(f"http://127.0.0.1:{tier.nport}/downloads/app-2-setup.exe")
    assert (status, body, headers["Cache-Control"]) == (200, b"MZ app 2", "public, max-age=2592000")
    assert fetch(f"http://127.0.0.1:{tier.nport}/downloads/../requests.log")[0] in (400, 404)
    assert tier.reached_gunicorn("") == 0


def test_503_with_retry_after_while_gunicorn_does_not_answer(tier):
    cached = tier.url(news_query("news", lastmsg="4"))
    assert fetch(cached)[0] == 200
    workers = tier.workers()
    assert workers
    for pid in workers:
        os.kill(pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        status, headers, body = fetch(tier.url(news_query("news", lastmsg="5")))
        waited = time.monotonic() - started
        assert (status, headers["Retry-After"]) == (503, "120"), body
        assert waited < 10
        # What the cache holds is still served.
        assert fetch(cached)[0] == 200
    finally:
        for pid in workers:
            os.kill(pid, signal.SIGCONT)
