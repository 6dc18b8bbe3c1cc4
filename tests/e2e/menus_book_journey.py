# SPDX-License-Identifier: AGPL-3.0-or-later
"""Every item of the menu bar chosen once with an EPUB book open: the program stays up, and each
enabled item answers, as the menus journey checks with the library and with a PDF.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
import menus_journey  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "book", "every enabled menu item answers with an EPUB book open"),
]


class MenusBook(menus_journey.Menus):
    def __init__(self, args):
        super().__init__(args)
        menus_journey.D = D  # the walk over the menus is the menus journey's own
        self.book = os.path.join(args.corpus, "epub", "live-manual.en.epub")

    def environment(self):
        env = super().environment()
        env.update({"QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu"})
        return env

    def wait_for_book(self):
        D.find(self.main_window(timeout=20), "the book's chapter page", timeout=30,
               role="filler", name="Book chapter page")

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        self.import_through_panel(self.book)
        self.wait_for_book()
        time.sleep(3)
        self.shot("01-book")
        self.report("book", *self.every_item("book", 1.0, self.wait_for_book,
                                             home_view="Document"))
        self.quit_from_menu()


if __name__ == "__main__":
    sys.exit(journey.run(MenusBook, STEPS))
