# SPDX-License-Identifier: AGPL-3.0-or-later
"""A web page shared from outside reaches the library as a document, with the program running
and with none running (the next start files it).

Run inside a virtual display and a private session bus (see run-share-page). Exits 0 when both
cases pass, 77 when a tool it needs is missing, 1 otherwise."""

import argparse
import glob
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The sample document every first start files into the library.
SAMPLE_DOCUMENT = "ad544b084ceb91c8abb887fdaa277bd2ad544b084ceb91c8abb887fdaa277bd2"
# The folder of sample videos every first start files beside it.
SAMPLE_VIDEOS = "Corvanelle 3 User Guide videos/"


def is_sample(doc):
    return (doc.get("bookMd5") == SAMPLE_DOCUMENT
            or SAMPLE_VIDEOS in (doc.get("pathFile") or "")
            or SAMPLE_VIDEOS in (doc.get("allPathFile") or ""))

PAGES = {
    "/running.html": ("Shared while running", "A page shared into the running program."),
    "/waiting.html": ("Shared while closed", "A page shared while no program ran."),
}
BUS_NAME = "com.ambrex.Corvanelle"


class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        page = PAGES.get(self.path)
        if not page:
            self.send_error(404)
            return
        body = (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{page[0]}</title>"
                f"</head><body><h1>{page[0]}</h1><p>{page[1]}</p></body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def fail(message):
    print(f"share-page: FAILED: {message}", flush=True)
    sys.exit(1)


def wait_for(what, probe, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    fail(f"{what} did not happen within {timeout} s")


class Program:
    def __init__(self, app, home, out):
        self.app, self.home, self.out = app, home, out
        self.process = None
        self.runs = 0
        from gi.repository import Gio
        self.Gio = Gio
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def environment(self):
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "CORVANELLE_EXIT_WHEN_SHOWN", "CORVANELLE_GRAB"):
            env.pop(k, None)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "QT_QPA_PLATFORM": "xcb",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return env

    def start(self):
        self.runs += 1
        log = open(os.path.join(self.out, f"program{self.runs}.log"), "w")
        self.process = subprocess.Popen([self.app], env=self.environment(), stdout=log,
                                        stderr=subprocess.STDOUT, cwd=self.home)
        wait_for("the program claiming its bus name", self.owned, 60)
        wait_for("the program answering its scripting interface",
                 lambda: self.documents() is not None, 60)

    def owned(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   self.variant("(s)", (BUS_NAME,)), None,
                                   self.Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def variant(self, signature, values):
        from gi.repository import GLib
        return GLib.Variant(signature, values)

    def documents(self):
        """The library without the sample document and videos every first start files."""
        listed = self.all_documents()
        return None if listed is None else [d for d in listed if not is_sample(d)]

    def all_documents(self):
        try:
            reply = self.bus.call_sync(BUS_NAME, "/Scripting", "com.ambrex.Corvanelle.Scripting",
                                       "Documents", None, None, self.Gio.DBusCallFlags.NONE,
                                       10000, None)
        except Exception:
            return None
        return reply.unpack()[0]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        wait_for("the bus name being given up", lambda: not self.owned(), 30)

    def share(self, url, title):
        entry = subprocess.run([self.app, "--share", url, title, "--no-dialog"],
                               env=self.environment(), capture_output=True, timeout=60)
        return entry.returncode


def filed(program, title):
    """The document filed for a page: its record names a PDF in the documents folder whose
    text is the page's."""
    for doc in program.documents() or []:
        path = doc.get("allPathFile") or ""
        if not path.endswith(".pdf") or not os.path.isfile(path):
            continue
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
        if title in text:
            return doc
    return None


def saved_list(home):
    path = os.path.join(home, "config", "TQ7WX4N2KD.ambrel.corvanelle.defaults")
    return open(path, "rb").read() if os.path.exists(path) else b""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()
    try:
        import gi
        gi.require_version("Gio", "2.0")
    except Exception as e:
        print(f"share-page: SKIPPED: no GObject bindings ({e})")
        return 77
    if not shutil.which("pdftotext"):
        print("share-page: SKIPPED: pdftotext is missing (scripts/setup installs it)")
        return 77

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    home = tempfile.mkdtemp(prefix="share-page-")
    program = Program(args.app, home, args.out)
    try:
        # With the program running: the entry posts and wakes it; it files the page.
        program.start()
        before = len(program.documents())
        code = program.share(base + "/running.html", "Shared while running")
        if code != 0:
            fail(f"the share entry answered {code} with the program running")
        doc = wait_for("the shared page being filed", lambda: filed(program, "Shared while running"),
                       90)
        if not os.path.realpath(doc["allPathFile"]).startswith(os.path.realpath(home)):
            fail(f"the document was written outside the program's folders: {doc['allPathFile']}")
        if len(program.documents()) != before + 1:
            fail("sharing one page filed more or fewer than one document")
        wait_for("the hand-over list emptying", lambda: b"running.html" not in saved_list(home), 20)
        print(f"share-page: filed while running as {os.path.basename(doc['allPathFile'])}")
        program.stop()

        # With no program running: the entry exits 0, the list waits, the next start files it.
        code = program.share(base + "/waiting.html", "Shared while closed")
        if code != 0:
            fail(f"the share entry answered {code} with no program running")
        if b"waiting.html" not in saved_list(home):
            fail("the shared address was not kept for the next start")
        program.start()
        doc = wait_for("the waiting page being filed at the next start",
                       lambda: filed(program, "Shared while closed"), 90)
        if not filed(program, "Shared while running"):
            fail("the first shared document went missing")
        print(f"share-page: filed at the next start as {os.path.basename(doc['allPathFile'])}")
        program.stop()
    finally:
        if program.process and program.process.poll() is None:
            program.process.kill()
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)
    print("share-page: PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
