# SPDX-License-Identifier: AGPL-3.0-or-later
"""Editing a PDF's own pages from the window: Reading ▸ Delete Page from the File… on a page
that carries an excerpt asks first and changes nothing when cancelled; confirmed, the reader
shows the edited file with one page fewer and the page's excerpt is in the Trash, and a new
start reopens the edited file. The document imported is a copy in the program's own folder;
the corpus file stays as it was.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import hashlib
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import study_loop  # noqa: E402
from journey import run, store_path  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "notebook", "import a PDF, open it in a new notebook and excerpt a line of page 1"),
    (2, "cancel", "Reading ▸ Delete Page from the File… asks, naming the page's note, and the "
                  "excerpt's menu leaves the page; Cancel keeps the page and the note"),
    (3, "delete", "confirmed, a notice says the page was deleted, the reader shows the edited "
                  "file with one page fewer under its one tab, and the page's note is in the "
                  "Trash and gone from the mind map"),
    (4, "restart", "a new start reopens the edited file in the notebook, not the original "
                   "the library still lists beside it"),
    (5, "older-note", "Reading ▸ Insert Blank Page into the File says in a notice which page "
                      "the page added follows, and carries a note that names the document by "
                      "the first 32 characters of its identity, as older versions wrote it, "
                      "over to the new file"),
]

ITEM = "Delete Page from the File…"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class PageEditJourney(study_loop.Loop):
    def prepare(self):
        study_loop.D = D
        super().prepare()
        self.corpus_digest = digest(self.pdf)

    def page_count(self):
        return int(round(self.page_slider().queryValue().maximumValue))

    def note_rows(self):
        """Where the excerpt is in the store: its own id in its notebook, or its Trash copy."""
        return sorted(r[0] for r in self.query_store(
            "SELECT noteid FROM BookNote WHERE noteid IN (?, ?)",
            (self.noteid, "DELETED_" + self.noteid)))

    def ask(self):
        """Chooses the menu item and answers the question it shows, with its text."""
        self.menu_item("Reading", ITEM)
        button = D.find(self.app(), "the Delete Page button of the question", timeout=10,
                        role="push button", name="Delete Page")
        texts = [D.name_of(n) or "" for n in D.find_all(self.app(), role="label")]
        return button, " ".join(texts)

    def notice(self, title, detail):
        """Waits for the notice over the reader that says what the edit did (the page changed
        may be off the screen) and answers its texts."""
        def shown():
            texts = [D.name_of(n) or "" for n in D.find_all(self.app(), role="label")]
            return texts if title in texts and any(t.startswith(detail) for t in texts) else None
        try:
            return D.wait_for(f"the notice '{title}'", shown, 30)
        except D.StepFailed:
            raise D.StepFailed(f"no notice '{title}' saying '{detail}' over the reader") from None

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        study_loop.Loop.open_in_new_notebook(self)
        self.pages = self.page_count()
        if self.pages < 2:
            raise D.StepFailed(f"the reader counts {self.pages} pages")
        self.shot("01-excerpt")

    def step_2(self):
        # The excerpt just made keeps its note menu over the page until the question comes.
        D.find(self.app(), "the excerpt's note menu", timeout=10, role="filler", name="Note menu")
        _, text = self.ask()
        D.absent(self.app(), "the note menu beside the question", timeout=5, role="filler",
                 name="Note menu")
        self.shot("02-question")
        if "page 1" not in text or "note goes to the Trash" not in text:
            raise D.StepFailed(f"the question does not name page 1 and its note: {text!r}")
        D.press(D.find(self.app(), "the question's Cancel button", role="push button",
                       name="Cancel"))
        D.absent(self.app(), "the question", timeout=10, role="push button", name="Delete Page")
        time.sleep(1.0)
        if self.page_count() != self.pages or self.note_rows() != [self.noteid]:
            raise D.StepFailed(f"after Cancel the reader counts {self.page_count()} pages "
                               f"(was {self.pages}) and the note is {self.note_rows()}")

    def step_3(self):
        button, _ = self.ask()
        D.press(button)
        self.notice("Page Deleted", "Page 1 was deleted from the document's file.")
        D.wait_for("the page's note in the Trash",
                   lambda: self.note_rows() == ["DELETED_" + self.noteid] or None, 30)
        edited = D.wait_for("the edited file in the library", lambda: [
            d for d in D.Scripting().documents()
            if (d.get("pathFile") or "").startswith("ltnews20-CV")], 30)
        D.wait_for("the reader showing one page fewer",
                   lambda: self.page_count() == self.pages - 1, 30)
        D.wait_for("page 1 on screen again", lambda: D.find_all(self.app(), role="image",
                                                                 name="Page 1"), 20)
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        D.absent(mind_map, "the trashed note's node in the mind map", timeout=15,
                 role="list item", contains=D.normalised(self.note_text)[:30])
        # One tab for the document, the edited file's, not the old identity's beside it.
        tabs = D.find(self.app(), "the board's document tabs", name="Documents of the notebook")

        def tab_names():
            return {D.name_of(n) for n in D.find_all(tabs)
                    if (D.name_of(n) or "").startswith("ltnews20")}
        try:
            D.wait_for("one document tab, the edited file's", lambda: len(tab_names()) == 1
                       and next(iter(tab_names())).startswith("ltnews20-CV"), 15)
        except D.StepFailed:
            raise D.StepFailed(f"the document tabs read {sorted(tab_names())}") from None
        self.edited_tab = next(iter(tab_names()))
        self.shot("03-deleted")
        if edited[0].get("bookMd5") == self.bookmd5:
            raise D.StepFailed("the edited file kept the document's identity")
        if digest(self.pdf) != self.corpus_digest:
            raise D.StepFailed("the corpus file changed")
        self.quit_from_menu()

    def step_4(self):
        # The original file stays in the library beside the edited one; the notebook's notes
        # are on the edited one, so that is the file a new start opens.
        self.restart_to_board()
        tabs = D.find(self.app(), "the board's document tabs", name="Documents of the notebook")

        def tab_names():
            return {D.name_of(n) for n in D.find_all(tabs)
                    if (D.name_of(n) or "").startswith("ltnews20")}
        try:
            D.wait_for("the edited file's tab", lambda: tab_names() == {self.edited_tab} or None,
                       15)
        except D.StepFailed:
            raise D.StepFailed(f"after the start the document tabs read {sorted(tab_names())}, "
                               f"the edited file is {self.edited_tab}") from None
        if self.page_count() != self.pages - 1:
            raise D.StepFailed(f"the reader counts {self.page_count()} pages after the start, "
                               f"the edited file has {self.pages - 1}")
        self.shot("04-restart")
        self.quit_from_menu()

    def step_5(self):
        # Written while the program is closed, as an older version left it: on page 1 of the
        # edited file, under the short form of its identity.
        current = self.query_store("SELECT md5long FROM Book WHERE file = ?",
                                   (self.edited_tab + ".pdf",))
        if not current or not current[0][0]:
            raise D.StepFailed(f"no document record of {self.edited_tab}.pdf")
        current = current[0][0]
        older = "0A1DE570-0000-4000-8000-0000000000E4"
        con = sqlite3.connect(store_path(self.home))
        with con:
            con.execute(
                'INSERT INTO "BookNote" ("_pk", noteid, topicid, bookmd5, startpage, endpage, '
                'notetitle, zindex) VALUES ((SELECT coalesce(max("_pk"), 0) + 1 FROM '
                '"BookNote"), ?, ?, ?, 1, 1, ?, 0)',
                (older, self.topicid, current[:32], "Older note"))
        con.close()
        self.restart_to_board()
        item = "Insert Blank Page into the File"
        # The command waits for the notebook the start reopens.
        D.wait_for(f"Reading ▸ {item} enabled", lambda: self.menu_enabled("Reading", item)
                   or None, 20)
        self.menu_item("Reading", item)
        # The page added follows the one shown, which stays in view: the notice says so.
        self.notice("Blank Page Added", "A blank page now follows page 1.")
        self.shot("05-notice")
        D.wait_for("the reader showing the page added", lambda: self.page_count() == 2, 30)

        def moved():
            row = self.query_store("SELECT bookmd5, startpage FROM BookNote WHERE noteid = ?",
                                   (older,))
            if not row or len(row[0][0] or "") != 64 or row[0][0] == current:
                return None
            return row[0] if self.query_store("SELECT file FROM Book WHERE md5long = ?",
                                              (row[0][0],)) else None
        try:
            note = D.wait_for("the older note on the new file", moved, 30)
        except D.StepFailed:
            raise D.StepFailed("the older note stayed at " + repr(self.query_store(
                "SELECT bookmd5, startpage FROM BookNote WHERE noteid = ?", (older,)))) from None
        if note[1] != 1:
            raise D.StepFailed(f"the older note moved to page {note[1]}, the page added follows "
                               f"its page 1")
        self.shot("05-older-note")
        self.quit_from_menu()

if __name__ == "__main__":
    sys.exit(run(PageEditJourney, STEPS))
