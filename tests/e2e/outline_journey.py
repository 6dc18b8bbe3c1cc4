# SPDX-License-Identifier: AGPL-3.0-or-later
"""Working in the outline with the keyboard and the pointer as a person does: notes made with
Return and titled in place, a note moved a level in and out with Tab and Shift+Tab, a parent
folded and unfolded, two notes chosen at once and deleted and brought back by Undo, and the
tree as it was left after a restart; a comment typed on a note's card, kept when Ctrl+Return
ends it, and another kept though the program is quit while it is being typed; a title typed in
the outline kept though the program is quit while it is being typed; rows dragged to another
place beside the map, and back with Ctrl+Z, an open parent coming back open; a picture, a web
page's styled text and plain text from another program's clipboard pasted onto a row and onto
its card; files copied in a file manager pasted onto a row and its card.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import pathlib
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "new-notes", "in a new notebook's outline, Return makes a note and its title is typed "
                     "in place, four times; a fifth left untitled goes again with Escape, though "
                     "a click had opened the row's menu"),
    (2, "levels", "Tab moves a note under the one above it and Shift+Tab moves it back"),
    (3, "fold", "the fold key folds a parent over its child and unfolds it"),
    (4, "multi-select", "two notes chosen with Shift+Down, which brings the pane's edit bar, are "
                        "deleted together and Undo brings them back"),
    (5, "restart", "after a restart the outline shows the tree and the fold as they were left"),
    (6, "card-comment", "a comment typed on a note's card is kept when Ctrl+Return ends it, and "
                        "one still being typed is kept when the program quits"),
    (7, "title-quit", "a new note's title still being typed in the outline is kept when the "
                      "program quits"),
    (8, "delete-key", "the Delete key alone deletes the chosen note and Ctrl+Z brings it back"),
    (12, "undo-new-row", "a row made with Return and named at once goes whole with one Ctrl+Z, "
         "title and row, and comes back named with one Ctrl+Shift+Z"),
    (9, "drag", "beside the document, in Outline and Mind Map, a row dragged above an open "
                "parent moves there in the store and the outline, and Ctrl+Z puts it back; the "
                "open parent dragged down and Ctrl+Z comes back in its place still open"),
    (10, "paste", "a picture, a web page's styled text and plain text, each held on the "
                  "clipboard by another program, pasted onto a row by its menu's Paste: each "
                  "adds its comment to the note in the store and on its card; Ctrl+V on the "
                  "card adds a picture too"),
    (11, "paste-files", "files copied in a file manager (only their addresses on the clipboard) "
                        "pasted onto a row by its menu's Paste: a picture file adds its picture, "
                        "a text file its words, a PDF nothing but a message naming it; Ctrl+V "
                        "on the card adds a picture file's picture, a text file dragged from "
                        "outside onto the card its words, and Ctrl+V on a map node a text "
                        "file's words"),
    (13, "scripted-notes", "notes made through the scripting interface come after the "
                           "notebook's notes, in the order they were made, in the outline and "
                           "in the map beside it, and stay last in the outline after a restart"),
]

NOTEBOOK = "Outline work"
TITLES = ["Alpha note", "Bravo note", "Charlie note", "Delta note"]
DOCUMENT = "ltnews20"


class Outline(Journey):
    # -- what the outline shows ---------------------------------------------------------------

    def rows(self):
        """The titles of the outline's rows on screen, top to bottom (not the nodes of a map
        shown beside it)."""
        nodes = {(D.name_of(n), D.extents(n)) for view in D.find_all(self.app(), name="Mind map view")
                 for n in D.find_all(view, role="list item")}
        shown = [(D.extents(r)[1], D.name_of(r)) for r in D.find_all(self.app(), role="list item")
                 if D.showing(r) and D.extents(r)[3] > 0
                 and (D.name_of(r), D.extents(r)) not in nodes]
        return [name for _, name in sorted(shown)]

    def row(self, title):
        return D.find(self.app(), f"the outline's row '{title}'", timeout=10, role="list item",
                      name=title)

    def choose(self, title):
        D.click_centre(self.row(title))
        time.sleep(0.4)

    def wait_rows(self, expected, what):
        try:
            return D.wait_for(what, lambda: self.rows() == expected or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the outline shows {self.rows()}, not {expected}")

    def note(self, title):
        """(noteid, children's ids, folded) of the notebook's note titled `title`."""
        rows = self.query_store(
            "SELECT n.noteid, n.mindlinks, n.mindclose FROM BookNote n JOIN Topic t "
            "ON t.topicid = n.topicid WHERE t.title = ? AND n.notetitle = ? "
            "AND n.noteid NOT LIKE 'DELETED_%'", (NOTEBOOK, title))
        if not rows:
            return None
        noteid, links, close = rows[0]
        return noteid, [c for c in (links or "").split("|") if c], bool(close)

    def notes_in_notebook(self):
        return self.query_store(
            "SELECT count(*) FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
            "WHERE t.title = ? AND n.noteid NOT LIKE 'DELETED_%'", (NOTEBOOK,))[0][0]

    def children(self, title):
        parent, links, _ = self.note(title)
        ids = {self.note(t)[0]: t for t in TITLES if self.note(t)}
        return [ids.get(i, i) for i in links]

    def open_outline(self):
        self.menu_item("View", "Notebook")
        self.menu_item("View", "Outline")
        self.row(DOCUMENT)

    # -- the steps ----------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=60)
        self.import_through_panel(os.path.join(self.corpus, "pdf", f"{DOCUMENT}.pdf"))
        D.find(self.app(), "the study board with the document", timeout=30, role="filler",
               name="Study board")
        self.take_notes_in_new_notebook(NOTEBOOK)
        D.wait_for("the notebook in the store", lambda: self.query_store(
            "SELECT topicid FROM Topic WHERE title = ?", (NOTEBOOK,)), 15)
        self.open_outline()
        self.choose(DOCUMENT)
        for title in TITLES:
            D.key("Return")
            time.sleep(0.8)
            D.type_text(title)
            time.sleep(0.3)
            D.key("Return")
            D.wait_for(f"'{title}' in the store", lambda: self.note(title), 10)
            self.row(title)
        self.wait_rows([DOCUMENT] + TITLES, "the four notes in the order they were made")
        self.shot("01-new-notes")
        # The click opens the row's menu; the new note's editor takes its place, so Escape ends
        # the edit and the note with no title goes.
        self.choose("Delta note")
        before = self.notes_in_notebook()
        D.key("Return")
        D.wait_for("the untitled note in the store", lambda: self.notes_in_notebook() == before + 1
                   or None, 10)
        D.wait_for("its title's editor", lambda: next(
            (t for t in D.find_all(self.app(), role="text", name="Note text") if D.showing(t)),
            None), 5)
        D.key("Escape")
        D.wait_for("the untitled note gone from the store",
                   lambda: self.notes_in_notebook() == before or None, 10)
        self.wait_rows([DOCUMENT] + TITLES, "the four notes alone again")

    def step_2(self):
        self.choose("Bravo note")
        D.key("Tab")
        D.wait_for("Bravo under Alpha in the store",
                   lambda: self.children("Alpha note") == ["Bravo note"] or None, 10)
        self.shot("02-indented")
        D.key("shift+Tab")
        D.wait_for("Bravo out from under Alpha in the store",
                   lambda: self.children("Alpha note") == [] or None, 10)
        self.wait_rows([DOCUMENT] + TITLES, "the notes back in their order")
        self.shot("02-outdented")

    def step_3(self):
        self.choose("Bravo note")
        D.key("Tab")
        D.wait_for("Bravo under Alpha again", lambda: self.children("Alpha note") == ["Bravo note"]
                   or None, 10)
        self.choose("Alpha note")
        D.key("period")
        D.wait_for("Alpha folded in the store", lambda: self.note("Alpha note")[2] or None, 10)
        self.wait_rows([DOCUMENT, "Alpha note", "Charlie note", "Delta note"],
                       "Bravo hidden under its folded parent")
        self.shot("03-folded")
        D.key("period")
        self.wait_rows([DOCUMENT] + TITLES, "Bravo shown again under its parent")
        D.key("period")
        self.wait_rows([DOCUMENT, "Alpha note", "Charlie note", "Delta note"],
                       "Alpha folded again for the restart")

    def step_4(self):
        self.choose("Charlie note")
        D.key("shift+Down")
        # Choosing by keys starts in the pane as a whole, as a Shift-click does: its edit bar
        # comes up with the notes chosen.
        D.wait_for("the pane's edit bar after Shift+Down", lambda: next(
            (b for b in D.find_all(self.app(), role="push button")
             if D.name_of(b) in ("Copy", "Review") and D.showing(b) and D.extents(b)[2] > 5),
            None), 5)
        time.sleep(0.5)
        self.shot("04-chosen")
        D.key("ctrl+BackSpace")
        # Two notes go at once: the program asks first, in words.
        alert = D.find(self.app(), "the question before deleting two notes", timeout=10,
                       role="alert", name="Delete Notes?")
        words = " ".join(D.name_of(l) for l in D.find_all(alert, role="label"))
        if "2 notes" not in words:
            raise D.StepFailed(f"the question says {words!r}, not how many notes go")
        D.press(D.find(alert, "the question's OK button", role="push button", name="OK"))
        D.wait_for("Charlie and Delta gone from the store",
                   lambda: not self.note("Charlie note") and not self.note("Delta note"), 10)
        self.wait_rows([DOCUMENT, "Alpha note"], "the outline without the two deleted notes")
        self.shot("04-deleted")
        self.menu_item("Edit", "Undo")
        D.wait_for("Charlie and Delta back in the store",
                   lambda: self.note("Charlie note") and self.note("Delta note"), 10)
        self.wait_rows([DOCUMENT, "Alpha note", "Charlie note", "Delta note"],
                       "the two notes back after Undo")

    def reopen(self):
        """Starts the program again and shows the notebook's outline."""
        self.start()
        self.main_window(timeout=30)
        # The notebook left open comes back by itself, at its own pace: wait until the board
        # or the library stands before choosing.
        D.wait_for("the study board or the library after the restart",
                   lambda: D.find_all(self.app(), role="filler", name="Study board")
                   or [b for b in D.find_all(self.app(), role="push button", name="Notebooks")
                       if D.showing(b)], 20)
        time.sleep(1.0)
        if not D.find_all(self.app(), role="filler", name="Study board"):
            D.press(D.find(self.app(), "the library's Notebooks button", timeout=20,
                           role="push button", name="Notebooks"))
            D.click_centre(D.find(self.app(), f"'{NOTEBOOK}' in the library", timeout=20,
                                  role="filler", name=NOTEBOOK))
        self.open_outline()

    def step_5(self):
        self.quit_from_menu()
        self.reopen()
        self.wait_rows([DOCUMENT, "Alpha note", "Charlie note", "Delta note"],
                       "the tree and its fold after a restart")
        if self.children("Alpha note") != ["Bravo note"]:
            raise D.StepFailed(f"after a restart Alpha holds {self.children('Alpha note')}")
        self.shot("05-restarted")

    def comment_on_card(self, words):
        cards = D.find(self.app(), "the note's card", timeout=10, role="filler", name="Cards")
        D.click_centre(D.find(cards, "the card's comment field", role="filler",
                              name="Add a comment"))
        time.sleep(0.8)
        D.type_text(words)
        time.sleep(0.3)

    def comments(self, title):
        rows = self.query_store("SELECT notes_text FROM BookNote WHERE notetitle = ?", (title,))
        return rows[0][0] or "" if rows else ""

    def step_6(self):
        self.choose("Charlie note")
        D.press(D.find(self.app(), "the bar's Card button", role="push button", name="Card"))
        self.comment_on_card("Ended with the keys")
        D.key("ctrl+Return")
        D.wait_for("the comment in the store", lambda: "Ended with the keys" in
                   self.comments("Charlie note") or None, 10)
        self.shot("06-commented")
        # A comment still being typed when the user quits is stored, not dropped with the window.
        self.comment_on_card("Typed until Quit")
        self.quit_from_menu()
        if "Typed until Quit" not in self.comments("Charlie note"):
            raise D.StepFailed("the comment being typed at Quit is not in the store: "
                               f"{self.comments('Charlie note')!r}")

    def step_7(self):
        self.reopen()
        self.choose("Delta note")
        D.key("Return")
        D.wait_for("the new note's title editor", lambda: next(
            (t for t in D.find_all(self.app(), role="text", name="Note text") if D.showing(t)),
            None), 10)
        D.type_text("Echo note")
        time.sleep(0.3)
        self.shot("07-typing")
        # Quit takes the keys from the editor and saves at once: the title must be in by then.
        self.quit_from_menu()
        if not self.note("Echo note"):
            titles = self.query_store(
                "SELECT n.notetitle FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
                "WHERE t.title = ? AND n.noteid NOT LIKE 'DELETED_%'", (NOTEBOOK,))
            raise D.StepFailed("the title being typed at Quit is not in the store: "
                               f"{[t for (t,) in titles]!r}")

    def step_8(self):
        self.reopen()
        rows = [DOCUMENT, "Alpha note", "Charlie note", "Delta note", "Echo note"]
        self.wait_rows(rows, "the outline with the note typed before Quit")
        self.choose("Echo note")
        D.key("Escape")  # a click can open the row's menu; the key is the outline's
        time.sleep(0.3)
        D.key("Delete")
        D.wait_for("Echo gone from the store", lambda: not self.note("Echo note"), 10)
        self.wait_rows(rows[:-1], "the outline without the deleted note")
        self.shot("08-deleted")
        D.key("ctrl+z")
        D.wait_for("Echo back in the store", lambda: self.note("Echo note"), 10)
        self.wait_rows(rows, "the note back after Ctrl+Z")


    def step_12(self):
        rows = [DOCUMENT, "Alpha note", "Charlie note", "Delta note", "Echo note"]
        title = "Foxtrot note"
        self.choose("Echo note")
        D.key("Escape")  # a click can open the row's menu; the key is the outline's
        time.sleep(0.3)
        count = self.notes_in_notebook()
        D.key("Return")
        time.sleep(0.8)
        D.type_text(title)
        time.sleep(0.3)
        D.key("Return")
        D.wait_for(f"'{title}' in the store", lambda: self.note(title), 10)
        self.wait_rows(rows + [title], "the outline with the new row")
        self.shot("12-made")
        D.key("ctrl+z")
        try:
            D.wait_for("the new note gone after one Ctrl+Z",
                       lambda: self.notes_in_notebook() == count or None, 10)
        except D.StepFailed:
            self.shot("12-not-gone")
            raise D.StepFailed(f"one Ctrl+Z left the notebook {self.notes_in_notebook() - count} "
                               f"note more, the outline showing {self.rows()}") from None
        self.wait_rows(rows, "the outline without the new row after one Ctrl+Z")
        D.key("ctrl+shift+z")
        D.wait_for(f"'{title}' back after one Ctrl+Shift+Z", lambda: self.note(title), 10)
        self.wait_rows(rows + [title], "the new row back, named")
        # The outline as the steps after this one expect it.
        D.key("ctrl+z")
        D.wait_for("the new note gone again", lambda: self.notes_in_notebook() == count or None, 10)
        self.wait_rows(rows, "the outline without the new row")

    def drag_row(self, title, to_y):
        """Presses on the outline row `title` and drags it straight up or down to `to_y`."""
        x, y, w, h = D.extents(self.row(title))
        D.drag(x + w // 3, y + h // 2, x + w // 3, to_y, steps=16)
        time.sleep(0.5)

    def sibling_order(self, titles):
        """The order the store keeps the notes titled `titles` in, siblings under the
        document's note or at the notebook's top."""
        first = f"%{self.note(titles[0])[0]}%"
        lists = self.query_store(
            "SELECT n.mindlinks FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
            "WHERE t.title = ? AND n.mindlinks LIKE ? UNION ALL "
            "SELECT mindlinks FROM Topic WHERE title = ? AND mindlinks LIKE ?",
            (NOTEBOOK, first, NOTEBOOK, first))
        ids = {self.note(t)[0]: t for t in titles}
        return [ids[i] for i in (lists[0][0] if lists else "").split("|") if i in ids]

    def step_9(self):
        self.map_beside()
        # Alpha opened, Bravo under it, as a user leaves a branch before carrying it.
        self.choose("Alpha note")
        D.key("Escape")
        D.key("period")
        D.wait_for("Alpha open in the store", lambda: not self.note("Alpha note")[2] or None, 10)
        before = [DOCUMENT, "Alpha note", "Bravo note", "Charlie note", "Delta note", "Echo note"]
        self.wait_rows(before, "Alpha open over Bravo")
        # Delta above Alpha: the outline and the store follow. (Above Charlie it would go
        # under the open Alpha, the deeper of its new neighbours.)
        alpha = D.extents(self.row("Alpha note"))
        self.drag_row("Delta note", alpha[1] + alpha[3] // 4)
        moved = ["Delta note", "Alpha note", "Charlie note"]
        self.wait_rows([DOCUMENT, "Delta note", "Alpha note", "Bravo note", "Charlie note",
                        "Echo note"], "Delta above Alpha in the outline")
        if self.sibling_order(moved) != moved:
            raise D.StepFailed(f"after the drag the store keeps {self.sibling_order(moved)}, "
                               f"not {moved}")
        self.shot("09-dragged")
        D.key("ctrl+z")
        self.wait_rows(before, "the outline after Ctrl+Z")
        back = ["Alpha note", "Charlie note", "Delta note"]
        if self.sibling_order(back) != back:
            raise D.StepFailed(f"after Ctrl+Z the store keeps {self.sibling_order(back)}, "
                               f"not {back}")
        # The open parent below the last row, then Ctrl+Z: back in its place, open.
        delta = D.extents(self.row("Delta note"))
        self.drag_row("Alpha note", delta[1] + delta[3] - 2)
        D.wait_for("Alpha moved in the outline", lambda: self.rows()[1] != "Alpha note" or None,
                   10)
        self.shot("09-parent-dragged")
        D.key("ctrl+z")
        self.wait_rows(before, "Alpha back in its place, open, after Ctrl+Z")
        if self.note("Alpha note")[2]:
            raise D.StepFailed("after Ctrl+Z the store keeps Alpha folded")
        if self.children("Alpha note") != ["Bravo note"]:
            raise D.StepFailed(f"after Ctrl+Z Alpha holds {self.children('Alpha note')}")

    # -- pasting from another program's clipboard ---------------------------------------------

    def copy_files(self, paths):
        """A file manager copies the files: their addresses, its own list of them and their
        names as text, and nothing of what they hold."""
        uris = [pathlib.Path(p).as_uri() for p in paths]
        self.hold_clipboard_items([
            ("text/uri-list", "".join(u + "\r\n" for u in uris).encode()),
            ("x-special/gnome-copied-files", ("copy\n" + "\n".join(uris)).encode()),
            ("text/plain", "\n".join(paths).encode())])

    def note_comments(self, title):
        return D.Scripting().comments(self.note(title)[0]) or []

    def stored_pictures(self):
        return self.query_store("SELECT count(*) FROM Media")[0][0]

    def choose_afresh(self, title, other="Delta note"):
        """Chooses the row as a first click does (a click on the chosen row edits its title):
        another row first, its menu put away."""
        self.choose(other)
        D.key("Escape")
        time.sleep(0.3)
        self.choose(title)

    def paste_from_row_menu(self, title, other="Delta note"):
        self.choose_afresh(title, other)
        menu = D.wait_for("the row's note menu", lambda: next(
            (m for m in D.find_all(self.app(), role="filler", name="Note menu") if D.showing(m)),
            None), 5)
        D.press(D.find(menu, "the note menu's Paste", role="push button", name="Paste"))

    def wait_comment(self, title, before, what, check):
        """Waits for one comment more than `before`, the last passing `check`."""
        def added():
            now = self.note_comments(title)
            return now if len(now) == len(before) + 1 and check(now[-1]) else None
        try:
            return D.wait_for(what, added, 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the note's comments are {self.note_comments(title)}, "
                               f"were {before}")

    @staticmethod
    def picture_png(w, h):
        rows = b"".join(b"\x00" + b"\x20\x80\xe0" * w for _ in range(h))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

    def step_10(self):
        try:
            self.paste_kinds()
        finally:
            self.release_clipboard()

    def paste_kinds(self):
        self.menu_item("View", "Outline")
        title = "Charlie note"
        self.row(title)
        time.sleep(0.5)
        # A picture: stored, and a comment without words.
        before, pictures = self.note_comments(title), self.stored_pictures()
        self.hold_clipboard("image/png", self.picture_png(48, 32))
        self.paste_from_row_menu(title)
        self.wait_comment(title, before, "the pasted picture's comment",
                          lambda c: not c.get("text"))
        if self.stored_pictures() != pictures + 1:
            raise D.StepFailed("the pasted picture is not stored")
        # A web page's styled text alone on the clipboard: a comment with its words.
        before = self.note_comments(title)
        self.hold_clipboard("text/html", b"<p>Pasted <b>styled</b> words</p>")
        self.paste_from_row_menu(title)
        self.wait_comment(title, before, "the pasted HTML's comment",
                          lambda c: D.normalised(str(c.get("text", ""))) == "Pasted styled words")
        # Plain text.
        before = self.note_comments(title)
        self.hold_clipboard("text/plain", b"Pasted plain words")
        self.paste_from_row_menu(title)
        self.wait_comment(title, before, "the pasted text's comment",
                          lambda c: c.get("text") == "Pasted plain words")
        # On the card the three show; Ctrl+V there adds another picture.
        self.choose_afresh(title)
        D.key("Escape")
        D.press(D.find(self.app(), "the bar's Card button", role="push button", name="Card"))
        cards = D.find(self.app(), "the note's card", timeout=10, role="filler", name="Cards")
        self.shot("10-pasted-on-card")
        before, pictures = self.note_comments(title), self.stored_pictures()
        self.hold_clipboard("image/png", self.picture_png(24, 24))
        # The keys go to the card by a click on its header, left of the handle that moves it
        # (a click on its words would give them to a text field instead).
        x, y, w, h = D.extents(D.find(self.app(), "the card's Beside the notes button",
                                      role="push button", name="Beside the notes"))
        cx = D.extents(cards)[0] + 40
        D.move_pointer(cx, y + h // 2)
        D.xdotool("click", "1")
        time.sleep(0.5)
        D.key("ctrl+v")
        self.wait_comment(title, before, "the picture pasted on the card",
                          lambda c: not c.get("text"))
        if self.stored_pictures() != pictures + 1:
            raise D.StepFailed("the picture pasted on the card is not stored")
        self.shot("10-card-picture")

    def step_11(self):
        try:
            self.paste_files()
        finally:
            self.release_clipboard()

    def write_file(self, name, data):
        path = os.path.join(self.out, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def paste_files(self):
        self.menu_item("View", "Outline")
        title, other = "Delta note", "Charlie note"
        self.row(title)
        time.sleep(0.5)
        picture = self.write_file("small picture.png", self.picture_png(40, 30))
        words = self.write_file("reading list.txt", "Words from a file\n".encode())
        paper = self.write_file("paper.pdf", b"%PDF-1.4\n%%EOF\n")
        # A picture file: its picture, stored, at its own size.
        before, pictures = self.note_comments(title), self.stored_pictures()
        self.copy_files([picture])
        self.paste_from_row_menu(title, other)
        self.wait_comment(title, before, "the pasted picture file's comment",
                          lambda c: not c.get("text"))
        if self.stored_pictures() != pictures + 1:
            raise D.StepFailed("the pasted picture file is not stored")
        # A text file: its words, not its name.
        before = self.note_comments(title)
        self.copy_files([words])
        self.paste_from_row_menu(title, other)
        self.wait_comment(title, before, "the pasted text file's comment",
                          lambda c: D.normalised(str(c.get("text", ""))) == "Words from a file")
        # A PDF: nothing added, and a message that names it.
        before = self.note_comments(title)
        self.copy_files([paper])
        self.paste_from_row_menu(title, other)
        D.wait_for("the message naming the PDF left out", lambda: next(
            (m for m in D.find_all(self.app(), role="label")
             if "paper.pdf" in (m.name or "") and "neither a picture nor a text file" in m.name),
            None), 5)
        self.shot("11-file-refused")
        time.sleep(1)
        if self.note_comments(title) != before:
            raise D.StepFailed(f"the PDF pasted added {self.note_comments(title)[len(before):]}")
        # On the card Ctrl+V takes a picture file too. The card may still show from before.
        self.choose_afresh(title, other)
        D.key("Escape")
        time.sleep(0.5)
        cards = next((c for c in D.find_all(self.app(), role="filler", name="Cards")
                      if D.showing(c)), None)
        if cards is None:
            D.press(D.find(self.app(), "the bar's Card button", role="push button", name="Card"))
            cards = D.find(self.app(), "the note's card", timeout=10, role="filler", name="Cards")
        time.sleep(1)
        self.shot("11-files-on-card")
        before, pictures = self.note_comments(title), self.stored_pictures()
        self.copy_files([self.write_file("card picture.png", self.picture_png(20, 44))])
        x, y, w, h = D.extents(D.find(self.app(), "the card's Beside the notes button",
                                      role="push button", name="Beside the notes"))
        D.move_pointer(D.extents(cards)[0] + 40, y + h // 2)
        D.xdotool("click", "1")
        time.sleep(0.5)
        D.key("ctrl+v")
        self.wait_comment(title, before, "the picture file pasted on the card",
                          lambda c: not c.get("text"))
        if self.stored_pictures() != pictures + 1:
            raise D.StepFailed("the picture file pasted on the card is not stored")
        self.shot("11-card-picture-file")
        # A text file dragged from outside onto the card, where it lies over the outline, is
        # the card's note's: not a new note of the outline under it.
        before, rows = self.note_comments(title), self.rows()
        outline = D.extents(D.find(self.app(), "the outline", role="filler", name="Outline"))
        cx, cy, cw, ch = D.extents(cards)
        x = min(outline[0] + outline[2], cx + cw) - 40
        if x <= cx:
            raise D.StepFailed("the card does not lie over the outline")
        self.drop_from_outside([self.write_file("dropped words.txt", b"Dropped from outside\n")],
                               x, cy + ch - 120)
        self.wait_comment(title, before, "the text file dropped on the card",
                          lambda c: D.normalised(str(c.get("text", ""))) == "Dropped from outside")
        if self.rows() != rows:
            raise D.StepFailed(f"the drop on the card changed the outline: {self.rows()}")
        self.shot("11-card-file-dropped")
        # In the mind map, Ctrl+V on a chosen node takes a copied text file too.
        D.key("Escape")
        self.menu_item("View", "Mind Map")
        node = D.wait_for("the map's node 'Echo note'", lambda: next(
            (n for view in D.find_all(self.app(), name="Mind map view")
             for n in D.find_all(view, role="list item", name="Echo note") if D.showing(n)),
            None), 10)
        before = self.note_comments("Echo note")
        self.copy_files([self.write_file("map words.txt", b"Pasted on the map\n")])
        D.click_centre(node)
        time.sleep(0.5)
        D.key("ctrl+v")
        self.wait_comment("Echo note", before, "the text file pasted on the map's node",
                          lambda c: D.normalised(str(c.get("text", ""))) == "Pasted on the map")
        time.sleep(1.5)  # the map redraws after the store
        self.shot("11-map-file-pasted")
        self.menu_item("View", "Outline")

    # -- notes made by a script ----------------------------------------------------------------

    SCRIPTED = ["Scripted one", "Scripted two"]

    def map_nodes(self):
        """{title: (x, y, w, h)} of the map's nodes on screen."""
        return {D.name_of(n): D.extents(n) for view in D.find_all(self.app(), name="Mind map view")
                for n in D.find_all(view, role="list item") if D.showing(n)}

    def scripted_last(self, what, in_map=True):
        """The outline ends with the scripted notes, in the order they were made, and the map
        beside it shows them below every other node."""
        def last():
            return self.rows()[-2:] == self.SCRIPTED or None
        try:
            D.wait_for(f"the scripted notes last in the outline {what}", last, 15, 0.5)
        except D.StepFailed:
            raise D.StepFailed(f"{what} the outline shows {self.rows()}, not the scripted notes "
                               "last") from None
        if not in_map:
            return
        self.map_beside()
        # The map follows the outline's chosen row: the last scripted note chosen brings the
        # bottom of a map taller than the pane on screen, where the scripted nodes stand.
        self.choose_afresh(self.SCRIPTED[-1])
        D.key("Escape")
        nodes = D.wait_for(f"the scripted notes in the map {what}", lambda: (
            lambda n: n if all(t in n for t in self.SCRIPTED) else None)(self.map_nodes()), 15)
        one, two = (nodes[t] for t in self.SCRIPTED)
        others = [box for title, box in nodes.items() if title not in self.SCRIPTED]
        if not others or one[1] >= two[1] or any(one[1] < box[1] for box in others):
            raise D.StepFailed(f"{what} the map shows the scripted notes at {one} and {two}, "
                               f"not one after the other below its nodes {others}")

    def map_beside(self):
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        self.menu_item("View", "Outline and Mind Map")
        self.row(DOCUMENT)
        time.sleep(1.0)

    def step_13(self):
        topicid = self.query_store("SELECT topicid FROM Topic WHERE title = ?", (NOTEBOOK,))[0][0]
        scripting = D.Scripting()
        made = [scripting.new_note(topicid, title) for title in self.SCRIPTED]
        self.scripted_last("once made")
        roots = (self.query_store("SELECT mindlinks FROM Topic WHERE topicid = ?",
                                  (topicid,))[0][0] or "").split("|")
        if roots[-2:] != made:
            raise D.StepFailed(f"the notebook's root list ends {roots[-3:]}, not with the "
                               f"scripted notes {made}")
        self.shot("13-scripted")
        self.quit_from_menu()
        self.reopen()
        # The map after a start stands where the program puts it, not always over these nodes.
        self.scripted_last("after a restart", in_map=False)
        self.shot("13-scripted-restarted")


if __name__ == "__main__":
    sys.exit(run(Outline, STEPS))
