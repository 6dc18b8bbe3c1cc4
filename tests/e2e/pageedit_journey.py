# SPDX-License-Identifier: AGPL-3.0-or-later
"""Editing a PDF's own pages from the window: Reading ▸ Delete Page from the File… on a page
that carries an excerpt asks first and changes nothing when cancelled; confirmed, the reader
shows the edited file with one page fewer and the page's excerpt is in the Trash, and a new
start reopens the edited file. A lined page inserted and a page moved down and up again take
the page's note along, in the file and in the store, through a new start; pictures added from
files in the page editing become pages of their own size in the notebook, the file untouched.
The document imported is a copy in the program's own folder; the corpus file stays as it was.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import hashlib
import json
import os
import re
import sqlite3
import subprocess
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
    (6, "lined-move", "Reading ▸ Insert Lined Page into the File puts a lined page after page 1; "
                      "Move Page Down takes page 1 and its note to page 2 of the file, Move Page "
                      "Up is not offered on page 1 and brings them back from page 2, and a new "
                      "start shows the file so"),
    (7, "pictures", "with Edit PDF Pages on, page 1's Add Page ▸ Add From Files with two "
                    "pictures puts two pages of them, each at its picture's size, after page 1 "
                    "of the notebook; the document's file and its note stay as they were"),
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
        self.older = older
        self.quit_from_menu()

    def documents_folder(self):
        return os.path.join(self.home, "data", study_loop.STORE_FOLDER, "Documents")

    def current_file(self):
        """The document file the notebook's note is on now, from the store, and its page
        count read from the file itself."""
        row = self.query_store("SELECT b.path, b.file, n.startpage FROM BookNote n JOIN Book b "
                               "ON b.md5long = n.bookmd5 WHERE n.noteid = ?", (self.older,))
        if not row:
            raise D.StepFailed("the older note lost its document record")
        folder, name, page = row[0]
        path = os.path.join(self.documents_folder(), folder or "", name)
        if not os.path.exists(path):
            raise D.StepFailed(f"the note's document file {name} is missing")
        pages = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True)
        return path, int(pages.stdout.strip() or 0), page

    def page_has_rules(self, path, number):
        """Whether the file's page carries the lined template's rules (a page of many drawn
        lines, no text)."""
        out = subprocess.run(["mutool", "trace", path, str(number)], capture_output=True,
                             text=True).stdout
        return out.count("<stroke_path") >= 10

    def edit(self, item, title, detail, page, pages):
        D.wait_for(f"Reading ▸ {item} enabled", lambda: self.menu_enabled("Reading", item)
                   or None, 20)
        self.menu_item("Reading", item)
        self.notice(title, detail)

        def arrived():
            _, count, at = self.current_file()
            return (count, at) if count == pages and at == page else None
        try:
            D.wait_for(f"the note on page {page} of a {pages}-page file", arrived, 30)
        except D.StepFailed:
            raise D.StepFailed(f"after {item} the note's file and page read "
                               f"{self.current_file()[1:]}") from None
        D.wait_for(f"the reader counting {pages} pages", lambda: self.page_count() == pages, 30)

    def step_6(self):
        self.restart_to_board()
        self.edit("Insert Lined Page into the File", "Lined Page Added",
                  "A lined page now follows page 1.", 1, 3)
        path, _, _ = self.current_file()
        if not self.page_has_rules(path, 2) or self.page_has_rules(path, 1):
            raise D.StepFailed("the lined page is not page 2 of the file")
        self.edit("Move Page Down in the File", "Page Moved Down", "Page 1 is now page 2.", 2, 3)
        path, _, _ = self.current_file()
        if not self.page_has_rules(path, 1):
            raise D.StepFailed("page 1 of the file is not the lined page moved up")
        self.shot("06-moved-down")
        if self.menu_enabled("Reading", "Move Page Up in the File"):
            raise D.StepFailed("Move Page Up is offered on page 1")
        self.close_stray_menu()
        self.go_to_page(2)
        self.edit("Move Page Up in the File", "Page Moved Up", "Page 2 is now page 1.", 1, 3)
        self.quit_from_menu()
        self.restart_to_board()
        path, pages, page = self.current_file()
        if (pages, page) != (3, 1) or not self.page_has_rules(path, 2):
            raise D.StepFailed(f"after a new start the file has {pages} pages, the note is on "
                               f"page {page}, and page 2 is {'' if self.page_has_rules(path, 2) else 'not '}lined")
        if self.page_count() != 3:
            raise D.StepFailed(f"after a new start the reader counts {self.page_count()} pages")
        self.shot("06-restart")

    def page_map(self):
        """The notebook's pages of the edited file as the store holds them: "file:page" each
        (an empty list while the notebook shows the file's own pages)."""
        current = self.query_store("SELECT md5long FROM Book WHERE file = ?",
                                   (os.path.basename(self.current_file()[0]),))[0][0]
        library = {md5: name for md5, name in self.query_store("SELECT md5long, file FROM Book")}
        for row in self.query_store("SELECT * FROM Topic"):
            for value in row:
                if isinstance(value, str) and "bookPageMap" in value and current in value:
                    pages = json.loads(value)["bookPageMap"].get(current, "[]")
                    return [library.get(p.get("linkBookmd5"), "self")
                            + f":{p.get('linkPageNo', p.get('pageNo'))}"
                            for p in json.loads(pages)]
        return []

    def step_7(self):
        folder = os.path.join(self.out, "pictures")
        os.makedirs(folder, exist_ok=True)
        sizes = {"wide.png": (300, 120), "tall.png": (90, 240)}
        for name, (w, h) in sizes.items():
            subprocess.run(["convert", "-size", f"{w}x{h}", "xc:#c04040",
                            os.path.join(folder, name)], check=True)
        before = self.current_file()
        page = D.extents(self.go_to_page(1))
        # The document's own bar, over the pages (the notebook pane has a More button too).
        D.press(D.wait_for("the document bar's More button", lambda: max(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and D.extents(b)[1] < page[1]),
            key=lambda b: D.extents(b)[0], default=None), 10))
        row = D.find(self.app(), "the 'Edit PDF Pages' row", timeout=10, role="menu item",
                     name="Edit PDF Pages")
        D.click_centre(D.find(row, "the row's switch", role="check box"))
        add = D.wait_for("page 1's 'Add Page' button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Add Page")
             if D.showing(b) and page[1] <= D.extents(b)[1] < page[1] + page[3]), None), 10)
        dialog = self.add_pages_from_files(add)
        field = D.find(dialog, "the panel's file name field", role="text", name="File name:")
        # Into the pictures' folder first, then both pictures at once.
        D.set_text(field, folder)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))
        time.sleep(1.0)
        D.click_centre(field)
        D.key("ctrl+a")
        D.type_text('"wide.png" "tall.png"')
        time.sleep(0.5)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))
        D.absent(self.app(), "the file panel", timeout=10, role="dialog", name="Add From Files")
        try:
            pages = D.wait_for("the pictures' pages after page 1 of the notebook", lambda: (
                m := self.page_map()) and len(m) == 5 and m, 30, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the notebook's pages are {self.page_map()}") from None
        pictures = pages[1].split(":")[0]
        if (pages[0], pages[3], pages[4]) != ("self:1", "self:2", "self:3") \
                or pages[1:3] != [pictures + ":1", pictures + ":2"] or pictures == "self":
            raise D.StepFailed(f"the notebook's pages are {pages}")
        self.shot("07-pictures")
        # Each picture is a page of its own size, in the order chosen.
        folder = self.query_store("SELECT path FROM Book WHERE file = ?", (pictures,))
        path = os.path.join(self.documents_folder(), folder[0][0] or "", pictures)
        info = subprocess.run(["mutool", "pages", path], capture_output=True, text=True).stdout
        boxes = re.findall(r'<MediaBox l="([-\d.]+)" b="([-\d.]+)" r="([-\d.]+)" t="([-\d.]+)"',
                           info)
        got = [(round(float(r) - float(l)), round(float(t) - float(b))) for l, b, r, t in boxes]
        if got != [sizes["wide.png"], sizes["tall.png"]]:
            raise D.StepFailed(f"the pictures' pages measure {got} in {pictures}")
        if self.current_file() != before:
            raise D.StepFailed(f"the document's file or its note changed: {before} -> "
                               f"{self.current_file()}")
        self.quit_from_menu()

if __name__ == "__main__":
    sys.exit(run(PageEditJourney, STEPS))
