# SPDX-License-Identifier: AGPL-3.0-or-later
"""The guided tours of the Help menu, clicked through to their end: the import tour over the
library and the highlight tour over the sample notebook each end with the user guide shown
beside the window, as Help ▸ User Guide shows it, and the highlight tour leaves the sample
document on the board.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "import", "Help ▸ Guided Tours ▸ Importing Documents, clicked to its end, shows the "
                  "user guide"),
    (2, "highlight", "the highlight tour, clicked to its end, shows the user guide and leaves "
                     "the sample document's pages on the board"),
]


class Tours(Journey):
    def overlay(self):
        return [n for n in D.find_all(self.app(), name="Guided tour") if D.showing(n)]

    def play(self, item, shot):
        """Starts the tour from the menu and clicks on until its overlay is gone."""
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        D.press(D.find(bar, "the 'Help' menu", name="Help"))
        D.press(D.find(self.app(), "the 'Guided Tours' submenu", timeout=5, role="menu item",
                       name="Guided Tours"))
        D.press(D.find(self.app(), f"the tour '{item}'", timeout=5, role="menu item",
                       name=item))
        self.close_stray_menu()
        D.wait_for(f"the overlay of the tour '{item}'", lambda: self.overlay() or None, 15)
        self.shot(f"{shot}-first")
        for _ in range(20):
            if not self.overlay():
                break
            x, y, w, h = D.extents(self.overlay()[0])
            # A click away from the window's middle, where a step's menu may stand.
            D.move_pointer(x + w * 0.3, y + h * 0.85)
            D.xdotool("click", "1")
            time.sleep(1.0)
        D.wait_for(f"the end of the tour '{item}'", lambda: not self.overlay() or None, 10)

    def guide_shown(self):
        guide = D.find(self.app(), "the user guide's window after the tour", timeout=10,
                       role="dialog", name="User Guide")
        D.find(guide, "the guide's text", name="User guide text")
        return guide

    def close_guide(self, guide):
        D.click_centre(D.find(guide, "the guide's Close button", role="push button",
                              name="Close"))
        D.absent(self.app(), "the user guide's window after Close", timeout=5, role="dialog",
                 name="User Guide")

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        time.sleep(1.0)
        self.play("Importing Documents", "01-import")
        guide = self.guide_shown()
        self.shot("01-guide-after-import-tour")
        self.close_guide(guide)

    def step_2(self):
        self.play("Highlights and Side Notes", "02-highlight")
        guide = self.guide_shown()
        self.shot("02-guide-after-highlight-tour")
        self.close_guide(guide)

        def pages():
            return [p for p in D.find_all(self.app(), role="image")
                    if re.fullmatch(r"Page \d+", D.name_of(p)) and D.showing(p)
                    and D.extents(p)[2] > 50] or None
        try:
            D.wait_for("the sample document's pages on the board after the tour", pages, 10)
        except D.StepFailed:
            self.shot("02-board-FAILED")
            raise D.StepFailed("the highlight tour left the board without the sample "
                               "document's pages") from None
        self.shot("02-board-after-tour")


if __name__ == "__main__":
    sys.exit(run(Tours, STEPS))
