# SPDX-License-Identifier: AGPL-3.0-or-later
"""Every item of the menu bar chosen once with a notebook open beside a PDF, being organised: the
program stays up, and each enabled item answers, as the menus journey checks with the library
and with a PDF alone.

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
    (1, "notebook", "every enabled menu item answers with a notebook open beside a PDF"),
]


class MenusNotebook(menus_journey.Menus):
    def __init__(self, args):
        super().__init__(args)
        menus_journey.D = D  # the walk over the menus is the menus journey's own

    def notebook_search(self, timeout):
        return D.find(self.main_window(timeout=20), "the notebook's search field",
                      timeout=timeout, role="text", name="Search notebook")

    def wait_for_notebook(self):
        """The document with the notebook beside it, organised; an item that left that (Read
        the Document reads the document alone, and a new start keeps reading) is answered by
        organising again and showing both."""
        self.wait_for_document()
        for back in (("Study", "Organise"), ("View", "Document and Notebook")):
            try:
                self.notebook_search(5)
                return
            except D.StepFailed:
                node = self.open_menu(*back)
                if node.getState().contains(D.pyatspi.STATE_ENABLED):
                    D.press(node)
                else:
                    D.key("Escape")
                time.sleep(1)
        self.notebook_search(20)

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        self.import_through_panel(self.pdf)
        self.wait_for_document()
        self.take_notes_in_new_notebook("Menus notebook")
        self.wait_for_notebook()
        time.sleep(2)
        self.shot("01-notebook")
        self.report("notebook", *self.every_item("notebook", 1.0, self.wait_for_notebook,
                                                 home_view="Document and Notebook"))
        self.quit_from_menu()


if __name__ == "__main__":
    sys.exit(journey.run(MenusNotebook, STEPS))
