#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
# A loopback web server for the web tests: files of one folder, a fake article-extraction
# service and a page that never finishes; over TLS when given a certificate. Prints its port on the first line of its output and
# appends one JSON line per request to the log file.
import argparse
import json
import os
import sys
import time
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--cert", default="")
    ap.add_argument("--keyfile", default="")
    args = ap.parse_args()

    class Handler(SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, *a):
            pass

        def record(self):
            with open(args.log, "a") as f:
                f.write(json.dumps({"path": self.path,
                                    "key": self.headers.get("x-api-key", ""),
                                    "cookie": self.headers.get("Cookie", "")}) + "\n")

        def do_GET(self):
            self.record()
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/parser":
                if self.headers.get("x-api-key", "") != args.key:
                    self.send_error(403)
                    return
                try:
                    with open(os.path.join(args.root, "parser.json"), "rb") as f:
                        body = f.read()
                except OSError:
                    self.send_error(500)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/json; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if url.path == "/never":
                # Headers and the start of a page, then nothing until the client gives up.
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<html><body style='background:#3060c0'><h1>Loading")
                self.wfile.flush()
                try:
                    time.sleep(30)
                except Exception:
                    pass
                return
            if url.path == "/cookie":
                body = b"<html><body>cookie</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Set-Cookie", "visit=1; Max-Age=3600; Path=/")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            super().do_GET()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.keyfile)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
