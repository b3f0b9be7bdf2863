#!/usr/bin/env python3
"""The loopback server of the soak: the answers vel_soak asks for.

    soak_server.py PORT_FILE

Listens on 127.0.0.1 at a free port, which it writes to PORT_FILE once it
accepts connections, and serves until it is stopped:

    /dl/good        262144 bytes, whole
    /dl/short       announces 262144 bytes, sends 32768 and closes
    /dl/slow        announces 262144 bytes and trickles them for a minute
    /news/new       a news message with a number above every earlier one
    /news/none      a message list without a message
    /news/invalid   a reply that is not XML
    /linktarget/?target=updatecheck&product=P...
                    soak-offered, soak-declined: an update (id = product);
                    soak-none: 404; soak-invalid: an answer that is not XML
"""
import http.server
import itertools
import os
import socketserver
import sys
import threading
import time
import urllib.parse

DOWNLOAD_BYTES = 262144
CUT_AFTER = 32768
BODY = bytes(range(256)) * (DOWNLOAD_BYTES // 256)

_numbers = itertools.count(1)
_numbers_lock = threading.Lock()


def next_number():
    with _numbers_lock:
        return next(_numbers)


def news_message(number):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<messagelist><info num="%d" url="http://127.0.0.1/more">'
            '<description><html><h3>Soak message %d</h3>'
            '<p>A message with <b>bold</b>, <i>italic</i> and a <a href="http://127.0.0.1/">link</a>,'
            '&nbsp;long enough to wrap in the window: ' % (number, number)
            + 'words ' * 60 +
            '</p><ul><li>one</li><li>two</li></ul></html></description></info></messagelist>').encode()


def update_answer(update_id):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<messagelist><update id="%s" name="Soak 2.0" installargs="/S">'
            '<description><html><p>Version 2.0 of the <b>soak</b> product.</p></html></description>'
            '<download url="http://127.0.0.1/soak-2.0-setup.exe"/>'
            '<signature>c29ha3NpZ25hdHVyZQ</signature></update></messagelist>' % update_id).encode()


NOT_XML = b'<messagelist><info num="1" url="x"><description><html>unclosed'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def send_body(self, body, status=200, announced=None, content_type="text/xml"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        try:
            if url.path == "/dl/good":
                self.send_body(BODY, content_type="application/octet-stream")
            elif url.path == "/dl/short":
                self.send_body(BODY[:CUT_AFTER], announced=DOWNLOAD_BYTES, content_type="application/octet-stream")
            elif url.path == "/dl/slow":
                self.send_body(BODY[:1024], announced=DOWNLOAD_BYTES, content_type="application/octet-stream")
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    time.sleep(0.02)
                    self.wfile.write(b"x")
                    self.wfile.flush()
            elif url.path == "/news/new":
                self.send_body(news_message(next_number()))
            elif url.path == "/news/none":
                self.send_body(b"<messagelist></messagelist>")
            elif url.path == "/news/invalid":
                self.send_body(NOT_XML)
            elif url.path == "/linktarget/":
                query = urllib.parse.parse_qs(url.query)
                product = query.get("product", [""])[0]
                if query.get("target", [""])[0] != "updatecheck" or product == "soak-none":
                    self.send_body(b"", status=404)
                elif product == "soak-invalid":
                    self.send_body(NOT_XML)
                else:
                    self.send_body(update_answer(product))
            else:
                self.send_body(b"", status=404)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the host aborted, as it means to

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    # Written whole, then moved: a reader never sees half a number.
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
