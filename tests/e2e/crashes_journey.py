# SPDX-License-Identifier: AGPL-3.0-or-later
"""The crashes a new user met, driven through the window: quitting after a first start, the
contents popover from the menu bar, the reading styles from the document bar's "…" menu, and
an EPUB opened by a program that runs as root.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "first-quit", "start in a fresh home and quit, three times"),
    (2, "contents", "Reading ▸ Contents with a PDF open"),
    (3, "styles", "the document bar's … ▸ Styles"),
    (4, "epub-root", "open an EPUB without the web engine's sandbox variable"),
]


class Crashes(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        self.epub = os.path.join(args.corpus, "epub", "live-manual.en.epub")
        self.keep_sandbox_variable = True

    def environment(self):
        env = super().environment()
        if not self.keep_sandbox_variable:
            env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
        return env

    def fresh_home(self):
        """A home as at a first start, keeping the screenshots taken so far."""
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(os.path.join(self.home, "runtime"))
        os.chmod(os.path.join(self.home, "runtime"), 0o700)

    def alive(self, what):
        time.sleep(1.0)
        if not self.running():
            raise D.StepFailed(f"the program ended after {what}: exit {self.process.returncode}")

    def showing_named(self, name):
        return [n for n in D.find_all(self.app(), name=name) if D.showing(n)
                and D.extents(n)[2] > 20 and D.extents(n)[3] > 20]

    def step_1(self):
        for attempt in range(1, 4):
            self.fresh_home()
            self.start()
            self.wait_for_library(timeout=15)
            # The first start draws the sample notebook's picture on a queue meanwhile.
            time.sleep(1.5)
            self.shot(f"01-library-{attempt}")
            self.quit_from_menu()

    def step_2(self):
        self.fresh_home()
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.pdf)
        D.find(self.main_window(), "the document's title in the board", timeout=15,
               role="label", name="ltnews20")
        time.sleep(1.0)
        self.menu_item("Reading", "Contents")
        self.alive("Reading ▸ Contents")
        D.wait_for("the contents popover", lambda: self.showing_named(
            "Contents, pages or bookmarks"), 5)
        self.shot("02-contents")
        D.key("Escape")
        time.sleep(0.5)

    def step_3(self):
        # The document bar's "…" is its rightmost More button; other panes have their own.
        bar_bottom = D.extents(self.main_window())[1] + 120
        more = [b for b in D.find_all(self.main_window(), role="push button", name="More")
                if D.showing(b) and D.extents(b)[2] > 0 and D.extents(b)[1] < bar_bottom]
        if not more:
            raise D.StepFailed("the document bar shows no More (…) button")
        D.click_centre(max(more, key=lambda b: D.extents(b)[0]))
        row = D.wait_for("the Styles row of the … menu", lambda: self.showing_named("Styles"), 5)
        self.shot("03-more-menu")
        D.click_centre(row[0])
        self.alive("… ▸ Styles")
        D.wait_for("the reading-style panel", lambda: self.showing_named("Reading style"), 5)
        # Its rows show inside it (they once lay below a PDF's shorter panel).
        panel = self.showing_named("Reading style")[0]
        px, py, pw, ph = D.extents(panel)
        rows = [n for n in D.find_all(panel) if n is not panel and D.showing(n)]
        outside = [D.name_of(n) for n in rows if D.extents(n)[1] + D.extents(n)[3] > py + ph + 1]
        if not rows or outside:
            raise D.StepFailed(f"the reading-style panel shows {len(rows)} rows, these below "
                               f"its bottom: {outside}")
        self.shot("03-styles")
        self.dump("03-styles")
        D.key("Escape")
        time.sleep(0.5)
        self.quit_from_menu()

    def step_4(self):
        if os.geteuid() != 0:
            raise D.StepSkipped("not running as root: the web engine keeps its sandbox")
        self.keep_sandbox_variable = False
        self.fresh_home()
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.epub)
        # The book opens over the library in a web view; the engine starts with it.
        time.sleep(6.0)
        self.alive("opening the EPUB")
        if self.error_dialogs():
            raise D.StepFailed(f"an error dialog is open: {self.error_dialogs()}")
        self.shot("04-epub")
        self.quit_from_menu()


if __name__ == "__main__":
    sys.exit(run(Crashes, STEPS))
