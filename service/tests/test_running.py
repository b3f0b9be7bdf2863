"""The service as a process: run.sh with the standard library's server,
and gunicorn with several workers, on loopback."""

import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request

import pytest

from conftest import SERVICE, news_query, update_query, write_files
from library_reader import library_base64_decode
from test_signed_answers import split_signed
from test_answers import NEWS

PYTHON = "/usr/bin/python3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def wait_until_up(process, port):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            if fetch(f"http://127.0.0.1:{port}/health")[0] == 200:
                return True
        except OSError:
            time.sleep(0.1)
    return False


@pytest.fixture
def started():
    processes = []

    def start(command, env=None):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=dict(os.environ, **(env or {})), cwd=SERVICE)
        processes.append(process)
        return process

    yield start
    for process in processes:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        process.communicate()


def test_run_sh_serves_the_sample_on_loopback(tmp_path, started):
    port = free_port()
    process = started([os.path.join(SERVICE, "run.sh"), "--port", str(port)],
                      env={"VEL_SAMPLE_BUILD": str(tmp_path / "sample"),
                           "VEL_SAMPLE_INSTALLER": str(tmp_path / "none.exe")})
    assert wait_until_up(process, port), process.stderr.read() if process.poll() is not None else "no answer"
    status, body = fetch(f"http://127.0.0.1:{port}/linktarget/?" + news_query("news", product="vinet-demo"))
    assert status == 200 and b'<info num="3"' in body
    status, body = fetch(f"http://127.0.0.1:{port}/linktarget/?" + update_query(product="vinet-demo"))
    assert status == 200 and b'<download url="http://127.0.0.1:%d/downloads/vinet-demo-1.1-setup.exe"/>' % port in body
    # Signed with the sample's answer key, whose public text prepare.sh kept.
    text = (tmp_path / "sample" / "keys" / "answer_public.txt").read_text().strip()
    der = library_base64_decode(text)
    split_signed(body, {"n": int.from_bytes(der[9:9 + 256], "big"), "e": 65537})
    status, body = fetch(f"http://127.0.0.1:{port}/downloads/vinet-demo-1.1-setup.exe")
    assert status == 200 and body.startswith(b"placeholder")
    # Loopback only.
    if shutil.which("ss"):
        listening = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True, text=True).stdout
        assert listening.split()[3] == "127.0.0.1:%d" % port


@pytest.mark.parametrize("server", ["run.sh", "gunicorn"])
def test_a_content_mistake_stops_the_start(tmp_path, started, server):
    write_files(str(tmp_path / "c"), {"news/n/a.msg": "num: 1\nurl: http://x.example/\n\n<p>\n"})
    port = free_port()
    if server == "run.sh":
        process = started([os.path.join(SERVICE, "run.sh"), "--port", str(port), "--content", str(tmp_path / "c")])
    else:
        process = started(["gunicorn", "--preload", "-w", "2", "-b", f"127.0.0.1:{port}",
                           "vel_service.wsgi:application"], env={"VEL_SERVICE_CONTENT": str(tmp_path / "c")})
    _, errors = process.communicate(timeout=30)
    assert process.returncode != 0
    assert errors.endswith("content error:\nnews/n/a.msg:5: the HTML is not well-formed: mismatched tag\n")


@pytest.mark.skipif(shutil.which("gunicorn") is None, reason="gunicorn is not installed")
def test_gunicorn_workers_answer_alike(tmp_path, started):
    write_files(str(tmp_path / "c"), NEWS)
    port = free_port()
    log = tmp_path / "requests.log"
    process = started(["gunicorn", "-w", "3", "-b", f"127.0.0.1:{port}", "vel_service.wsgi:application"],
                      env={"VEL_SERVICE_CONTENT": str(tmp_path / "c"), "VEL_SERVICE_REQUEST_LOG": str(log)})
    assert wait_until_up(process, port)
    url = f"http://127.0.0.1:{port}/linktarget/?" + news_query("news")
    answers = {fetch(url) for _ in range(12)}
    assert len(answers) == 1
    status, body = answers.pop()
    assert status == 200 and body.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<messagelist')
    lines = [line for line in log.read_text().splitlines() if '"/linktarget/"' in line]
    assert len(lines) == 12
