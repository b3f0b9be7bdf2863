"""The service on one machine, with the standard library's HTTP server:

    python3 -m vel_service.serve [--port N] [--host ADDRESS] [--content FOLDER]
                                 [--downloads FOLDER] [--request-log FILE]
                                 [--answer-key PRIVATE.pem]

It listens on loopback unless told otherwise and answers each connection
on its own thread.
"""

import argparse
import os
import socketserver
import sys
from wsgiref.simple_server import WSGIRequestHandler, WSGIServer, make_server

from .app import create_app
from .content import ContentError


class _ThreadingServer(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True
    request_queue_size = 128


class _QuietHandler(WSGIRequestHandler):
    # The application writes its own request log.
    def log_request(self, code="-", size="-"):
        pass


def main(argv=None):
    parser = argparse.ArgumentParser(prog="vel_service.serve", description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--content", default="content")
    parser.add_argument("--downloads")
    parser.add_argument("--request-log")
    parser.add_argument("--answer-key", default=os.environ.get("VEL_SERVICE_ANSWER_KEY") or None,
                        help="sign every answer with this private key (PEM)")
    args = parser.parse_args(argv)
    try:
        app = create_app(args.content, args.downloads, args.request_log, args.answer_key)
    except ContentError as error:
        print(f"content error:\n{error}", file=sys.stderr)
        return 2
    server = make_server(args.host, args.port, app, server_class=_ThreadingServer,
                         handler_class=_QuietHandler)
    host, port = server.server_address[:2]
    signed = " (answers signed)" if app.signer is not None else ""
    print(f"serving http://{host}:{port}/linktarget/ from {app.content.folder}{signed}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
