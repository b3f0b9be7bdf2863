#!/usr/bin/env python3
"""Loopback servers for the https tests.

Makes a throwaway CA and certificates in WORK (private keys stay there, in
the build tree), then listens on 127.0.0.1, one port per behaviour, and
writes WORK/ports.txt ("name=port" lines) once every port listens:

  good       TLS 1.2/1.3, certificate for localhost from the test CA; ends
             with close_notify
  good12     the same, TLS 1.2 only; ends with the TCP close alone
  good6      on [::1]: certificate for localhost and the address ::1
  wrongname  certificate from the test CA for another name
  expired    certificate from the test CA whose dates have passed
  unknownca  certificate for localhost from a CA nobody trusts
  tls10      TLS 1.0 only, good certificate
  stall      accepts and never answers (a handshake that never ends)
  cut        handshake, then the answer's last record only in part, then close
  plain      plain HTTP
  proxy407   a proxy that answers CONNECT with 407

Every server speaks one HTTP/1.1 request per connection. Paths:
  /bytes/N        N bytes (a 256-byte pattern) with a Content-Length
  /chunked/N      the same, chunked
  /close/N        the same, the end marked by closing
  /to-http        302 to the plain server's /bytes/10
  /to-https/N     302 to the good server's /bytes/N (on the plain server)
  /pic.gif        a 1x1 GIF
  /linktarget/... a news reply with one message whose HTML shows /pic.gif
  /_requests      the request lines seen so far, one a line: server, request
                  line, TLS version
Runs until killed.
"""
import datetime
import ipaddress
import os
import socket
import ssl
import sys
import threading
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

PATTERN = bytes(range(256))
GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b")
requests = []
requests_lock = threading.Lock()
ports = {}


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


# RSA, not ECDSA: Wine's chain check now and then refuses a valid ECDSA
# signature (one whose r or s is a byte shorter than the curve), which made
# a good chain look forged once in a few dozen runs.
def make_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


# Every run makes new CAs. Each gets a name of its own and names its key, so
# a chain is never built to a CA of an earlier run that a Wine prefix may
# still hold (its root store keeps what the host's bundle once had).
RUN_TAG = os.urandom(4).hex()


def make_ca(label):
    key = make_key()
    now = datetime.datetime.utcnow()
    label = "%s %s" % (label, RUN_TAG)
    cert = (x509.CertificateBuilder()
            .subject_name(name(label)).issuer_name(name(label))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    return key, cert


def make_leaf(ca_key, ca_cert, host, not_before, not_after, addresses=()):
    key = make_key()
    names = [x509.DNSName(host)] + [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
    cert = (x509.CertificateBuilder()
            .subject_name(name(host)).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(not_before).not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def write_pair(work, label, key, cert):
    cert_path = os.path.join(work, label + ".crt")
    key_path = os.path.join(work, label + ".key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


def make_certificates(work):
    """ca.pem, other_ca.pem and the servers' certificate and key files in
    work; returns {label: (certificate file, key file)}."""
    os.makedirs(work, exist_ok=True)
    now = datetime.datetime.utcnow()
    ca_key, ca_cert = make_ca("vel_rira test CA")
    other_key, other_cert = make_ca("vel_rira unknown CA")
    with open(os.path.join(work, "ca.pem"), "wb") as f:
        f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(work, "other_ca.pem"), "wb") as f:
        f.write(other_cert.public_bytes(serialization.Encoding.PEM))
    later = now + datetime.timedelta(days=20)
    earlier = now - datetime.timedelta(hours=1)
    pairs = {
        "good": make_leaf(ca_key, ca_cert, "localhost", earlier, later),
        "good6": make_leaf(ca_key, ca_cert, "localhost", earlier, later, addresses=("::1",)),
        "wrongname": make_leaf(ca_key, ca_cert, "elsewhere.test", earlier, later),
        "expired": make_leaf(ca_key, ca_cert, "localhost", now - datetime.timedelta(days=20),
                             now - datetime.timedelta(days=10)),
        "unknownca": make_leaf(other_key, other_cert, "localhost", earlier, later),
    }
    return {label: write_pair(work, label, *pair) for label, pair in pairs.items()}


def tls_context(pair, minimum=ssl.TLSVersion.TLSv1_2, maximum=ssl.TLSVersion.MAXIMUM_SUPPORTED):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if minimum == ssl.TLSVersion.TLSv1:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.minimum_version = minimum
    context.maximum_version = maximum
    context.load_cert_chain(*pair)
    return context


def response(status, headers, body):
    head = "HTTP/1.1 %s\r\n" % status
    for key, value in headers:
        head += "%s: %s\r\n" % (key, value)
    return head.encode() + b"\r\n" + body


def pattern(n):
    return (PATTERN * (n // 256 + 1))[:n]


def answer(path):
    """The whole answer for a request path, and whether to close after it
    (it is always closed: one request per connection)."""
    if path.startswith("/bytes/"):
        body = pattern(int(path[7:]))
        return response("200 OK", [("Content-Length", len(body))], body)
    if path.startswith("/chunked/"):
        body = pattern(int(path[9:]))
        chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 1000]), body[i:i + 1000])
                          for i in range(0, len(body), 1000))
        return response("200 OK", [("Transfer-Encoding", "chunked")], chunks + b"0\r\n\r\n")
    if path.startswith("/close/"):
        return b"HTTP/1.0 200 OK\r\n\r\n" + pattern(int(path[7:]))
    if path == "/to-http":
        return response("302 Found", [("Location", "http://localhost:%d/bytes/10" % ports["plain"]),
                                      ("Content-Length", 0)], b"")
    if path.startswith("/to-https/"):
        return response("302 Found", [("Location", "https://localhost:%d/bytes/%s" % (ports["good"], path[10:])),
                                      ("Content-Length", 0)], b"")
    if path == "/pic.gif":
        return response("200 OK", [("Content-Type", "image/gif"), ("Content-Length", len(GIF))], GIF)
    if path.startswith("/linktarget/"):
        html = '<p>secure news</p><img src="https://localhost:%d/pic.gif"/>' % ports["good"]
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<messagelist><info num="41" url="https://localhost:%d/more">'
                '<description><html><body>%s</body></html></description></info></messagelist>'
                % (ports["good"], html)).encode()
        return response("200 OK", [("Content-Length", len(body))], body)
    if path == "/_requests":
        with requests_lock:
            body = "".join(line + "\n" for line in requests).encode()
        return response("200 OK", [("Content-Length", len(body))], body)
    return response("404 Not Found", [("Content-Length", 0)], b"")


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece:
            return None
        data += piece
        if len(data) > 65536:
            return None
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def serve_http(conn, label):
    line = read_head(conn)
    if line is None:
        return
    version = conn.version() if isinstance(conn, ssl.SSLSocket) else "plain"
    with requests_lock:
        requests.append("%s %s %s" % (label, line, version))
    parts = line.split(" ")
    conn.sendall(answer(parts[1] if len(parts) > 1 else "/"))


def serve_tls(raw, context, label, close_notify):
    """One exchange; the end is a close_notify and then the TCP close, or
    (close_notify False) the TCP close alone, as many servers do it."""
    try:
        with context.wrap_socket(raw, server_side=True) as conn:
            serve_http(conn, label)
            if close_notify:
                # Sends close_notify without waiting for the client's.
                conn.setblocking(False)
                try:
                    conn.unwrap()
                except (OSError, ssl.SSLError):
                    pass
    except (OSError, ssl.SSLError):
        pass


def serve_cut(raw, context):
    """The answer's records, less the second half of the last one."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)

    def exchange():
        raw.sendall(outgoing.read())
        data = raw.recv(65536)
        if not data:
            raise OSError("closed")
        incoming.write(data)

    try:
        raw.settimeout(10)
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                exchange()
        raw.sendall(outgoing.read())
        head = b""
        while b"\r\n\r\n" not in head:
            try:
                head += tls.read(4096)
            except ssl.SSLWantReadError:
                exchange()
        # The head in a record of its own, then the body's record cut short.
        tls.write(response("200 OK", [("Content-Length", 4000)], b""))
        tls.write(pattern(4000))
        records = outgoing.read()
        raw.sendall(records[:-100])
        raw.shutdown(socket.SHUT_WR)
        raw.recv(1)
    except (OSError, ssl.SSLError):
        pass
    finally:
        raw.close()


def serve_proxy407(conn):
    read_head(conn)
    conn.sendall(response("407 Proxy Authentication Required",
                          [("Proxy-Authenticate", 'Basic realm="test"'), ("Content-Length", 0)], b""))
    conn.close()


def serve_stall(conn):
    try:
        conn.settimeout(60)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    conn.close()


def listen(label, handler, family=socket.AF_INET):
    server = socket.socket(family)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
    server.listen(64)
    ports[label] = server.getsockname()[1]

    def loop():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=handler, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def main():
    work = sys.argv[1]
    warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.0 is the point of one server
    pairs = make_certificates(work)
    good = tls_context(pairs["good"])
    listen("good", lambda c: serve_tls(c, good, "good", True))
    good12 = tls_context(pairs["good"], maximum=ssl.TLSVersion.TLSv1_2)
    listen("good12", lambda c: serve_tls(c, good12, "good12", False))
    good6 = tls_context(pairs["good6"])
    listen("good6", lambda c: serve_tls(c, good6, "good6", True), socket.AF_INET6)
    for label in ("wrongname", "expired", "unknownca"):
        context = tls_context(pairs[label])
        listen(label, lambda c, context=context, label=label: serve_tls(c, context, label, True))
    tls10 = tls_context(pairs["good"], minimum=ssl.TLSVersion.TLSv1, maximum=ssl.TLSVersion.TLSv1)
    listen("tls10", lambda c: serve_tls(c, tls10, "tls10", True))
    listen("stall", serve_stall)
    cut = tls_context(pairs["good"], maximum=ssl.TLSVersion.TLSv1_2)
    listen("cut", lambda c: serve_cut(c, cut))

    def plain(conn):
        try:
            serve_http(conn, "plain")
        except OSError:
            pass
        conn.close()
    listen("plain", plain)
    listen("proxy407", serve_proxy407)

    temp = os.path.join(work, "ports.txt.new")
    with open(temp, "w") as f:
        for label, port in sorted(ports.items()):
            f.write("%s=%d\n" % (label, port))
    os.replace(temp, os.path.join(work, "ports.txt"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
