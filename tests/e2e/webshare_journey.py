# SPDX-License-Identifier: AGPL-3.0-or-later
"""A web page shared into the program from elsewhere, through the share sheet a person sees
(`corvanelle --share URL TITLE`, as the desktop's share action runs it): the sheet shows the
sharing program's title and the address with a shared-folder link's "dl=0" turned into "dl=1";
an address that is no web page cannot be posted, and the sheet says why; Cancel hands nothing
over; Post hands the address to the running program, which files the page as a document.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import atexit
import http.server
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "sheet", "the share sheet shows the page's title and its address, 'dl=0' made 'dl=1'"),
    (2, "refused", "an address that is no web page leaves Post disabled, and the sheet says why"),
    (3, "cancel", "Cancel ends the sheet and hands nothing over"),
    (4, "post", "Post hands the address over and the running program files the page"),
]

PAGE_TITLE = "Shared through the sheet"
SHEET = "Corvanelle 3"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if not self.path.startswith("/shared.html"):
            self.send_error(404)
            return
        body = (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>{PAGE_TITLE}</title>"
                f"</head><body><h1>{PAGE_TITLE}</h1><p>A page from the share sheet.</p>"
                "</body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class WebShareJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}/shared.html?dl=0"
        self.entry = None

    def environment(self):
        env = super().environment()
        env.update({"QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu"})
        return env

    def saved(self):
        """The hand-over list's bytes, as the program's suite keeps them."""
        path = os.path.join(self.home, "config", "TQ7WX4N2KD.ambrel.corvanelle.defaults")
        return open(path, "rb").read() if os.path.exists(path) else b""

    def open_sheet(self):
        log = open(os.path.join(self.out, "entry.log"), "a")
        self.entry = subprocess.Popen([self.args.app, "--share", self.address, PAGE_TITLE],
                                      env=self.environment(), stdout=log,
                                      stderr=subprocess.STDOUT, cwd=self.home)
        atexit.register(lambda p=self.entry: p.poll() is None and p.kill())

        def probe():
            desktop = D.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == self.entry.pid:
                    return next((d for d in D.find_all(a, role="dialog", name=SHEET)
                                 if D.showing(d)), None)
            return None
        return D.wait_for("the share sheet", probe, 30)

    def field(self, sheet):
        return D.find(sheet, "the sheet's web address", role="text", name="Web address")

    def post_button(self, sheet):
        return D.find(sheet, "the sheet's Post button", role="push button", name="Post")

    def entry_ended(self, code):
        try:
            got = self.entry.wait(20)
        except subprocess.TimeoutExpired:
            raise D.StepFailed("the share sheet did not end") from None
        if got != code:
            raise D.StepFailed(f"the share entry answered {got}, not {code}")

    def filed(self):
        return [d for d in D.Scripting().documents()
                if not D.is_sample(d) and (d.get("allPathFile") or "").endswith(".pdf")]

    def step_1(self):
        self.start()
        self.wait_for_library(30)
        sheet = self.open_sheet()
        shown = D.text_of(self.field(sheet))
        if shown != self.address.replace("dl=0", "dl=1"):
            raise D.StepFailed(f"the sheet shows '{shown}', not the address with dl=1")
        title = D.find(sheet, "the sharing program's title", name="Shared page")
        said = D._safe(lambda: title.description, "")
        if said != PAGE_TITLE:
            raise D.StepFailed(f"the sheet's title reads '{said}' to a screen reader")
        self.shot("01-sheet")

    def step_2(self):
        # The sheet of the step before, still open.
        sheet = D.find(self.app_of_entry(), "the share sheet", role="dialog", name=SHEET)
        field = self.field(sheet)
        D.set_text(field, "file:///etc/passwd")
        post = self.post_button(sheet)
        D.wait_for("Post disabled for a file address",
                   lambda: not post.getState().contains(D.pyatspi.STATE_ENABLED) or None, 5)
        why = D.find(sheet, "the reason beside Post", name="Why the page cannot be posted")
        D.wait_for("the reason, as a screen reader hears it",
                   lambda: "http or https" in (D._safe(lambda: why.description, "") or "")
                   or None, 5)
        self.shot("02-refused")
        D.set_text(field, self.address.replace("dl=0", "dl=1"))
        D.wait_for("Post enabled again for the web page",
                   lambda: post.getState().contains(D.pyatspi.STATE_ENABLED) or None, 5)

    def app_of_entry(self):
        desktop = D.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == self.entry.pid:
                return a
        raise D.StepFailed("the share sheet's program is not on the accessibility bus")

    def step_3(self):
        sheet = D.find(self.app_of_entry(), "the share sheet", role="dialog", name=SHEET)
        D.press(D.find(sheet, "the sheet's Cancel button", role="push button", name="Cancel"))
        self.entry_ended(1)
        time.sleep(1.0)
        if b"shared.html" in self.saved() or self.filed():
            raise D.StepFailed("Cancel handed the page over")

    def step_4(self):
        sheet = self.open_sheet()
        D.press(self.post_button(sheet))
        self.entry_ended(0)
        documents = D.wait_for("the page filed in the running program", self.filed, 90)
        path = documents[0]["allPathFile"]
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
        if PAGE_TITLE not in text:
            raise D.StepFailed(f"the filed document {path} does not hold the page")
        D.wait_for("the hand-over list emptied", lambda: b"shared.html" not in self.saved()
                   or None, 20)
        self.shot("04-filed")


if __name__ == "__main__":
    sys.exit(run(WebShareJourney, STEPS))
