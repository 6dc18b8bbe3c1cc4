# SPDX-License-Identifier: AGPL-3.0-or-later
"""A notebook whose record went missing (a sync or an older version can leave its notes behind
without it) and its repair by the app link "corvanelle3app://recoverlostnotebooks/" handed over
by another program: the board that reopened the notebook reads "Untitled notebook"; the link
asks first, and once run the notebook has a record again, titled by its document, which the
open board reads at once. Then the document leaves the library and its notes are bound to
another through the library's More ▸ Rebind, clicked with the pointer.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import study_loop  # noqa: E402
from journey import run, store_path  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "lost", "a notebook with an excerpt loses its record while the program is closed; the "
                "next start reopens the board over it, titled \"Untitled notebook\""),
    (2, "repair", "another program hands over the repair link: the program asks \"Run it?\", "
                  "and once run the notebook has a record titled by its document, which the "
                  "open board's title reads at once"),
    (3, "rebind", "the document deleted from the library, More ▸ Rebind lists the notebook; its "
                  "Rebind button shows the documents over the list, and the one clicked, once "
                  "agreed, holds the notes"),
]

LINK = "corvanelle3app://recoverlostnotebooks/"


class RepairJourney(study_loop.Loop):
    def prepare(self):
        study_loop.D = D
        super().prepare()

    def space_title(self):
        """The title over the notebook pane's map, as a screen reader hears it: the space
        button's description."""
        buttons = [n for n in D.find_all(self.app(), role="push button", name="Idea box")
                   if D.showing(n)]
        return (D._safe(lambda: buttons[0].description, "") or "") if buttons else None

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        study_loop.Loop.open_in_new_notebook(self)
        self.quit_from_menu()
        con = sqlite3.connect(store_path(self.home))
        removed = con.execute("DELETE FROM Topic WHERE topicid = ?", (self.topicid,)).rowcount
        con.commit()
        con.close()
        if removed != 1:
            raise D.StepFailed(f"{removed} notebook records removed, not 1")
        self.restart_to_board()
        D.wait_for("the board titled \"Untitled notebook\"",
                   lambda: self.space_title() == "Untitled notebook", 15)
        self.shot("01-lost")

    def step_2(self):
        second = subprocess.run([self.args.app, LINK], env=self.environment(), cwd=self.home,
                                capture_output=True, text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}: "
                               f"{second.stderr[-400:]}")
        run_button = D.find(self.app(), "the question's Run button", timeout=15,
                            role="push button", name="Run")
        self.shot("02-question")
        D.press(run_button)
        rows = D.wait_for("the notebook's record again", lambda: self.query_store(
            "SELECT title, localbookmd5 FROM Topic WHERE topicid = ?", (self.topicid,)), 20)
        title, bookmd5 = rows[0]
        if title != "ltnews20" or bookmd5 != self.bookmd5:
            raise D.StepFailed(f"the rebuilt notebook is titled {title!r} on {bookmd5!r}")
        try:
            D.wait_for("the open board titled \"ltnews20\"",
                       lambda: self.space_title() == "ltnews20", 15)
        except D.StepFailed:
            raise D.StepFailed(f"the open board still reads {self.space_title()!r}") from None
        self.shot("02-repaired")
        self.quit_from_menu()

    def step_3(self):
        # The start reopens the notebook; the library is one button away.
        self.restart_to_board()
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Documents button", role="push button",
                       name="Documents"))
        pane = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        tile = D.find(pane, "ltnews20 in the Documents pane", timeout=10, role="filler",
                      name="ltnews20", description="Document")
        D.click_centre(D.find(tile, "ltnews20's More button", role="push button", name="More"))
        menu = D.find(self.app(), "the document menu", role="filler", name="Document menu")
        D.click_centre(D.find(menu, "the menu's Delete", role="menu item", name="Delete"))
        alert = D.find(self.app(), "the question whether to delete", timeout=10, role="alert")
        D.press(D.find(alert, "the question's Delete button", role="push button", name="Delete"))
        D.wait_for("ltnews20.pdf gone from the store", lambda: not self.query_store(
            "SELECT 1 FROM Book WHERE file = 'ltnews20.pdf'"), 10)
        more = D.wait_for("the library's More button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and D.extents(b)[0] < 64), None), 10)
        D.press(more)
        D.press(D.find(self.app(), "the More menu's Rebind row", timeout=10, role="menu item",
                       name="Rebind"))
        dialog = D.find(self.app(), "the list of notes with missing documents", timeout=10,
                        role="dialog", name="Rebind Notes with Missing Documents")
        D.click_centre(D.find(dialog, "the notebook's Rebind button", timeout=10,
                              role="push button", contains="ltnews20"))
        # The documents to choose from show over the list, where the pointer reaches them.
        choice = D.wait_for("the documents to rebind to", lambda: next(
            (b for b in D.find_all(self.app(), role="push button")
             if D.name_of(b).startswith("Rebind the notes to ") and D.showing(b)), None), 10)
        self.shot("03-documents-to-rebind-to")
        D.click_centre(choice)
        try:
            agree = D.find(self.app(), "the question whether to rebind", timeout=10,
                           role="push button", name="Yes")
        except D.StepFailed:
            raise D.StepFailed(f"a click on '{D.name_of(choice)}' asked nothing: the documents "
                               "do not take the pointer") from None
        D.press(agree)

        def rebound():
            rows = self.query_store(
                "SELECT n.bookmd5 FROM BookNote n JOIN Book b ON n.bookmd5 IN (b.md5, b.md5long) "
                "WHERE n.topicid = ? AND n.startpage IS NOT NULL", (self.topicid,))
            return rows and rows[0][0] != self.bookmd5
        D.wait_for("the excerpt bound to the document clicked", rebound, 15)
        self.shot("03-rebound")


if __name__ == "__main__":
    sys.exit(run(RepairJourney, STEPS))
