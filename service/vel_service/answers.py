"""The XML answers, exactly as the library reads them.

The declaration names UTF-8 so that the library's XML reader decodes
character references such as &#160; to UTF-8, which is what the HTML engine
expects. The HTML of a message or description goes out as its author wrote
it; the library replaces "&nbsp;" itself before it reads the answer.
"""

from urllib.parse import quote

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'


def xml_attr(value):
    return (value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("\r", "&#13;").replace("\n", "&#10;").replace("\t", "&#9;"))


def _attributes(pairs):
    return "".join(f' {name}="{xml_attr(str(value))}"' for name, value in pairs if value is not None)


def info_element(message, media_base):
    """An "info" element: a news message, in a news answer or an update answer."""
    return (f"<info{_attributes([('num', message.num), ('url', message.url), ('newstate', message.newstate), ('newdelaydays', message.newdelaydays)])}>"
            f"<description><html>{message.html.render(xml_attr(media_base))}</html></description>"
            "</info>\n")


def news_answer(channel, message, media_base):
    """The answer to a news check: the channel's list attributes and, when
    there is one, the message to show."""
    head = f"<messagelist{_attributes([('newdelaydays', channel.newdelaydays), ('newstate', channel.newstate)])}>\n"
    body = info_element(message, media_base) if message is not None else ""
    return (DECLARATION + head + body + "</messagelist>\n").encode("utf-8")


def update_element(entry, media_base, download_base):
    attributes = _attributes([
        ("id", entry.id), ("type", entry.type), ("name", entry.name or None),
        ("installargs", entry.installargs), ("autoinstall", entry.autoinstall),
        ("closeapp", entry.closeapp), ("newstate", entry.newstate)])
    # The library takes the signature text as it stands: no blanks around it.
    sha256 = (f"<signature-sha256>{entry.signature_sha256}</signature-sha256>\n"
              if entry.signature_sha256 else "")
    return (f"<update{attributes}>\n"
            f"<description><html>{entry.html.render(xml_attr(media_base))}</html></description>\n"
            f'<download url="{xml_attr(download_base + quote(entry.installer))}"/>\n'
            f"<signature>{entry.signature}</signature>\n"
            f"{sha256}"
            "</update>\n")


def update_answer(info_messages, entries, media_base, download_base):
    """The answer to an update check: news for the update channel first (so
    that "Remind me later" on an offer does not hide them), then the offers
    in the order of their file names."""
    parts = [DECLARATION, "<messagelist>\n"]
    parts += [info_element(m, media_base) for m in info_messages]
    parts += [update_element(e, media_base, download_base) for e in entries]
    parts.append("</messagelist>\n")
    return "".join(parts).encode("utf-8")
