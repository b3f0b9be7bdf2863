"""Reads answers the way the library does, so that tests see what a client
would make of them: "&nbsp;" replaced, the root must be "messagelist",
required elements and attributes as the library requires them, the
signature text taken exactly as it stands."""

import xml.etree.ElementTree as ET


def parse(body):
    text = body.decode("utf-8").replace("&nbsp;", "&#160;")
    return ET.fromstring(text)


def read_news(body):
    """(list attributes, message or None); message = dict of what the window shows."""
    root = parse(body)
    assert root.tag == "messagelist"
    info = root.find("info")
    if info is None:
        return dict(root.attrib), None
    html = info.find("description/html")
    assert html is not None, "an info element without description/html is not shown"
    return dict(root.attrib), {"num": int(info.attrib["num"]), "url": info.attrib["url"],
                               "attrib": dict(info.attrib), "html": html}


def read_updates(body):
    """The entries in order: ("update", fields) or ("info", attributes)."""
    root = parse(body)
    assert root.tag == "messagelist"
    entries = []
    for element in root:
        if element.tag == "update":
            fields = dict(element.attrib)
            assert "id" in fields
            fields.setdefault("type", "update")
            html = element.find("description/html")
            assert html is not None
            download = element.find("download")
            fields["url"] = download.attrib["url"]
            signature = element.find("signature")
            # The first text node, untrimmed.
            fields["signature"] = signature.text
            sha256 = element.find("signature-sha256")
            fields["signature-sha256"] = None if sha256 is None else sha256.text
            fields["html"] = html
            entries.append(("update", fields))
        elif element.tag == "info":
            entries.append(("info", dict(element.attrib)))
    return dict(root.attrib), entries


_B64 = {c: i for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")}


def library_base64_decode(text):
    """The library's decoder: every character outside the alphabet ("="
    included) is the value 128, and the length is floor(6 n / 8)."""
    values = [_B64.get(c, 128) for c in text]
    out = bytearray()
    full = len(values) // 4 * 4
    for i in range(0, full, 4):
        a, b, c, d = values[i:i + 4]
        out += bytes([((a * 4) % 256) | (b // 16), ((b * 16) | (c // 4)) % 256, ((c * 64) | d) % 256])
    rest = values[full:]
    if len(rest) >= 1:
        out.append((rest[0] * 4) % 256)
    if len(rest) >= 2:
        out[-1] |= rest[1] // 16
        out.append((rest[1] * 16) % 256)
    if len(rest) == 3:
        out[-1] = (out[-1] + rest[2] // 4) % 256
        out.append((rest[2] * 64) % 256)
    return bytes(out[:6 * len(text) // 8])
