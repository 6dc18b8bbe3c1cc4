# SPDX-License-Identifier: AGPL-3.0-or-later
"""What the composed program connects between its panes, reached through the window: the pen
palette from the document's drawing bar.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "open", "import a PDF and open it in a new notebook"),
    (2, "palette", "the pen in use, tapped again, opens the pen palette"),
]


class Compose(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.pdf)
        D.find(self.main_window(), "the document's title in the board", timeout=15,
               role="label", name="ltnews20")
        D.press(D.find(self.app(), "the 'Take notes' button", role="push button",
                       name="Take notes"))
        D.press(D.find(self.app(), "the 'Go Topic' button", role="push button",
                       name="Go Topic"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog")
        D.set_text(D.find(dialog, "the notebook title field", role="text"), "Compose study")
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        D.find(self.app(), "the study board", role="filler", name="Study board")
        D.find(self.app(), "page 1 of the document", role="image", name="Page 1")
        self.shot("01-notebook-and-document")

    def step_2(self):
        self.menu_item("Tools", "Pen")
        # The pen in use, tapped again, opens its palette.
        pen = D.wait_for("the document bar's pen button",
                         lambda: [b for b in D.find_all(self.app(), role="push button",
                                                        name="Pen 1") if D.showing(b)], 10)
        D.click_centre(pen[0])
        palette = D.find(self.app(), "the pen palette", timeout=10, name="Pen palette")
        x, y, w, h = D.extents(palette)
        if w < 100 or h < 100:
            raise D.StepFailed(f"the pen palette shows at {(x, y, w, h)}, too small to use")
        path = self.shot("02-palette")
        if D.pixels_differing(path, (x, y, w, h)) < 0.02:
            raise D.StepFailed("the pen palette's area is blank")
        # Tapping the pen once more closes it.
        D.click_centre(pen[0])
        D.absent(self.app(), "the pen palette", name="Pen palette")
        self.menu_item("Tools", "Select")


if __name__ == "__main__":
    sys.exit(run(Compose, STEPS))
