# SPDX-License-Identifier: AGPL-3.0-or-later
"""The study window as a keyboard user drives it, from a first start: a document imported
through File ▸ Import… chosen by a typed letter in the open menu; with an excerpt's node chosen
in the mind map, Tab on the pages moves the keys on to the next control and makes no note, Tab
reaches the map, and there Tab makes a child of the chosen node; the Menu key opens the chosen
node's menu and Shift+F10 the chosen outline row's, each with the keys in it and Escape giving
them back, the outline itself chosen from View by a typed letter; Return in a search field
hands the keys to the notes or pages it searched; Add to Review's deck chooser worked by keys
(its search, the new deck's button, a deck found by name, Escape) with the window's menus
answering after it; and a deck reviewed from the library by keys alone, Ctrl+Tab leaving the
outline for the notebook's bar.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "menu-letters", "File ▸ Import… chosen by Alt+F and a typed letter, the panel given "
                        "the file by keys, opens the document"),
    (2, "tab-moves-on", "with the excerpt's node chosen in the map, Tab on the pages moves the "
                        "keys to a control and makes no note; Tab reaches the map, and there "
                        "makes a child of the chosen node"),
    (3, "menu-key", "the Menu key opens the chosen node's menu with the keys on its first "
                    "entry, Right walks them along it to Add to Review and Escape gives them "
                    "back to the map; View ▸ Outline chosen by a typed letter, Shift+F10 opens "
                    "the chosen row's menu with the keys in it, and Escape gives them back to "
                    "the outline"),
    (4, "search-keys", "Return in the notebook's search gives the keys to the outline it "
                       "filtered, and in the document's search to the pages: no longer to no "
                       "control at all"),
    (5, "deck-chooser", "Add to Review from the row's menu by keys opens the deck chooser with "
                        "the keys in its search; Tab goes to the new deck's button, Return asks "
                        "its title and the card is stored in the new deck; a second time the "
                        "deck's name typed and Return put the keys on its button, Escape closes "
                        "the chooser with the keys back on the outline, and Alt+V opens the "
                        "View menu after each, Escape giving the keys back to the outline"),
    (6, "review-keys", "Ctrl+Tab leaves the outline for the notebook's bar and its Library "
                       "button; the deck opened from Card Decks by keys, Cards ▸ Play chosen by "
                       "a letter, Space turns the card over, 3 answers it Easy in the store and "
                       "Return ends the review on the message after the last card, the window's "
                       "menus answering after it"),
]

CHILD = "Keyed child"
DECK = "Keyed deck"


class KeysJourney(study_loop.Loop):
    def prepare(self):
        # The study loop's helpers are this journey's too: they use the same desktop module.
        study_loop.D = D
        super().prepare()

    def main_window_id(self):
        """The X window of the program wide enough to be its main window."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid)], capture_output=True, text=True,
                             timeout=20).stdout.split()
        for wid in ids:
            size = subprocess.run(["xdotool", "getwindowgeometry", wid],
                                  capture_output=True, text=True, timeout=20).stdout
            m = re.search(r"Geometry: (\d+)x(\d+)", size)
            if m and int(m.group(1)) >= 400:
                return wid
        raise D.StepFailed("the main window is not found among the program's windows")

    def focused_control(self):
        for node in D.walk(self.app()):
            if D.focused(node) and D.role_name(node) not in ("frame", "list item"):
                return node
        return None

    def focused_name(self):
        node = self.focused_control()
        return D.name_of(node) if node else None

    def note_count(self):
        return self.query_store("SELECT count(*) FROM BookNote WHERE topicid = ?",
                                (self.topicid,))[0][0]

    def note_menu(self):
        return next((m for m in D.find_all(self.app(), role="filler", name="Note menu")
                     if D.showing(m)), None)

    def map_view(self):
        return D.find(self.app(), "the notebook pane's mind map", name="Mind map view")

    def chosen_node(self):
        for node in D.find_all(self.map_view(), role="list item"):
            if D._safe(lambda: node.getState().contains(D.pyatspi.STATE_SELECTED), False):
                return D.normalised(D.name_of(node))
        return None

    # -- the steps --------------------------------------------------------------------------

    def step_1(self):
        study_loop.Loop.step_1(self)
        # The window manager gives a new window the keys; this display has none.
        D.xdotool("windowfocus", "--sync", self.main_window_id())
        time.sleep(0.5)
        D.key("alt+f")
        D.find(self.app(), "the File menu's Import… item", role="menu item", name="Import…")
        # Three items begin with I: the first press chooses the first, Return runs it.
        D.key("i")
        time.sleep(0.4)
        if D.find_all(self.app(), role="dialog", name="Import"):
            raise D.StepFailed("one press of I ran an item where three begin with it")
        D.key("Return")
        dialog = D.find(self.app(), "the Import panel", role="dialog", name="Import")
        field = D.find(dialog, "the panel's file name field", role="text", name="File name:")
        D.wait_for("the file name field with the keys", lambda: D.focused(field), 5)
        D.type_text(self.pdf)
        D.key("Return")
        docs = D.wait_for("ltnews20.pdf in the library",
                          lambda: self.documents_named("ltnews20.pdf"), 15)
        self.bookmd5 = docs[0].get("bookMd5")
        self.shot("01-imported")

    def step_2(self):
        study_loop.Loop.step_3(self)
        study_loop.Loop.step_4(self)
        excerpt = D.normalised(self.note_text)
        D.wait_for("the excerpt's node chosen in the map",
                   lambda: (self.chosen_node() or "").startswith(excerpt[:20]), 10)
        D.key("Escape")
        D.wait_for("the note menu closed", lambda: not self.note_menu(), 5)
        D.wait_for("the pages with the keys", lambda: self.focused_name() == "Document pages", 5)
        before = self.note_count()
        D.key("Tab")
        time.sleep(1.5)
        name = self.focused_name()
        if self.note_count() != before:
            raise D.StepFailed("Tab on the pages made a note in the map")
        if name in ("Document pages", "Node text", "Mind map canvas", None):
            raise D.StepFailed(f"Tab on the pages left the keys on {name!r}")
        self.shot("02-tab-on")
        reached = [name]
        for _ in range(40):
            if reached[-1] == "Mind map canvas":
                break
            D.key("Tab")
            time.sleep(0.25)
            reached.append(self.focused_name())
        else:
            raise D.StepFailed(f"Tab never reached the mind map: {reached}")
        if self.note_count() != before:
            raise D.StepFailed(f"Tab through {reached} made a note")
        self.shot("02-map-keys")
        D.key("Tab")
        D.wait_for("the new child's title editor", lambda: next(
            (e for e in D.find_all(self.app(), role="text", name="Node text")
             if D.focused(e)), None), 10)
        D.type_text(CHILD)
        D.key("Return")
        D.wait_for(f"'{CHILD}' stored under the excerpt", lambda: self.query_store(
            "SELECT 1 FROM BookNote WHERE notetitle = ? AND instr((SELECT mindlinks FROM "
            "BookNote WHERE noteid = ?), noteid) > 0", (CHILD, self.noteid)), 10)

    def step_3(self):
        D.wait_for(f"'{CHILD}' chosen", lambda: self.chosen_node() == D.normalised(CHILD), 10)
        D.key("Menu")
        D.wait_for("the chosen node's menu", self.note_menu, 5)
        self.shot("03-node-menu")
        self.menu_to_review()
        D.key("Escape")
        D.wait_for("the node's menu closed", lambda: not self.note_menu(), 5)
        self.keys_back("Mind map canvas")
        # Outline and Outline and Mind Map begin with O: the first press chooses Outline.
        D.key("alt+v")
        D.find(self.app(), "the View menu's Outline item", role="menu item", name="Outline")
        D.key("o")
        time.sleep(0.3)
        D.key("Return")
        row = D.find(self.app(), f"the outline's row '{CHILD}'", timeout=10, role="list item",
                     name=CHILD)
        D.click_centre(row)
        time.sleep(0.6)
        if self.note_menu():
            D.key("Escape")
            D.wait_for("the row's menu from the click closed", lambda: not self.note_menu(), 5)
        D.key("shift+F10")
        menu = D.wait_for("the chosen row's menu", self.note_menu, 5)
        mx, my, mw, mh = D.extents(menu)
        rx, ry, rw, rh = D.extents(row)
        if abs((my + mh) - ry) > 80 and abs(my - (ry + rh)) > 80:
            raise D.StepFailed(f"the row's menu {D.extents(menu)} stands away from the row "
                               f"{D.extents(row)}")
        self.shot("03-row-menu")
        first = self.focused_name()
        if first not in self.menu_entries(menu):
            raise D.StepFailed(f"Shift+F10 left the keys with {first!r}, not in the row's menu")
        D.key("Escape")
        D.wait_for("the row's menu closed", lambda: not self.note_menu(), 5)
        self.keys_back("Outline", "List")

    def menu_entries(self, menu):
        return [D.name_of(b) for b in D.find_all(menu, role="push button") if D.showing(b)]

    def menu_to_review(self):
        """The menu opened by a key has the keys on its first entry; Right along it to Add to
        Review."""
        menu = self.note_menu()
        entries = self.menu_entries(menu)
        D.wait_for("the keys on the menu's first entry",
                   lambda: self.focused_name() == entries[0], 5)
        walked = [self.focused_name()]
        for _ in range(16):
            if walked[-1] == "Add to Review":
                break
            D.key("Right")
            time.sleep(0.2)
            if not self.note_menu():
                raise D.StepFailed(f"Right closed the note menu after {walked}")
            walked.append(self.focused_name())
        else:
            raise D.StepFailed(f"Right never reached Add to Review: {walked}")
        self.shot("03-menu-keys")

    def keys_back(self, *holders):
        try:
            D.wait_for(f"the keys back with {holders[0]}",
                       lambda: self.focused_name() in holders, 5)
        except D.StepFailed:
            raise D.StepFailed(f"after Escape the keys are with {self.focused_name()!r}, "
                               f"not {holders[0]}") from None

    def focused_in(self):
        """The name of the control with the keys and of the row or item it stands in."""
        node = self.focused_control()
        parent = D._safe(lambda: node.parent) if node else None
        return (D.name_of(node) if node else None, D.name_of(parent) if parent else None)

    def view_menu_answers(self, after, *holders):
        """Alt+V opens the View menu; Escape closes it, the keys back with `holders`."""
        D.key("alt+v")
        try:
            D.find(self.app(), "the View menu's Outline item", timeout=5, role="menu item",
                   name="Outline")
        except D.StepFailed:
            raise D.StepFailed(f"Alt+V opened no View menu after {after}") from None
        D.key("Escape")
        time.sleep(0.4)
        if holders:
            self.keys_back(*holders)

    def choose_row(self, title=CHILD):
        """The outline's row beginning with `title` chosen by a click, the menu the click opens
        closed."""
        start = D.normalised(title)[:20]
        row = D.wait_for(f"the outline's row '{start}' shown", lambda: next(
            (r for r in D.find_all(self.app(), role="list item")
             if D.normalised(D.name_of(r)).startswith(start) and D.showing(r)
             and D.extents(r)[2] > 0), None), 10)
        D.click_centre(row)
        time.sleep(0.6)
        if self.note_menu():
            D.key("Escape")
            D.wait_for("the row's menu from the click closed", lambda: not self.note_menu(), 5)
        return row

    def row_to_review(self):
        """Shift+F10 on the outline's chosen row, along its menu to Add to Review, Return."""
        D.key("shift+F10")
        D.wait_for("the chosen row's menu", self.note_menu, 5)
        self.menu_to_review()
        D.key("Return")
        # A note with notes under it is asked about first, Yes with the keys.
        def yes_with_keys():
            return [b for b in D.find_all(self.app(), role="push button", name="Yes")
                    if D.showing(b) and D.focused(b)]
        D.wait_for("the chooser or the question about the notes under it", lambda: (
            self.focused_name() == "Search card decks" or yes_with_keys()), 10)
        if yes_with_keys():
            D.key("Return")
        try:
            D.wait_for("the chooser's search with the keys",
                       lambda: self.focused_name() == "Search card decks", 10)
        except D.StepFailed:
            raise D.StepFailed(f"the deck chooser opened with the keys on "
                               f"{self.focused_in()!r}, not its search") from None

    def chooser_open(self):
        return any(D.showing(e) for e in D.find_all(self.app(), role="text",
                                                     name="Search card decks"))

    def deck_id(self):
        rows = self.query_store("SELECT topicid FROM Topic WHERE title = ?", (DECK,))
        return rows[0][0] if rows else None

    def search_by_keys(self, keys, field, words, holder):
        D.key(keys)
        D.wait_for(f"the field '{field}' with the keys", lambda: self.focused_name() == field, 5)
        D.type_text(words)
        D.key("Return")
        try:
            D.wait_for(f"the keys with {holder}", lambda: self.focused_name() in holder, 5)
        except D.StepFailed:
            raise D.StepFailed(f"after Return in '{field}' the keys are with "
                               f"{self.focused_name()!r}, not {holder}") from None

    def step_4(self):
        before = self.note_count()
        self.search_by_keys("ctrl+f", "Search in book", "LaTeX", ("Document pages",))
        # Tab goes on from there, as from any control.
        D.key("Tab")
        D.wait_for("Tab moving the keys on",
                   lambda: self.focused_name() not in ("Document pages", None), 5)
        self.shot("04-document-search")
        self.search_by_keys("ctrl+alt+f", "Search notebook", "Keyed", ("Outline", "List"))
        time.sleep(1.0)
        self.shot("04-notebook-search")
        if self.note_count() != before:
            raise D.StepFailed("Return in a search field made a note")

    def step_5(self):
        # The notebook's search emptied, the whole outline back.
        D.key("ctrl+alt+f")
        D.wait_for("the notebook's search with the keys",
                   lambda: self.focused_name() == "Search notebook", 5)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.key("Return")
        time.sleep(1.0)
        self.choose_row()
        self.row_to_review()
        self.shot("05-chooser")
        D.key("Tab")
        D.wait_for("Tab on the new deck's button",
                   lambda: self.focused_in() == ("Add To", "Title of new Deck"), 5)
        D.key("Return")
        D.wait_for("the new deck's title field with the keys",
                   lambda: self.focused_name() == "New Card Deck", 10)
        D.type_text(DECK)
        D.key("Return")
        D.wait_for(f"'{DECK}' stored with a card", lambda: self.query_store(
            "SELECT 1 FROM BookNote WHERE topicid = (SELECT topicid FROM Topic WHERE title = ?)",
            (DECK,)), 15)
        self.keys_back("Outline", "List")
        self.view_menu_answers("a new deck", "Outline", "List")

        # Again for the excerpt (the child's menu offers Go to Review now): the deck found by
        # its name, Return on its button in the search, Escape.
        self.choose_row(self.note_text)
        self.row_to_review()
        D.type_text(DECK[:5])
        D.key("Return")
        try:
            D.wait_for(f"the keys on the button of '{DECK}'",
                       lambda: self.focused_in() == ("Add To", DECK), 5)
        except D.StepFailed:
            raise D.StepFailed(f"Return in the chooser's search left the keys on "
                               f"{self.focused_in()!r}") from None
        self.shot("05-chooser-found")
        D.key("Escape")
        D.wait_for("the chooser closed", lambda: not self.chooser_open(), 5)
        self.keys_back("Outline", "List")
        self.view_menu_answers("the chooser closed by Escape", "Outline", "List")

    def step_6(self):
        deck = self.deck_id()
        if not deck:
            raise D.StepFailed(f"no deck '{DECK}' to review")
        self.choose_row()
        reached = []
        for _ in range(40):
            D.key("ctrl+Tab")
            time.sleep(0.25)
            reached.append(self.focused_name())
            if reached[-1] == "Library":
                break
        else:
            raise D.StepFailed(f"Ctrl+Tab never reached the Library button: {reached}")
        D.key("space")
        D.wait_for("the library's Card Decks button",
                   lambda: D.find_all(self.app(), role="push button", name="Card Decks"), 10)
        time.sleep(1.0)
        for _ in range(20):
            if self.focused_name() == "Card Decks":
                break
            D.key("Tab")
            time.sleep(0.25)
        else:
            raise D.StepFailed("Tab never reached the library's Card Decks button")
        D.key("space")
        time.sleep(1.0)
        tiles = []
        for _ in range(20):
            D.key("Tab")
            time.sleep(0.25)
            tiles.append(self.focused_name())
            if tiles[-1] == DECK:
                break
        else:
            raise D.StepFailed(f"Tab never reached the deck's tile: {tiles}")
        D.key("Return")
        D.wait_for("the deck open", lambda: [w for w in D.find_all(self.app(), role="frame")
                                             if DECK in D.name_of(w)], 10)
        time.sleep(1.0)
        D.key("alt+c")
        D.find(self.app(), "the Cards menu's Play item", timeout=5, role="menu item", name="Play")
        # Play alone begins with P: the press runs it.
        D.key("p")

        def answers_shown():
            return [b for b in D.find_all(self.app(), role="push button")
                    if D.name_of(b).startswith("Easy") and D.showing(b)]

        time.sleep(1.5)
        if answers_shown():
            raise D.StepFailed("the card's answers show before it is turned over")
        self.shot("06-question")
        D.key("space")
        D.wait_for("the card's answers after Space", answers_shown, 10)
        D.key("3")
        rows = D.wait_for("the answer 3 gave, in the store", lambda: self.query_store(
            "SELECT info FROM Activity WHERE action = 'SpacedRepetition' AND visited = 1 "
            "AND topicid = ?", (deck,)), 10)
        if '"ease":2' not in rows[-1][0].replace(" ", ""):
            raise D.StepFailed(f"3 answered {rows[-1][0]}, not Easy")
        done = D.wait_for("the message after the last card", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Done")
            if D.focused(b)], 10)
        self.shot("06-last-card")
        D.key("Return")
        D.wait_for("the message closed", lambda: not D.showing(done[0]), 5)
        time.sleep(0.5)
        self.view_menu_answers("the review's end")


if __name__ == "__main__":
    sys.exit(run(KeysJourney, STEPS))
