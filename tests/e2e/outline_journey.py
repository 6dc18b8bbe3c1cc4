# SPDX-License-Identifier: AGPL-3.0-or-later
"""Working in the outline with the keyboard and the pointer as a person does: notes made with
Return and titled in place, a note moved a level in and out with Tab and Shift+Tab, a parent
folded and unfolded, two notes chosen at once and deleted and brought back by Undo, and the
tree as it was left after a restart; a comment typed on a note's card, kept when Ctrl+Return
ends it, and another kept though the program is quit while it is being typed; a title typed in
the outline kept though the program is quit while it is being typed; rows dragged to another
place beside the map, and back with Ctrl+Z, an open parent coming back open.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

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
    (9, "drag", "beside the document, in Outline and Mind Map, a row dragged above an open "
                "parent moves there in the store and the outline, and Ctrl+Z puts it back; the "
                "open parent dragged down and Ctrl+Z comes back in its place still open"),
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
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        self.menu_item("View", "Outline and Mind Map")
        self.row(DOCUMENT)
        time.sleep(1.0)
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


if __name__ == "__main__":
    sys.exit(run(Outline, STEPS))
