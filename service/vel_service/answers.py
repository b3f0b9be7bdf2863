"""The XML answers, exactly as the library reads them.

The declaration names UTF-8 so that the library's XML reader decodes
character references such as &#160; to UTF-8, which is what the HTML engine
expects. The HTML of a message or description goes out as its author wrote
it, except that HTML's named entities became numeric references when the
content was read: the answer is XML that any parser reads.

Every "newstate" gets the installation's roll-out bucket appended
(`suffix`, "~rbNN" or empty) so that a publisher's product state does not
wipe the bucket that the client keeps in the same value.

A signed answer (`signed` true) carries `expires` on its root and the
installer's `version`, `size` and `sha256` on each update entry; the
signature itself is appended by the caller.
"""

from urllib.parse import quote

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'


def xml_attr(value):
    return (value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("\r", "&#13;").replace("\n", "&#10;").replace("\t", "&#9;"))


def _attributes(pairs):
    return "".join(f' {name}="{xml_attr(str(value))}"' for name, value in pairs if value is not None)


def _state(text, suffix):
    return None if text is None else text + suffix


def info_element(message, media_base, suffix=""):
    """An "info" element: a news message, in a news answer or an update answer."""
    return (f"<info{_attributes([('num', message.num), ('url', message.url), ('newstate', _state(message.newstate, suffix)), ('newdelaydays', message.newdelaydays)])}>"
            f"<description><html>{message.html.render(xml_attr(media_base))}</html></description>"
            "</info>\n")


def news_answer(channel, message, media_base, suffix="", expires=None):
    """The answer to a news check: the channel's list attributes and, when
    there is one, the message to show."""
    head = (f"<messagelist{_attributes([('newdelaydays', channel.newdelaydays), ('newstate', _state(channel.newstate, suffix)), ('expires', expires)])}>\n")
    body = info_element(message, media_base, suffix) if message is not None else ""
    return (DECLARATION + head + body + "</messagelist>\n").encode("utf-8")


def update_element(entry, media_base, download_base, suffix="", signed=False):
    pairs = [
        ("id", entry.id), ("type", entry.type), ("name", entry.name or None),
        ("installargs", entry.installargs), ("autoinstall", entry.autoinstall),
        ("closeapp", entry.closeapp), ("newstate", _state(entry.newstate, suffix))]
    if signed:
        pairs += [("version", entry.version), ("size", entry.size), ("sha256", entry.sha256)]
    attributes = _attributes(pairs)
    # The library takes the signature text as it stands: no blanks around it.
    sha256 = (f"<signature-sha256>{entry.signature_sha256}</signature-sha256>\n"
              if entry.signature_sha256 else "")
    return (f"<update{attributes}>\n"
            f"<description><html>{entry.html.render(xml_attr(media_base))}</html></description>\n"
            f'<download url="{xml_attr(download_base + quote(entry.installer))}"/>\n'
            f"<signature>{entry.signature}</signature>\n"
            f"{sha256}"
            "</update>\n")


def update_answer(info_messages, entries, media_base, download_base, suffix="", root_state=None,
                  expires=None):
    """The answer to an update check: news for the update channel first (so
    that "Remind me later" on an offer does not hide them), then the offers
    in the order of their file names. root_state, when given, is stored by
    the client before anything else (a newly drawn roll-out bucket)."""
    parts = [DECLARATION, f"<messagelist{_attributes([('newstate', root_state), ('expires', expires)])}>\n"]
    parts += [info_element(m, media_base, suffix) for m in info_messages]
    parts += [update_element(e, media_base, download_base, suffix, expires is not None) for e in entries]
    parts.append("</messagelist>\n")
    return "".join(parts).encode("utf-8")
