"""The content folder, read once at start into records that never change.

Layout (every text file is UTF-8):

    site.conf                   addresses and cache time (all optional)
    targets.conf                pages and redirects for the other targets (optional)
    pages/                      plain pages named in targets.conf
    media/NAME.gif              images that messages and descriptions show
    news/CHANNEL/channel.conf   list attributes of a channel (optional)
    news/CHANNEL/*.msg          the channel's messages
    updates/*.upd               update and successor entries
    downloads/                  installers and their .sig files (the folder
                                can live elsewhere: site.conf or the caller)

Message and entry files are a header of "key: value" lines, a blank line,
and the HTML that the library shows. Every mistake is collected with its
file and line and reported together, so that a broken folder stops the
service at start instead of giving the library answers it cannot read.
"""

import datetime
import hashlib
import html.entities
import os
import re
import string
import xml.parsers.expat
from dataclasses import dataclass
from typing import Optional
from urllib.parse import urlsplit

# The library refuses an answer longer than this.
MAX_ANSWER_BYTES = 1024 * 1024
# The library refuses documents nested deeper than 256 levels; the answer
# itself wraps a message in four (messagelist, info, description, html).
MAX_HTML_DEPTH = 250
# The library reads "num" as a signed 32-bit number.
MAX_MESSAGE_NUMBER = 2**31 - 1
# The library keeps the days between two shows between 1 and 60.
MIN_DELAY_DAYS, MAX_DELAY_DAYS = 1, 60
DEFAULT_CACHE_MAX_AGE = 300
# How long a signed answer may be used after the hour it was made in.
DEFAULT_ANSWER_TTL = 86400
MAX_ANSWER_TTL = 30 * 86400

# Media and installer files appear in addresses: plain names only.
FILE_NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
HEADER_LINE_RE = re.compile(r"^([a-z0-9-]+)\s*:\s?(.*)$")
VERSION_CONDITION_RE = re.compile(r"^(<=|>=|!=|<|>|=)?\s*([0-9A-Za-z._+-]+)$")
SIGNATURE_TEXT_RE = re.compile(r"^[A-Za-z0-9+/]+$")
# What a signed answer calls an installer's version: dotted decimal numbers.
INSTALLER_VERSION_RE = re.compile(r"^[0-9]{1,9}(?:\.[0-9]{1,9}){0,3}$")
ROLLOUT_RE = re.compile(r"^([0-9]{1,3})\s*%$")
ROLLOUT_START_RE = re.compile(r"^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?\s*(?:Z|UTC)$")
# The end of a product state that carries the installation's roll-out
# bucket; a publisher's own newstate must not look like it.
BUCKET_SUFFIX_RE = re.compile(r"~rb[0-9]{2}$")
REDIRECT_FIELDS = {"target", "product", "version", "edition", "lang"}


class ContentError(Exception):
    """All mistakes found in a content folder, each as (file, line, text)."""

    def __init__(self, problems):
        self.problems = list(problems)
        super().__init__(str(self))

    def __str__(self):
        lines = []
        for path, line, text in self.problems:
            where = f"{path}:{line}" if line else path
            lines.append(f"{where}: {text}")
        return "\n".join(lines)


class _Problems:
    def __init__(self):
        self.items = []

    def add(self, path, line, text):
        self.items.append((path, line, text))


# --- versions and filters ---------------------------------------------------

def version_key(text):
    """Dotted versions compare part by part, numbers as numbers, a missing
    part as 0 (1.0 equals 1.0.0); a part with letters compares as text and
    after every number."""
    parts = re.split(r"[.]", text.strip())
    key = [_number_key(p) for p in parts]
    while len(key) > 1 and key[-1] == (0, 0, ""):
        key.pop()
    return tuple(key)


_DIGITS_RE = re.compile(r"^[0-9]+$")


def _number_key(part):
    """A number of ASCII digits compares by its length without leading
    zeros, then digit by digit: any length, no conversion (isdigit() also
    takes digits such as "²" that int() refuses, and int() refuses
    thousands of digits)."""
    if not _DIGITS_RE.match(part):
        return (1, 0, part)
    digits = part.lstrip("0")
    return (0, len(digits), digits)


_COMPARE = {
    "=": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    "<": lambda a, b: a < b,
    "<=": lambda a, b: a <= b,
    ">": lambda a, b: a > b,
    ">=": lambda a, b: a >= b,
}


@dataclass(frozen=True)
class Filter:
    """Which requests a message or an entry answers; None means any."""
    products: Optional[frozenset] = None
    editions: Optional[frozenset] = None
    langs: Optional[frozenset] = None     # lower case
    versions: tuple = ()                  # (operator, version key), all must hold

    def matches(self, product, version, edition, lang):
        if self.products is not None and product not in self.products:
            return False
        if self.editions is not None and edition not in self.editions:
            return False
        if self.langs is not None and lang.lower() not in self.langs:
            return False
        if self.versions:
            key = version_key(version)
            return all(_COMPARE[op](key, bound) for op, bound in self.versions)
        return True


def _id_list(value):
    """'*' is any; otherwise a comma-separated list of ids."""
    items = [v.strip() for v in value.split(",")]
    if items == ["*"]:
        return None
    return frozenset(items)


def _parse_filter(fields, path, problems):
    products = editions = langs = None
    versions = []
    for key in ("products", "editions", "langs"):
        if key not in fields:
            continue
        value, line = fields[key]
        ids = _id_list(value)
        if ids is not None and ("" in ids or "*" in ids):
            problems.add(path, line, f'"{key}" is "*" or a list of ids separated by commas')
            continue
        if key == "products":
            products = ids
        elif key == "editions":
            editions = ids
        else:
            langs = None if ids is None else frozenset(i.lower() for i in ids)
    if "versions" in fields:
        value, line = fields["versions"]
        if value.strip() != "*":
            for condition in value.split(","):
                m = VERSION_CONDITION_RE.match(condition.strip())
                if not m:
                    problems.add(path, line, f'"versions": cannot read "{condition.strip()}" '
                                 '(write conditions such as ">= 1.0, < 2.0", or "*")')
                    continue
                versions.append((m.group(1) or "=", version_key(m.group(2))))
    return Filter(products, editions, langs, tuple(versions))


# --- files --------------------------------------------------------------------

def _read_text(path, rel, problems):
    try:
        data = open(path, "rb").read()
    except OSError as e:
        problems.add(rel, 0, f"cannot be read: {e.strerror}")
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        problems.add(rel, line, "is not UTF-8 text")
        return None


def _parse_header_file(text, rel, allowed, required, problems, with_body=True):
    """Returns (fields, body, body_line): fields maps key -> (value, line)."""
    lines = text.split("\n")
    fields = {}
    body_line = None
    for number, raw in enumerate(lines, start=1):
        line = raw.rstrip("\r")
        if not line.strip():
            if with_body:
                body_line = number + 1
                break
            continue
        if line.lstrip().startswith("#"):
            continue
        m = HEADER_LINE_RE.match(line)
        if not m:
            problems.add(rel, number, f'expected "key: value", found "{line.strip()[:60]}"')
            continue
        key, value = m.group(1), m.group(2).strip()
        if key not in allowed:
            problems.add(rel, number, f'unknown key "{key}" (known: {", ".join(sorted(allowed))})')
        elif key in fields:
            problems.add(rel, number, f'"{key}" given twice (first on line {fields[key][1]})')
        else:
            fields[key] = (value, number)
    for key in required:
        if key not in fields:
            problems.add(rel, 1, f'"{key}" is missing')
    body = ""
    if with_body and body_line is not None:
        body = "\n".join(lines[body_line - 1:])
    if with_body:
        # Where the HTML begins, or would begin after the last line.
        body_line = min(body_line or len(lines) + 1, text.count("\n") + 1)
    return fields, body, body_line


# --- HTML bodies ---------------------------------------------------------------

@dataclass(frozen=True)
class Html:
    """The HTML of a message or description, as written, except that each
    image named by a bare media file name gets the media address in front
    when an answer is built. parts alternates text and media names."""
    parts: tuple

    def render(self, media_base_xml):
        out = []
        for i, part in enumerate(self.parts):
            out.append(part if i % 2 == 0 else media_base_xml + part)
        return "".join(out)

    def size(self, media_base_len=200):
        return sum(len(p.encode("utf-8")) + (media_base_len if i % 2 else 0)
                   for i, p in enumerate(self.parts))


_ATTRIBUTE_RE = re.compile(rb"""\s+([^\s=/>]+)\s*=\s*("[^"]*"|'[^']*')""")
_TAG_NAME_RE = re.compile(rb"<[^\s/>]+")


_ENTITY_RE = re.compile(r"&([A-Za-z][A-Za-z0-9]*);")
_XML_ENTITIES = {"amp", "lt", "gt", "quot", "apos"}


def _numeric_entities(text):
    """HTML's named entities ("&nbsp;", "&eacute;", ...) as numeric
    character references, so that the answer is XML that any parser reads;
    XML's own five stay, and an unknown name stays for the check to report."""
    def replace(m):
        name = m.group(1)
        if name in _XML_ENTITIES:
            return m.group(0)
        value = html.entities.html5.get(name + ";")
        if value is None:
            return m.group(0)
        return "".join(f"&#{ord(c)};" for c in value)
    return _ENTITY_RE.sub(replace, text)


def _parse_html(body, rel, first_line, media, problems):
    """Checks that the library can read the HTML (well-formed XML once
    HTML's named entities are numeric references, not too deep, images that
    exist) and splits it at the image addresses to complete."""
    if not body.strip():
        problems.add(rel, first_line, "the HTML after the header is missing")
        return None
    # Line breaks stay where they are, so lines in messages stay valid.
    body = _numeric_entities(body)
    prefix = b"<html>"
    document = prefix + body.encode("utf-8") + b"</html>"
    raw = body.encode("utf-8")
    parser = xml.parsers.expat.ParserCreate("UTF-8")
    depth = [0]
    too_deep = []
    images = []   # (byte offset in raw, line, src)
    wrapped = []

    def start(name, attrs):
        depth[0] += 1
        if depth[0] > MAX_HTML_DEPTH and not too_deep:
            too_deep.append(parser.CurrentLineNumber)
        if depth[0] == 2 and name.lower() == "html" and not wrapped:
            wrapped.append(parser.CurrentLineNumber)
        if name.lower() == "img":
            src = next((v for k, v in attrs.items() if k.lower() == "src"), None)
            if src is not None and "://" not in src:
                images.append((parser.CurrentByteIndex - len(prefix), parser.CurrentLineNumber, src))

    def end(name):
        depth[0] -= 1

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        parser.Parse(document, True)
    except xml.parsers.expat.ExpatError as e:
        message = xml.parsers.expat.errors.messages[e.code]
        if e.code == xml.parsers.expat.errors.codes[xml.parsers.expat.errors.XML_ERROR_UNDEFINED_ENTITY]:
            message += " (write characters as themselves, as &#NNN; or as one of HTML's named entities)"
        problems.add(rel, first_line + e.lineno - 1, f"the HTML is not well-formed: {message}")
        return None
    if too_deep:
        problems.add(rel, first_line + too_deep[0] - 1,
                     f"the HTML nests deeper than {MAX_HTML_DEPTH} elements")
        return None
    if wrapped:
        # The answer puts the html element around it; a second one would
        # hide the body's colours from the library.
        problems.add(rel, first_line + wrapped[0] - 1,
                     "write what goes inside <html> (usually one <body>), without <html> itself")
        return None

    parts = []
    done = 0
    ok = True
    for offset, line, src in images:
        where = first_line + line - 1
        if src not in media:
            problems.add(rel, where, f'image "{src}" is not in the media folder')
            ok = False
            continue
        name = _TAG_NAME_RE.match(raw, offset)
        position = name.end()
        span = None
        while True:
            m = _ATTRIBUTE_RE.match(raw, position)
            if not m:
                break
            if m.group(1).lower() == b"src":
                span = (m.start(2) + 1, m.end(2) - 1)
                break
            position = m.end()
        if span is None:
            problems.add(rel, where, "cannot find the image's src attribute")
            ok = False
            continue
        parts.append(raw[done:span[0]].decode("utf-8"))
        parts.append(raw[span[0]:span[1]].decode("utf-8"))
        done = span[1]
    parts.append(raw[done:].decode("utf-8"))
    return Html(tuple(parts)) if ok else None


# --- records --------------------------------------------------------------------

@dataclass(frozen=True)
class Message:
    num: int
    url: str
    newstate: Optional[str]
    newdelaydays: Optional[int]
    filter: Filter
    html: Html
    source: str


@dataclass(frozen=True)
class Channel:
    id: str
    newstate: Optional[str]
    newdelaydays: Optional[int]
    messages: tuple   # highest number first


@dataclass(frozen=True)
class UpdateEntry:
    id: str
    type: str
    name: str
    installer: str
    installargs: Optional[str]
    autoinstall: Optional[str]
    closeapp: Optional[str]
    newstate: Optional[str]
    filter: Filter
    html: Html
    signature: str
    signature_sha256: Optional[str]
    source: str
    version: Optional[str] = None       # the installer's product version
    size: int = 0                       # of the installer file
    sha256: str = ""                    # of the installer file, lower-case hex
    rollout: int = 100                  # percent of installations offered it
    rollout_start: Optional[int] = None  # UTC seconds; none offered before

    @property
    def staged(self):
        """Whether some installations are offered this entry and others not."""
        return self.rollout < 100 or self.rollout_start is not None

    def offered(self, bucket, now):
        """Whether an installation in bucket (0 to 99) gets it at time now.
        Raising the percentage only adds buckets; 0 offers it to none."""
        if self.rollout_start is not None and now < self.rollout_start:
            return False
        return bucket < self.rollout


@dataclass(frozen=True)
class StaticFile:
    name: str
    path: str
    size: int
    etag: str
    content_type: str


@dataclass(frozen=True)
class Target:
    kind: str           # "redirect" or "page"
    value: str          # address template, or the page's text


@dataclass(frozen=True)
class Content:
    folder: str
    public_base: Optional[str]      # without a trailing slash
    media_base: Optional[str]       # with a trailing slash
    download_base: Optional[str]    # with a trailing slash
    cache_max_age: int
    answer_ttl: int
    channels: dict
    updates: tuple
    media: dict
    downloads: dict
    targets: dict


# --- the pieces of the folder -------------------------------------------------------

def _http_address(value, rel, line, key, problems, schemes=("http", "https")):
    parts = urlsplit(value)
    if parts.scheme not in schemes or not parts.netloc or parts.query or parts.fragment:
        problems.add(rel, line, f'"{key}" must be an address starting with '
                     f'{" or ".join(s + "://" for s in schemes)}, without query')
        return None
    return value


def _check_newstate(fields, rel, problems):
    if "newstate" in fields and BUCKET_SUFFIX_RE.search(fields["newstate"][0]):
        problems.add(rel, fields["newstate"][1], '"newstate" must not end in "~rb" and two digits '
                     "(the service keeps the roll-out bucket there)")


def _int_field(fields, key, low, high, rel, problems):
    if key not in fields:
        return None
    value, line = fields[key]
    if not re.fullmatch(r"-?[0-9]+", value) or not low <= int(value) <= high:
        problems.add(rel, line, f'"{key}" must be a whole number from {low} to {high}')
        return None
    return int(value)


def _read_site(folder, problems):
    rel = "site.conf"
    path = os.path.join(folder, rel)
    site = {"public-base": None, "media-base": None, "download-base": None,
            "cache-max-age": DEFAULT_CACHE_MAX_AGE, "answer-ttl": DEFAULT_ANSWER_TTL, "downloads": None}
    if not os.path.exists(path):
        return site
    text = _read_text(path, rel, problems)
    if text is None:
        return site
    fields, _, _ = _parse_header_file(text, rel, set(site), (), problems, with_body=False)
    for key in ("public-base", "media-base", "download-base"):
        if key in fields and fields[key][0]:
            value, line = fields[key]
            # Behind TLS these are https addresses.
            if _http_address(value, rel, line, key, problems):
                site[key] = value.rstrip("/") if key == "public-base" else value.rstrip("/") + "/"
    max_age = _int_field(fields, "cache-max-age", 0, 31536000, rel, problems)
    if max_age is not None:
        site["cache-max-age"] = max_age
    ttl = _int_field(fields, "answer-ttl", 60, MAX_ANSWER_TTL, rel, problems)
    if ttl is not None:
        site["answer-ttl"] = ttl
    if "downloads" in fields and fields["downloads"][0]:
        site["downloads"] = os.path.join(folder, fields["downloads"][0])
    return site


def _read_media(folder, problems):
    media = {}
    directory = os.path.join(folder, "media")
    if not os.path.isdir(directory):
        return media
    for name in sorted(os.listdir(directory)):
        if name.startswith("."):
            continue
        rel = f"media/{name}"
        path = os.path.join(directory, name)
        if not FILE_NAME_RE.match(name):
            problems.add(rel, 0, "media file names use only letters, digits, '.', '_' and '-'")
            continue
        try:
            data = open(path, "rb").read()
        except OSError as e:
            problems.add(rel, 0, f"cannot be read: {e.strerror}")
            continue
        # The library shows GIF images only.
        if not data.startswith((b"GIF87a", b"GIF89a")):
            problems.add(rel, 0, "is not a GIF image")
            continue
        etag = '"' + hashlib.sha256(data).hexdigest()[:32] + '"'
        media[name] = StaticFile(name, path, len(data), etag, "image/gif")
    return media


def _read_channels(folder, media, problems):
    channels = {}
    news = os.path.join(folder, "news")
    if not os.path.isdir(news):
        return channels
    for channel_id in sorted(os.listdir(news)):
        directory = os.path.join(news, channel_id)
        if channel_id.startswith(".") or not os.path.isdir(directory):
            continue
        newstate = newdelaydays = None
        conf = os.path.join(directory, "channel.conf")
        if os.path.exists(conf):
            rel = f"news/{channel_id}/channel.conf"
            text = _read_text(conf, rel, problems)
            if text is not None:
                fields, _, _ = _parse_header_file(text, rel, {"newstate", "newdelaydays"}, (),
                                                  problems, with_body=False)
                newstate = fields.get("newstate", (None,))[0]
                _check_newstate(fields, rel, problems)
                newdelaydays = _int_field(fields, "newdelaydays", MIN_DELAY_DAYS, MAX_DELAY_DAYS,
                                          rel, problems)
        messages = []
        numbers = {}
        for name in sorted(os.listdir(directory)):
            rel = f"news/{channel_id}/{name}"
            if name.startswith(".") or name == "channel.conf":
                continue
            if not name.endswith(".msg"):
                problems.add(rel, 0, 'a channel folder holds "channel.conf" and messages named *.msg')
                continue
            message = _read_message(os.path.join(directory, name), rel, media, problems)
            if message is None:
                continue
            if message.num in numbers:
                problems.add(rel, 1, f"message number {message.num} is also used by {numbers[message.num]}")
                continue
            numbers[message.num] = rel
            messages.append(message)
        messages.sort(key=lambda m: m.num, reverse=True)
        channels[channel_id] = Channel(channel_id, newstate, newdelaydays, tuple(messages))
    return channels


def _read_message(path, rel, media, problems):
    text = _read_text(path, rel, problems)
    if text is None:
        return None
    before = len(problems.items)
    allowed = {"num", "url", "newstate", "newdelaydays", "products", "versions", "editions", "langs"}
    fields, body, body_line = _parse_header_file(text, rel, allowed, ("num", "url"), problems)
    num = _int_field(fields, "num", 0, MAX_MESSAGE_NUMBER, rel, problems)
    url = None
    if "url" in fields:
        # Opened in the user's browser by "More Information".
        url = _web_address(fields["url"][0], rel, fields["url"][1], "url", problems)
    newdelaydays = _int_field(fields, "newdelaydays", MIN_DELAY_DAYS, MAX_DELAY_DAYS, rel, problems)
    _check_newstate(fields, rel, problems)
    filt = _parse_filter(fields, rel, problems)
    html = _parse_html(body, rel, body_line, media, problems)
    if len(problems.items) != before or html is None:
        return None
    message = Message(num, url, fields.get("newstate", (None,))[0], newdelaydays, filt, html, rel)
    if html.size() + 4096 > MAX_ANSWER_BYTES:
        problems.add(rel, body_line, f"the answer would exceed the library's limit of {MAX_ANSWER_BYTES} bytes")
        return None
    return message


def _web_address(value, rel, line, key, problems):
    """A page for the browser: http or https, any query."""
    parts = urlsplit(value)
    if parts.scheme not in ("http", "https") or not parts.netloc or any(c.isspace() for c in value):
        problems.add(rel, line, f'"{key}" must be an address starting with http:// or https://')
        return None
    return value


def _read_signature(downloads_folder, installer, rel, line, problems):
    """The .sig file that the add-installer command writes beside the installer."""
    sig_path = os.path.join(downloads_folder, installer + ".sig")
    if not os.path.exists(sig_path):
        problems.add(rel, line, f'installer "{installer}" has no signature in {downloads_folder} '
                     "(add it with: service/publish.sh add-installer)")
        return None
    sig_rel = sig_path
    text = _read_text(sig_path, sig_rel, problems)
    if text is None:
        return None
    fields, _, _ = _parse_header_file(text, sig_rel, {"signature", "signature-sha256", "size", "sha256"},
                                      ("signature", "size", "sha256"), problems, with_body=False)
    for key in ("signature", "signature-sha256"):
        if key in fields and not SIGNATURE_TEXT_RE.match(fields[key][0]):
            problems.add(sig_rel, fields[key][1], f'"{key}" must be Base64 without padding or line breaks')
            return None
    if "signature" not in fields or "size" not in fields or "sha256" not in fields:
        return None
    if not re.fullmatch(r"[0-9]{1,15}", fields["size"][0]) or \
            not re.fullmatch(r"[0-9A-Fa-f]{64}", fields["sha256"][0]):
        problems.add(sig_rel, fields["size"][1], '"size" must be a number and "sha256" 64 hex digits')
        return None
    installer_path = os.path.join(downloads_folder, installer)
    if os.path.exists(installer_path):
        # An installer replaced after signing would be refused by every
        # client as a corrupted download: say so now.
        digest = hashlib.sha256()
        size = 0
        with open(installer_path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
                size += len(chunk)
        if str(size) != fields["size"][0] or digest.hexdigest() != fields["sha256"][0].lower():
            problems.add(rel, line, f'installer "{installer}" changed after it was signed '
                         "(sign it again with: service/publish.sh add-installer)")
            return None
    return (fields["signature"][0], fields.get("signature-sha256", (None,))[0],
            int(fields["size"][0]), fields["sha256"][0].lower())


def _read_updates(folder, downloads_folder, media, problems):
    entries = []
    directory = os.path.join(folder, "updates")
    if not os.path.isdir(directory):
        return ()
    seen = {}
    allowed = {"id", "type", "name", "installer", "installargs", "autoinstall", "closeapp",
               "newstate", "products", "versions", "editions", "langs", "version",
               "rollout", "rollout-start"}
    for name in sorted(os.listdir(directory)):
        rel = f"updates/{name}"
        if name.startswith("."):
            continue
        if not name.endswith(".upd"):
            problems.add(rel, 0, "the updates folder holds entries named *.upd")
            continue
        text = _read_text(os.path.join(directory, name), rel, problems)
        if text is None:
            continue
        before = len(problems.items)
        fields, body, body_line = _parse_header_file(
            text, rel, allowed, ("id", "products", "installer"), problems)
        entry_type = fields.get("type", ("update", 0))[0]
        if entry_type not in ("update", "successor"):
            problems.add(rel, fields["type"][1], '"type" is "update" or "successor"')
        for key in ("autoinstall", "closeapp"):
            if key in fields and fields[key][0] not in ("true", "false"):
                # The library reads only these two exact words.
                problems.add(rel, fields[key][1], f'"{key}" is "true" or "false"')
        if "products" in fields and fields["products"][0].strip() == "*":
            problems.add(rel, fields["products"][1], "an update names the products it is for")
        installer = fields.get("installer", (None, 0))
        if installer[0] is not None and not FILE_NAME_RE.match(installer[0]):
            problems.add(rel, installer[1], "installer file names use only letters, digits, '.', '_' and '-'")
        if "version" in fields and not INSTALLER_VERSION_RE.match(fields["version"][0]):
            problems.add(rel, fields["version"][1],
                         '"version" is the installer\'s version: dotted numbers such as 2.1.0')
        rollout = 100
        if "rollout" in fields:
            m = ROLLOUT_RE.match(fields["rollout"][0])
            if not m or int(m.group(1)) > 100:
                problems.add(rel, fields["rollout"][1], '"rollout" is a share from 0% to 100%')
            else:
                rollout = int(m.group(1))
        rollout_start = None
        if "rollout-start" in fields:
            rollout_start = _utc_time(fields["rollout-start"][0])
            if rollout_start is None:
                problems.add(rel, fields["rollout-start"][1],
                             '"rollout-start" is a UTC time such as 2026-12-14 09:00 UTC')
        _check_newstate(fields, rel, problems)
        filt = _parse_filter(fields, rel, problems)
        # Without a description the library refuses the whole answer unless
        # the application installs automatically, so every entry has one.
        html = _parse_html(body, rel, body_line, media, problems)
        if len(problems.items) != before or html is None:
            continue
        signatures = _read_signature(downloads_folder, installer[0], rel, installer[1], problems)
        if signatures is None:
            continue
        entry = UpdateEntry(
            id=fields["id"][0], type=entry_type, name=fields.get("name", ("",))[0],
            installer=installer[0], installargs=fields.get("installargs", (None,))[0],
            autoinstall=fields.get("autoinstall", (None,))[0], closeapp=fields.get("closeapp", (None,))[0],
            newstate=fields.get("newstate", (None,))[0], filter=filt, html=html,
            signature=signatures[0], signature_sha256=signatures[1], source=rel,
            version=fields.get("version", (None,))[0], size=signatures[2], sha256=signatures[3],
            rollout=rollout, rollout_start=rollout_start)
        # The library remembers declined updates by id: one id, one entry per product.
        for product in filt.products:
            key = (product, entry.id)
            if key in seen:
                problems.add(rel, fields["id"][1], f'id "{entry.id}" for product "{product}" '
                             f"is also used by {seen[key]}")
            seen[key] = rel
        entries.append(entry)
    by_product = {}
    for entry in entries:
        for product in entry.filter.products:
            by_product[product] = by_product.get(product, 0) + entry.html.size() + 2048
    for product, size in by_product.items():
        if size > MAX_ANSWER_BYTES:
            problems.add("updates", 0, f'the entries for product "{product}" together would exceed '
                         f"the library's limit of {MAX_ANSWER_BYTES} bytes")
    return tuple(entries)


def _utc_time(text):
    m = ROLLOUT_START_RE.match(text.strip())
    if not m:
        return None
    try:
        moment = datetime.datetime(*(int(g or 0) for g in m.groups()), tzinfo=datetime.timezone.utc)
    except ValueError:
        return None
    return int(moment.timestamp())


def _read_downloads(downloads_folder):
    downloads = {}
    if not os.path.isdir(downloads_folder):
        return downloads
    for name in sorted(os.listdir(downloads_folder)):
        path = os.path.join(downloads_folder, name)
        if not FILE_NAME_RE.match(name) or not os.path.isfile(path):
            continue
        st = os.stat(path)
        # Size and time: every instance that got the same copy agrees.
        etag = f'"{st.st_size:x}-{int(st.st_mtime):x}"'
        content_type = "text/plain; charset=utf-8" if name.endswith(".sig") else "application/octet-stream"
        downloads[name] = StaticFile(name, path, st.st_size, etag, content_type)
    return downloads


def _read_targets(folder, problems):
    targets = {}
    rel = "targets.conf"
    path = os.path.join(folder, rel)
    if not os.path.exists(path):
        return targets
    text = _read_text(path, rel, problems)
    if text is None:
        return targets
    for number, raw in enumerate(text.split("\n"), start=1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split(None, 2)
        if len(words) != 3 or words[1] not in ("redirect", "page"):
            problems.add(rel, number, 'expected "TARGET redirect ADDRESS" or "TARGET page FILE"')
            continue
        target, kind, value = words
        if target in targets:
            problems.add(rel, number, f'target "{target}" given twice')
            continue
        if kind == "redirect":
            if _web_address(value, rel, number, "redirect", problems) is None:
                continue
            try:
                names = {f for _, f, _, _ in string.Formatter().parse(value) if f is not None}
            except ValueError:
                problems.add(rel, number, "unbalanced { or } in the address")
                continue
            unknown = names - REDIRECT_FIELDS
            if unknown:
                problems.add(rel, number, f"unknown field {{{sorted(unknown)[0]}}} "
                             f"(known: {', '.join('{' + f + '}' for f in sorted(REDIRECT_FIELDS))})")
                continue
            targets[target] = Target("redirect", value)
        else:
            page_path = os.path.join(folder, "pages", value)
            if not FILE_NAME_RE.match(value) or not os.path.isfile(page_path):
                problems.add(rel, number, f'page "{value}" is not a file in the pages folder')
                continue
            page = _read_text(page_path, f"pages/{value}", problems)
            if page is not None:
                targets[target] = Target("page", page)
    return targets


def load_content(folder, downloads=None, signed=False):
    """Reads the whole folder; raises ContentError listing every mistake.
    downloads names the installer folder when it is not the one that
    site.conf gives (or the folder "downloads" inside the content). signed:
    the answers will be signed, so every update entry needs its version."""
    problems = _Problems()
    folder = os.path.abspath(folder)
    if not os.path.isdir(folder):
        raise ContentError([(folder, 0, "is not a folder")])
    site = _read_site(folder, problems)
    downloads_folder = os.path.abspath(downloads or site["downloads"] or os.path.join(folder, "downloads"))
    media = _read_media(folder, problems)
    channels = _read_channels(folder, media, problems)
    updates = _read_updates(folder, downloads_folder, media, problems)
    targets = _read_targets(folder, problems)
    if signed:
        for entry in updates:
            if entry.version is None:
                problems.add(entry.source, 1, '"version" is missing (a signed answer carries the '
                             "installer's version)")
    if problems.items:
        raise ContentError(problems.items)
    return Content(folder=folder, public_base=site["public-base"], media_base=site["media-base"],
                   download_base=site["download-base"], cache_max_age=site["cache-max-age"],
                   answer_ttl=site["answer-ttl"],
                   channels=channels, updates=updates, media=media,
                   downloads=_read_downloads(downloads_folder), targets=targets)
