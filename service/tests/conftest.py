import io
import os
import subprocess
import sys
import textwrap

import pytest

SERVICE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SERVICE)

from vel_service.app import LinkTargetService, RequestLog  # noqa: E402
from vel_service.content import load_content  # noqa: E402
from vel_service.signing import add_installer, make_key_pair  # noqa: E402

# The smallest GIF that names itself as one.
GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"

# What the library sends before its own extra text: the ten standard
# parameters of a Windows XP SP3 system with a German user locale.
STANDARD = ("&product={product}&version={version}&edition={edition}&lang={lang}"
            "&syslang=de-de&os=winnt&osversion=5.1.3.0&state=&cstat=news%3Don%3Btips%3D-"
            "&agent=velinet-1.50")


def library_query(target, product="P", version="1.0", edition="std", lang="en-us", extra=""):
    query = "target=" + target + STANDARD.format(product=product, version=version,
                                                 edition=edition, lang=lang)
    return query + ("&" + extra if extra else "")


def news_query(channel, lastmsg="", **kw):
    return library_query("newshtml", extra=f"channel={channel}&lastmsg={lastmsg}", **kw)


def update_query(**kw):
    return library_query("updatecheck", extra="comp=&compversion=&inparams=", **kw)


@pytest.fixture(scope="session")
def keys(tmp_path_factory):
    """A throwaway key pair, and the modulus for checking signatures by hand."""
    folder = tmp_path_factory.mktemp("keys")
    private, public = make_key_pair(str(folder))
    modulus = subprocess.run(["openssl", "rsa", "-in", private, "-noout", "-modulus"], check=True,
                             capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    return {"private": private, "public": public, "n": int(modulus, 16), "e": 65537}


def write_files(folder, files):
    for rel, text in files.items():
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = text if isinstance(text, bytes) else textwrap.dedent(text).lstrip("\n").encode("utf-8")
        with open(path, "wb") as f:
            f.write(data)


@pytest.fixture
def content_folder(tmp_path):
    """Makes a content folder from {relative path: text}; installers named
    in `installers` are written and signed into its downloads folder."""
    def make(files, installers=(), key=None):
        folder = tmp_path / "content"
        folder.mkdir(exist_ok=True)
        write_files(str(folder), files)
        for name in installers:
            source = tmp_path / ("source-" + name)
            source.write_bytes(b"MZ installer " + name.encode())
            add_installer(str(source), str(folder / "downloads"), key, name)
        return str(folder)
    return make


class Served:
    def __init__(self, status, headers, body):
        self.status = status
        self.code = int(status[:3])
        self.headers = dict(headers)
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8")


def call(app, path_and_query, method="GET", headers=None, host="127.0.0.1:8080", environ_extra=None):
    path, _, query = path_and_query.partition("?")
    environ = {
        "REQUEST_METHOD": method, "PATH_INFO": path, "QUERY_STRING": query,
        "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "8080", "SERVER_PROTOCOL": "HTTP/1.1",
        "REMOTE_ADDR": "127.0.0.1", "wsgi.url_scheme": "http", "wsgi.input": io.BytesIO(b""),
        "wsgi.errors": sys.stderr, "wsgi.version": (1, 0), "wsgi.multithread": False,
        "wsgi.multiprocess": False, "wsgi.run_once": False,
    }
    if host is not None:
        environ["HTTP_HOST"] = host
    environ.update(environ_extra or {})
    for name, value in (headers or {}).items():
        environ["HTTP_" + name.upper().replace("-", "_")] = value
    captured = {}

    def start_response(status, response_headers):
        captured["status"] = status
        captured["headers"] = response_headers

    chunks = app(environ, start_response)
    body = b"".join(chunks)
    if hasattr(chunks, "close"):
        chunks.close()
    return Served(captured["status"], captured["headers"], body)


@pytest.fixture
def service(tmp_path):
    """An application over a content folder, logging into a file."""
    def make(folder, downloads=None):
        log = tmp_path / "requests.log"
        return LinkTargetService(load_content(folder, downloads), RequestLog(str(log)))
    return make
