"""The WSGI application.

It keeps nothing between requests: every answer is a function of the
request and of the content read at start, so any number of instances (or
gunicorn workers) can stand side by side, and a cache in front of them can
keep answers by address (each carries Cache-Control and an ETag).
"""

import collections
import datetime
import hashlib
import json
import os
import re
import secrets
import sys
import threading
import time
import traceback
from urllib.parse import quote, unquote_to_bytes
from wsgiref.util import FileWrapper

from . import answers

NEWS_TARGET = "newshtml"
UPDATE_TARGET = "updatecheck"
# News for the update channel travel with the update answer.
UPDATE_CHANNEL = "-updates-"
# Host names as they may appear in an address we hand out.
HOST_RE = re.compile(r"^(?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?$")
LASTMSG_RE = re.compile(r"^-?[0-9]{1,10}$")
# The roll-out bucket at the end of the product state, as sent (unescaped:
# the library copies "~" and digits as they are).
BUCKET_RE = re.compile(r"~rb([0-9]{2})$")
ROLLOUT_BUCKETS = 100
# A product state the client sent is kept in front of a newly drawn bucket
# only when it is short, printable text.
KEPT_STATE_RE = re.compile(r"^[^\x00-\x1f\x7f\ufffe\uffff]{0,200}$")
# Bytes of rendered answers each instance keeps; every Host name that
# reaches it (without public-base) or bucket makes its own.
DEFAULT_ANSWER_CACHE_BYTES = 32 * 1024 * 1024


def decode_value(text):
    """A query value as the library sends it: percent escapes of bytes in
    the system's ANSI code page. UTF-8 is taken when the bytes are UTF-8,
    else Windows-1252, the code page of Western systems."""
    if text.isascii() and "%" not in text and "+" not in text:
        return text
    raw = unquote_to_bytes(text.encode("latin-1", "replace").replace(b"+", b" "))
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def parse_query(query):
    """The parameters in order; a name that comes twice keeps its first
    value (the library's own parameters come before any extra text). Names
    are taken as sent, without regard to case and without decoding, which
    is how a cache in front (nginx's $arg_NAME) finds them: the answer and
    the cache key always come from the same value."""
    params = {}
    for item in query.split("&"):
        if not item:
            continue
        name, _, value = item.partition("=")
        params.setdefault(name.lower(), decode_value(value))
    return params


def raw_value(query, name):
    """The first value of a parameter as sent (still escaped)."""
    for item in query.split("&"):
        key, equals, value = item.partition("=")
        if equals and key.lower() == name:
            return value
    return ""


class AnswerCache:
    """Rendered answers, least recently used first out, bounded by their
    bytes; shared by a worker's threads."""

    def __init__(self, max_bytes=DEFAULT_ANSWER_CACHE_BYTES):
        self.max_bytes = max_bytes
        self.bytes = 0
        self._items = collections.OrderedDict()
        self._lock = threading.Lock()

    # What an entry holds besides its body: the key's own strings (the
    # records in it are shared with the content) and the bookkeeping.
    OVERHEAD = 512

    def get(self, key, make):
        """The value for key, made (outside the lock) when it is not kept."""
        with self._lock:
            item = self._items.get(key)
            if item is not None:
                self._items.move_to_end(key)
                return item[0]
        value = make()
        cost = len(value[0]) + self.OVERHEAD
        if cost > self.max_bytes:
            return value
        with self._lock:
            if key not in self._items:
                self._items[key] = (value, cost)
                self.bytes += cost
            while self.bytes > self.max_bytes:
                _, (_, old_cost) = self._items.popitem(last=False)
                self.bytes -= old_cost
        return value


class RequestLog:
    """One JSON line per request, appended with a single write so that
    several processes can share one file."""

    def __init__(self, path=None):
        if path:
            self.fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o640)
        else:
            self.fd = sys.stderr.fileno()

    def write(self, record):
        line = json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n"
        os.write(self.fd, line.encode("utf-8"))


def _etag_matches(header, etag):
    if not header:
        return False
    for candidate in header.split(","):
        candidate = candidate.strip()
        if candidate == "*" or candidate.removeprefix("W/") == etag:
            return True
    return False


class _Answer:
    def __init__(self, status, headers=(), body=b"", stream=None, length=None):
        self.status = status
        self.headers = list(headers)
        self.body = body
        self.stream = stream
        self.length = len(body) if length is None else length


class LinkTargetService:
    def __init__(self, content, request_log=None, answer_signer=None,
                 answer_cache_bytes=DEFAULT_ANSWER_CACHE_BYTES, clock=time.time):
        self.content = content
        self.log = request_log or RequestLog()
        self.signer = answer_signer
        self.clock = clock
        self.cache_control = f"public, max-age={content.cache_max_age}"
        self.staged = any(e.staged for e in content.updates)
        # Answers are pure functions of the content and their keys; the
        # bound in bytes keeps a stream of made-up Host names from growing it.
        self.answers = AnswerCache(answer_cache_bytes)

    # --- addresses -------------------------------------------------------------

    def _base(self, environ):
        if self.content.public_base:
            return self.content.public_base
        # Some servers derive SERVER_NAME from the Host header as well, so
        # neither is copied into an answer unless it is a plain host name.
        server = environ.get("SERVER_NAME", "")
        port = environ.get("SERVER_PORT", "80")
        # gunicorn says https when a proxy it trusts (forwarded_allow_ips)
        # forwarded the request from TLS.
        scheme = "https" if environ.get("wsgi.url_scheme") == "https" else "http"
        default_port = "443" if scheme == "https" else "80"
        for host in (environ.get("HTTP_HOST", ""), server if port == default_port else f"{server}:{port}"):
            if HOST_RE.match(host):
                return f"{scheme}://{host}"
        return f"{scheme}://localhost"

    def _media_base(self, environ):
        return self.content.media_base or self._base(environ) + "/media/"

    def _download_base(self, environ):
        return self.content.download_base or self._base(environ) + "/downloads/"

    # --- answers --------------------------------------------------------------

    @staticmethod
    def _etag(body):
        return '"' + hashlib.sha1(body).hexdigest()[:24] + '"'

    def _cached(self, environ, body, content_type, status="200 OK", etag=None):
        etag = etag or self._etag(body)
        headers = [("Cache-Control", self.cache_control), ("ETag", etag)]
        if status.startswith("200") and _etag_matches(environ.get("HTTP_IF_NONE_MATCH"), etag):
            return _Answer("304 Not Modified", headers)
        return _Answer(status, headers + [("Content-Type", content_type)], body)

    def _not_found(self, environ, text):
        return self._cached(environ, (text + "\n").encode("utf-8"), "text/plain; charset=utf-8",
                            "404 Not Found")

    def _product(self, params):
        return (params.get("product", ""), params.get("version", ""),
                params.get("edition", ""), params.get("lang", ""))

    def _news(self, environ, params):
        channel = self.content.channels.get(params.get("channel", ""))
        if channel is None:
            return self._not_found(environ, "no such channel")
        lastmsg = params.get("lastmsg", "")
        last = int(lastmsg) if LASTMSG_RE.match(lastmsg) else -1
        product = self._product(params)
        newest = next((m for m in channel.messages if m.filter.matches(*product)), None)
        message = newest if newest is not None and newest.num > last else None
        if message is None and channel.newstate is None and channel.newdelaydays is None:
            return self._not_found(environ, "no message")
        bucket = self._bucket(environ)
        suffix = "" if bucket is None else f"~rb{bucket:02d}"
        media_base = self._media_base(environ)
        expires = self._expires()
        body, etag = self.answers.get(
            ("news", channel.id, message, media_base, suffix, expires),
            lambda: self._finish(answers.news_answer(channel, message, media_base, suffix, expires)))
        return self._cached(environ, body, "text/xml; charset=utf-8", etag=etag)

    def _expires(self):
        """When a signed answer made now goes stale: rounded up to the next
        full hour, so that its bytes (and ETag) stay the same for an hour."""
        if self.signer is None:
            return None
        return (int(self.clock()) // 3600 + 1) * 3600 + self.content.answer_ttl

    def _finish(self, body):
        if self.signer is not None:
            body = self.signer.seal(body)
        return body, self._etag(body)

    @staticmethod
    def _bucket(environ):
        m = BUCKET_RE.search(raw_value(environ.get("QUERY_STRING", ""), "state"))
        return int(m.group(1)) if m else None

    def _updates(self, environ, params):
        product = self._product(params)
        infos = ()
        channel = self.content.channels.get(UPDATE_CHANNEL)
        if channel is not None:
            newest = next((m for m in channel.messages if m.filter.matches(*product)), None)
            infos = (newest,) if newest is not None else ()
        entries = tuple(e for e in self.content.updates if e.filter.matches(*product))
        bucket = self._bucket(environ)
        root_state = None
        if any(e.staged for e in entries):
            if bucket is None:
                # The first answer with a staged entry draws the bucket;
                # the client keeps it in its product state from now on.
                bucket = secrets.randbelow(ROLLOUT_BUCKETS)
                kept = params.get("state", "")
                root_state = (kept if KEPT_STATE_RE.match(kept) else "") + f"~rb{bucket:02d}"
            now = self.clock()
            entries = tuple(e for e in entries if not e.staged or e.offered(bucket, now))
        if not infos and not entries and root_state is None:
            return self._not_found(environ, "no update")
        suffix = "" if bucket is None else f"~rb{bucket:02d}"
        media_base, download_base = self._media_base(environ), self._download_base(environ)
        expires = self._expires()
        make = lambda: self._finish(answers.update_answer(infos, entries, media_base, download_base,
                                                          suffix, root_state, expires))
        if root_state is not None:
            # Drawn for this client alone: no cache may hand it to another.
            body, etag = make()
            return _Answer("200 OK", [("Cache-Control", "private, no-store"),
                                      ("Content-Type", "text/xml; charset=utf-8")], body)
        body, etag = self.answers.get(
            ("updates", infos, entries, media_base, download_base, suffix, expires), make)
        return self._cached(environ, body, "text/xml; charset=utf-8", etag=etag)

    def _other_target(self, environ, target, params):
        page = self.content.targets.get(target) or self.content.targets.get("*")
        if page is None:
            return self._not_found(environ, "no page for this target")
        if page.kind == "page":
            return self._cached(environ, page.value.encode("utf-8"), "text/html; charset=utf-8")
        product, version, edition, lang = self._product(params)
        fields = {"target": target, "product": product, "version": version,
                  "edition": edition, "lang": lang}
        location = page.value.format(**{k: quote(v, safe="") for k, v in fields.items()})
        return _Answer("302 Found", [("Location", location), ("Cache-Control", self.cache_control),
                                     ("Content-Type", "text/plain; charset=utf-8")],
                       b"see " + location.encode("utf-8") + b"\n")

    def _file(self, environ, files, name):
        entry = files.get(name)
        if entry is None:
            return self._not_found(environ, "no such file")
        headers = [("Cache-Control", self.cache_control), ("ETag", entry.etag)]
        if _etag_matches(environ.get("HTTP_IF_NONE_MATCH"), entry.etag):
            return _Answer("304 Not Modified", headers)
        try:
            stream = open(entry.path, "rb")
        except OSError:
            return self._not_found(environ, "no such file")
        size = os.fstat(stream.fileno()).st_size
        return _Answer("200 OK", headers + [("Content-Type", entry.content_type)],
                       stream=stream, length=size)

    def _route(self, environ, path, params):
        if path in ("/linktarget/", "/linktarget"):
            target = params.get("target", "")
            if target == NEWS_TARGET:
                return self._news(environ, params)
            if target == UPDATE_TARGET:
                return self._updates(environ, params)
            return self._other_target(environ, target, params)
        if path.startswith("/media/"):
            return self._file(environ, self.content.media, path[len("/media/"):])
        if path.startswith("/downloads/"):
            return self._file(environ, self.content.downloads, path[len("/downloads/"):])
        if path == "/health":
            return _Answer("200 OK", [("Content-Type", "text/plain; charset=utf-8"),
                                      ("Cache-Control", "no-store")], b"ok\n")
        return self._not_found(environ, "not found")

    # --- WSGI ------------------------------------------------------------------------

    def __call__(self, environ, start_response):
        method = environ.get("REQUEST_METHOD", "GET")
        path = environ.get("PATH_INFO", "")
        params = parse_query(environ.get("QUERY_STRING", ""))
        if method not in ("GET", "HEAD"):
            answer = _Answer("405 Method Not Allowed", [("Allow", "GET, HEAD"),
                                                        ("Content-Type", "text/plain; charset=utf-8")],
                             b"GET or HEAD\n")
        else:
            try:
                answer = self._route(environ, path, params)
            except Exception:
                traceback.print_exc(file=sys.stderr)
                answer = _Answer("500 Internal Server Error",
                                 [("Content-Type", "text/plain; charset=utf-8")], b"internal error\n")
        record = {
            "time": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ"),
            "client": environ.get("REMOTE_ADDR", ""),
            "method": method,
            "path": path,
            "params": params,
            "status": int(answer.status[:3]),
            "bytes": answer.length if method != "HEAD" and not answer.status.startswith("304") else 0,
        }
        if "HTTP_X_FORWARDED_FOR" in environ:
            record["forwarded_for"] = environ["HTTP_X_FORWARDED_FOR"]
        self.log.write(record)

        headers = answer.headers
        if not answer.status.startswith("304"):
            headers = headers + [("Content-Length", str(answer.length))]
        start_response(answer.status, headers)
        if method == "HEAD" or answer.status.startswith("304"):
            if answer.stream is not None:
                answer.stream.close()
            return [b""]
        if answer.stream is not None:
            wrapper = environ.get("wsgi.file_wrapper", FileWrapper)
            return wrapper(answer.stream, 65536)
        return [answer.body]


def create_app(content_folder, downloads=None, request_log_path=None, answer_key=None):
    """The application for a content folder; raises ContentError (also for
    an answer key that cannot sign)."""
    from .content import ContentError, load_content
    from .signing import AnswerSigner, SigningError
    content = load_content(content_folder, downloads, signed=bool(answer_key))
    signer = None
    if answer_key:
        try:
            signer = AnswerSigner(answer_key)
        except SigningError as error:
            raise ContentError([(answer_key, 0, str(error))])
    return LinkTargetService(content, RequestLog(request_log_path), signer)
