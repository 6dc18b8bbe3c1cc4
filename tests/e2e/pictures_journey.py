# SPDX-License-Identifier: AGPL-3.0-or-later
"""The pictures of a book as a reader looks through them: the document bar's More ▸ View
Pictures shows the chapter's pictures one at a time with their count, the named arrows and the
arrow keys page through them, the grid shows them all, and Done closes the viewer. A journey (see journey.py),
run by run-journey."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "open", "the book opens on its first page"),
    (2, "view-pictures", "More ▸ View Pictures shows a picture of the book with its count"),
    (3, "next-picture", "the viewer's Next Picture arrow and the Right key show the next picture "
                        "and its count, Previous Picture and Left the one before"),
    (4, "grid", "All Pictures shows the pictures side by side, and one chosen shows alone"),
    (5, "done", "Done closes the viewer and the book shows again"),
]

BOOK = "live-manual.en.epub"  # four pictures in its image folder
COUNT = re.compile(r"^(\d+) of (\d+)$")


class PicturesJourney(journey.Journey):
    def __init__(self, args):
        super().__init__(args)
        self.book = os.path.join(self.corpus, "epub", BOOK)
        self.total = 0

    def environment(self):
        env = super().environment()
        env.update({"QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu"})
        return env

    def chapter_page(self, timeout=20):
        return D.find(self.app(), "the book's chapter page", timeout, role="filler",
                      name="Book chapter page")

    def counter(self):
        """The viewer's "n of m" while it shows, as (n, m)."""
        for node in D.find_all(self.app()):
            match = COUNT.match((D.name_of(node) or "").strip())
            if match and D.showing(node):
                return int(match.group(1)), int(match.group(2))
        return None

    def shown_button(self, name):
        return next((b for b in D.find_all(self.app(), role="push button", name=name)
                     if D.showing(b)), None)

    def control(self, name):
        """A button of the viewer's bars; a tap on the picture brings the bars back when they
        have faded out."""
        def shown():
            button = self.shown_button(name)
            if button is None:
                sheet = D.find(self.app(), "the pictures viewer", role=None,
                               name="Pictures of the chapter")
                x, y, w, h = D.extents(sheet)
                D.xdotool("mousemove", str(int(x + w / 2)), str(int(y + h / 3)), "click", "1")
            return button
        return D.wait_for(f"the viewer's {name} button", shown, 15, interval=1.0)

    def step_1(self):
        self.start(self.book)
        self.chapter_page(timeout=60)

    def step_2(self):
        # The document bar's "…" is its rightmost More button.
        bar_bottom = D.extents(self.main_window())[1] + 120
        more = D.wait_for("the document bar's More (…) button", lambda: [
            b for b in D.find_all(self.main_window(), role="push button", name="More")
            if D.showing(b) and D.extents(b)[2] > 0 and D.extents(b)[1] < bar_bottom], 10)
        D.press(max(more, key=lambda b: D.extents(b)[0]))
        D.click_centre(D.find(self.app(), "More ▸ View Pictures", timeout=10, role="menu item",
                              name="View Pictures"))
        shown = D.wait_for("the viewer's picture count", self.counter, 15)
        self.total = shown[1]
        if shown[0] != 1 or self.total < 2:
            raise D.StepFailed(f"the viewer shows picture {shown[0]} of {self.total}, "
                               f"where the book's image folder holds four")
        self.shot("02-viewer")

    def step_3(self):
        D.click_centre(self.control("Next Picture"))
        D.wait_for("picture 2 counted", lambda: self.counter() == (2, self.total), 10)
        D.click_centre(self.control("Previous Picture"))
        D.wait_for("picture 1 counted again", lambda: self.counter() == (1, self.total), 10)
        # The keys page too, the pointer over the viewer.
        D.key("Right")
        D.wait_for("picture 2 counted after the Right key",
                   lambda: self.counter() == (2, self.total), 10)
        D.key("Left")
        D.wait_for("picture 1 counted after the Left key",
                   lambda: self.counter() == (1, self.total), 10)
        self.shot("03-paged")

    def step_4(self):
        D.click_centre(self.control("All Pictures"))
        title = f"{self.total} photos"
        D.wait_for("the grid's title", lambda: [n for n in D.find_all(self.app(), name=title)
                                                if D.showing(n)], 10)
        self.shot("04-grid")
        cells = D.wait_for("the grid's pictures", lambda: [
            c for c in D.find_all(self.app(), contains="Picture ") if D.showing(c)
            and re.fullmatch(r"Picture \d+", D.name_of(c) or "") and D.extents(c)[2] > 20], 10)
        if len(cells) != self.total:
            raise D.StepFailed(f"the grid shows {len(cells)} picture(s) of {self.total}")
        D.click_centre(next(c for c in cells if D.name_of(c) == "Picture 2"))
        D.wait_for("the chosen picture alone", lambda: self.counter() == (2, self.total), 10)

    def step_5(self):
        D.press(self.control("Done"))
        D.wait_for("the viewer gone", lambda: self.counter() is None, 10)
        D.wait_for("the book's page again", lambda: D.showing(self.chapter_page()), 10)
        self.shot("05-closed")


if __name__ == "__main__":
    sys.exit(journey.run(PicturesJourney, STEPS))
