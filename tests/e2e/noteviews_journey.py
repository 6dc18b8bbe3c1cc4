# SPDX-License-Identifier: AGPL-3.0-or-later
"""The note views as a person uses them: the notes list of a card deck's notes browser, where
a click ticks a note and another click unticks it, a Shift-click ticks a range, the ticked
notes alone becoming cards; a
comment on a note's card with a word made bold by its key, stored as rich text, undone and
redone from the Edit menu; an outline row's title edited in place, its editor read by a screen
reader, and undone; a row recoloured from its note menu's palette, and a hashtag added from its
chooser, each undone; the hashtag chooser from a mind-map note's menu; a card's idea box,
whose map opens over the card; the excerpt settings of the note-taking bar, whose choice
outlives a new start; the hashtag chooser's Manage mode, whose renames, merge and delete reach
every note and are undone.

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
    (1, "ticks", "in a new deck's notes browser a click ticks a note beside those ticked, the "
                 "ticks stay on their notes while the list fills anew for a changed search, a "
                 "second click unticks a note, and Copy to Card Deck makes cards of the ticked "
                 "notes only"),
    (2, "range", "in a deck's notes browser a Shift-click ticks every note from the one "
                 "clicked before to the one clicked, and they all become cards"),
    (3, "bold", "on a note's card Ctrl+B makes the chosen word of a comment bold, and the "
                "comment is stored as rich text; Undo takes the comment away and Redo brings "
                "it back"),
    (4, "title-editor", "a click on the outline's chosen row opens its title's editor, which a "
                        "screen reader finds in the outline with the words typed; Return "
                        "stores the title and gives the keys back to the outline; Edit ▸ Undo "
                        "gives the old title back"),
    (5, "palette", "Color in an outline row's note menu opens the palette at the row, its "
                   "swatches named after their colours for a screen reader and the note's own "
                   "marked; a colour chosen there recolours the note in the store, and Edit ▸ "
                   "Undo takes it back"),
    (6, "hashtag", "Hashtag in an outline row's note menu opens the hashtag chooser pointing at "
                   "the row; its Add Hashtag offers the chooser's search as the name; a hashtag "
                   "added there is on the note in the store, and Edit ▸ Undo takes it off"),
    (7, "map-hashtag", "Hashtag in a mind-map note's menu opens the hashtag chooser, and Return "
                       "in its search field makes no note, nor does a Tab after it: the keys "
                       "stay in the chooser"),
    (8, "idea-box", "Idea box in the More menu of a note's card makes a draft note and "
                    "opens its map over the card, where a click reaches the map's Close"),
    (9, "side-list", "while reading, a double click on an empty place of the side notes column "
                     "makes a note on the page whose comment is typed there and stored, and the "
                     "column's List button shows the document's notes as an outline in it"),
    (10, "new-line", "New Line below the organised outline makes a note after the last row, "
                     "whose title typed in place is stored"),
    (11, "search-suggestions", "the notebook's search field lists the notebook's hashtags that "
                               "hold the words typed, in a list as tall as its rows; the one "
                               "chosen there with the pointer becomes the search, closes the "
                               "list and narrows the outline to the notes that hold it, and "
                               "emptying the field brings the other notes back; Down and "
                               "Return choose a suggestion by the keys alone"),
    (12, "excerpt-settings", "while notes are taken beside a PDF, the note-taking bar's "
                             "Excerpt settings opens the panel; a new place for excerpts "
                             "chosen in its list is shown when the panel opens again and "
                             "after Quit and a new start"),
    (13, "manage-hashtags", "in the hashtag chooser's Manage mode a hashtag renamed to one "
                            "already listed, typed at once over the old name, merges the two, "
                            "listed once, the keys back on its row; a rename ended with "
                            "Return rewrites the hashtag in every note that carries it and makes "
                            "no note; Edit ▸ Undo and Redo take the rename back and again; the "
                            "notebook's search for the new name narrows the outline to those "
                            "notes; Delete takes the hashtag off every note, and Undo puts it "
                            "back; after each Undo the chooser lists the hashtags the notes "
                            "carry; Tab goes round the chooser's controls to a row's Rename "
                            "and Delete, which Space presses, and indents no row behind it"),
    (14, "night-list", "with the notes search list open over the map after a new start, "
                       "View ▸ Night Colours darkens its rows at once, and Light Colours "
                       "lightens them again"),
    (15, "night-editor", "with a side note's editor and its hashtag chooser open beside the "
                         "document, View ▸ Night Colours darkens both at once, Sepia and Light "
                         "Colours lighten them again, their words legible in each"),
    (16, "search-escape", "Study ▸ Search Notes opens the notes search list over the map, "
                          "closing a side note's editor left beside the document, with the keys "
                          "in its search field; Escape there closes it, and Search Notes opens "
                          "it again"),
    (17, "popover-keys", "with a node of the map chosen and the notebook bar's More or Export "
                         "popover open over it, Return and the words typed next make no note "
                         "in the map behind it and rename none"),
]

# The palette's swatches in their order, as a screen reader names them.
SWATCHES = ["Light yellow", "Light green", "Light blue", "Pink", "Yellow", "Green", "Sky blue",
            "Red", "Orange", "Dark green", "Dark blue", "Dark red", "White", "Light grey", "Grey",
            "Lavender"]

DECK = "Ticked deck"
RANGE_DECK = "Range deck"
SAMPLE = "Corvanelle Notebook Sample"
# The sample's note beside the page the document opens at, as the side notes name it.
SIDE_NOTE = "What does rating an answer do?"
# The sample's first note, beside the document's first page.
FIRST_SIDE_NOTE = "Highlights become notes"
# The choices of the excerpt settings' "Insert new excerpt at" row, as the panel shows them.
INSERT_CHOICES = ("Document Contents", "Document Node", "Selected Node")


class NoteViews(Journey):
    def show_pane(self, button):
        D.press(D.find(self.app(), f"the sidebar's {button} button", role="push button",
                       name=button))

    def enabled(self, name):
        return next((b for b in D.find_all(self.app(), role="push button", name=name)
                     if D.showing(b) and b.getState().contains(D.pyatspi.STATE_SENSITIVE)),
                    None)

    def new_deck(self, title):
        """A new card deck from the library: its prompt, then the message that it has no
        cards; the notes browser opens behind it."""
        self.show_pane("Card Decks")
        D.press(D.find(self.app(), "the New Card Deck button", role="push button",
                       name="New Card Deck"))
        dialog = D.find(self.app(), "the new-deck prompt", role="dialog", name="New Card Deck")
        D.set_text(D.find(dialog, "the title field", role="text"), title)
        D.wait_for("the title typed", lambda: D.text_of(
            D.find(dialog, "the title field", role="text")) == title, 5)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        D.wait_for(f"the deck '{title}' in the store", lambda: self.query_store(
            "select 1 from Topic where title = ?", (title,)), 10)
        words = D.find(self.app(), "the words that the new deck has no cards", timeout=15,
                       role="label", contains="has no cards yet")
        box = words.parent
        while box is not None and D.role_name(box) not in ("alert", "dialog"):
            box = box.parent
        D.press(D.find(box or self.app(), "the message's OK button", role="push button",
                       name="OK"))
        D.absent(self.app(), "the message that the deck has no cards", role="label",
                 contains="has no cards yet")

    def found_row(self, name):
        """The row of the browser's notes list that shows the note `name`."""
        table = next((t for t in D.find_all(self.app(), name="Notes found") if D.showing(t)),
                     None)
        if table is None:
            return None
        return next((r for r in D.find_all(table, role="list item", name=name)
                     if D.showing(r) and D.extents(r)[3] > 10), None)

    def cards_of(self, title):
        """The first texts of the cards of the deck `title`, as a set."""
        return {t for (t,) in self.query_store(
            "select n.notes_text from BookNote n join Topic t on n.topicid = t.topicid "
            "where t.title = ?", (title,))}

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        self.new_deck(DECK)
        D.click_centre(D.find(self.app(), "the browser's search field", role="text",
                              name="Search study notes"))
        D.type_text("mind")
        notes = ("Mind map", "Outline", "How do I select notes by a tag?")
        # The list is whole once the last of the notes found shows.
        for name in notes:
            D.wait_for(f"'{name}' found", lambda: self.found_row(name), 15)
        # The list fills itself anew as the search settles: the clicks wait for it to stand
        # still (the same rows in the same places over a second).
        def places():
            rows = [self.found_row(name) for name in notes]
            return None if None in rows else [D.extents(r) for r in rows]
        def settled():
            first = places()
            time.sleep(1.0)
            return first is not None and first == places()
        D.wait_for("the list of notes found settled", settled, 20)
        copy = "Copy to Card Deck"

        def click(name):
            D.click_centre(D.wait_for(f"'{name}' in the list", lambda: self.found_row(name), 10))
            time.sleep(0.6)  # a second click sooner would be a double click
        # Each click adds its note to those ticked; the command waits for a ticked note, so the
        # first click enables it.
        click(notes[2])
        D.wait_for(f"{copy} enabled by the first tick", lambda: self.enabled(copy), 5)
        click(notes[0])
        # A shorter search finds the same notes and more: the list fills anew, and the ticks
        # stay on their notes, the one ticked first too (the cursor is on the other).
        field = D.find(self.app(), "the browser's search field", role="text",
                       name="Search study notes")
        D.click_centre(field)
        D.key("End")
        D.key("BackSpace")
        D.wait_for("the shorter search typed", lambda: D.text_of(field) == "min", 5)
        time.sleep(1.5)  # the search runs half a second after the last key
        D.wait_for("the list of notes found settled again", settled, 20)
        self.shot("01-refilled")
        # A second click on a ticked note unticks it.
        click(notes[2])
        click(notes[1])
        self.shot("01-ticked")
        D.click_centre(D.wait_for(f"{copy} enabled", lambda: self.enabled(copy), 5))
        D.wait_for(f"cards in '{DECK}'", lambda: self.cards_of(DECK), 10)
        D.absent(self.app(), "the notes browser", role="push button", name=copy, timeout=10)
        made = self.cards_of(DECK)
        if made != set(notes[:2]):
            raise D.StepFailed(f"ticking {notes[2]!r} and {notes[0]!r}, the list filled anew, "
                               f"then {notes[2]!r} again and {notes[1]!r}, made cards of "
                               f"{sorted(made)}")

    def open_sample(self):
        self.back_to_library()
        self.show_pane("Notebooks")
        pane = D.wait_for("the Notebooks pane shown", lambda: next(
            (p for p in D.find_all(self.app(), role="filler", name="Notebooks")
             if D.showing(p) and D.extents(p)[2] > 50), None), 10)
        D.click_centre(D.find(pane, "the sample notebook in the library", timeout=10,
                              role="filler", name=SAMPLE, description="Notebook"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")

    def row(self, title):
        return D.wait_for(f"the outline's row '{title}'", lambda: next(
            (r for r in D.find_all(self.app(), role="list item", name=title)
             if D.showing(r) and D.extents(r)[3] > 10), None), 10)

    def has_rich_comment(self, title, words):
        """Whether the note `title` holds a comment of `words` stored as rich text."""
        return bool(self.query_store(
            "select 1 from BookNote where notetitle = ? and notes_text like ? "
            "and instr(notes, cast('HtmlNote' as blob)) > 0", (title, f"%{words}%")))

    def step_2(self):
        self.back_to_library()
        self.new_deck(RANGE_DECK)
        D.click_centre(D.find(self.app(), "the browser's search field", role="text",
                              name="Search study notes"))
        D.type_text("mind")
        first, middle, last = "How do I select notes by a tag?", "Mind map", "Outline"
        for name in (first, middle, last):
            D.wait_for(f"'{name}' found", lambda: self.found_row(name), 15)
        def row(name):
            # Found again for each use: the list fills itself anew as the search settles.
            return D.wait_for(f"'{name}' in the list", lambda: self.found_row(name), 10)
        rows = [D.extents(row(n))[1] for n in (first, middle, last)]
        if rows != sorted(rows):
            raise D.StepFailed(f"the notes found are not listed in the order expected: {rows}")
        copy = "Copy to Card Deck"
        D.click_centre(row(first))
        D.wait_for(f"{copy} enabled by the first tick", lambda: self.enabled(copy), 5)
        time.sleep(0.6)  # a second click sooner would be a double click
        x, y, w, h = D.extents(row(last))
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("keydown", "shift")
        try:
            D.xdotool("click", "1")
        finally:
            D.xdotool("keyup", "shift")
        self.shot("02-range")
        D.click_centre(D.wait_for(f"{copy} enabled", lambda: self.enabled(copy), 5))
        D.absent(self.app(), "the notes browser", role="push button", name=copy, timeout=10)
        made = self.cards_of(RANGE_DECK)
        if made != {first, middle, last}:
            raise D.StepFailed(f"a click on {first!r} and a Shift-click on {last!r} made cards "
                               f"of {sorted(made)}")

    def step_3(self):
        self.open_sample()
        self.menu_item("View", "Outline")
        # The row's note menu opens the note's card.
        x, y, w, h = D.extents(self.row("Outline"))
        D.xdotool("mousemove", "--sync", str(x + w // 3), str(y + h // 2))
        D.xdotool("click", "3")
        menu = D.wait_for("the note menu of 'Outline'", lambda: next(
            (m for m in D.find_all(self.app(), role="filler", name="Note menu")
             if D.showing(m) and D.extents(m)[2] > 5), None), 5)
        D.press(D.find(menu, "the menu's Edit Note", role="push button", name="Edit Note"))
        cards = D.find(self.app(), "the note's card", timeout=10, role="filler", name="Cards")
        D.find(cards, "the card of the note", name="Outline")
        D.click_centre(D.find(cards, "the card's comment field", role="filler",
                              name="Add a comment"))
        field = D.wait_for("the comment being typed", lambda: next(
            (t for t in D.find_all(cards, role="text", name="Card text") if D.showing(t)),
            None), 10)
        words = "Plain and bold"
        D.type_text(words)
        D.wait_for("the words typed", lambda: D.text_of(field) == words, 10)
        D.key("ctrl+shift+Left")
        D.key("ctrl+b")
        self.shot("03-bold")
        D.key("ctrl+Return")
        D.wait_for("the comment in the store", lambda: self.query_store(
            "select 1 from BookNote where notetitle = 'Outline' and notes_text like ?",
            (f"%{words}%",)), 10)
        if not self.has_rich_comment("Outline", words):
            raise D.StepFailed("the comment with a word made bold by Ctrl+B is stored as "
                               "plain text")
        self.shot("03-saved")
        # The comment is one step of Edit ▸ Undo, and Redo brings it back as it was.
        self.menu_item("Edit", "Undo")
        D.wait_for("the comment undone in the store", lambda: not self.query_store(
            "select 1 from BookNote where notetitle = 'Outline' and notes_text like ?",
            (f"%{words}%",)), 10)
        D.absent(cards, "the comment on the card", name=words)
        self.menu_item("Edit", "Redo")
        D.wait_for("the rich comment redone", lambda: self.has_rich_comment("Outline", words),
                   10)
        D.find(cards, "the comment on the card again", name=words)

    def title_of(self, words):
        return self.query_store("select 1 from BookNote where notetitle = ?", (words,))

    def step_4(self):
        self.menu_item("View", "Outline")
        # On the title's words, left of the note's card that the last step left open beside
        # the rows.
        def click_title():
            x, y, w, h = D.extents(self.row("Mind map"))
            D.move_pointer(x + 100, y + h // 2)
            D.xdotool("click", "1")
        click_title()
        time.sleep(0.6)  # a second click sooner would be a double click
        # A click on the chosen row's title edits it in place.
        click_title()
        outline = D.wait_for("the outline shown", lambda: next(
            (o for o in D.find_all(self.app(), role="filler", name="Outline") if D.showing(o)),
            None), 10)
        field = D.find(outline, "the title's editor among the outline's parts", role="text",
                       name="Note text")
        D.wait_for("the editor holding the title", lambda: D.text_of(field) == "Mind map", 5)
        D.key("End")
        D.type_text(" branches")
        D.wait_for("the words typed heard in the editor",
                   lambda: D.text_of(field) == "Mind map branches", 10)
        self.shot("04-title-editor")
        D.key("Return")
        D.wait_for("the new title in the store", lambda: self.title_of("Mind map branches"), 10)
        D.absent(outline, "the title's editor after Return", role="text", name="Note text")
        # The keys are the outline's again, as after a click on a row.
        D.wait_for("the outline holding the keys after Return", lambda: D.focused(outline), 5)
        self.menu_item("Edit", "Undo")
        D.wait_for("the old title back in the store", lambda: self.title_of("Mind map"), 10)
        self.row("Mind map")

    def style_of(self, title):
        return self.query_store("select highlight_style from BookNote where notetitle = ?",
                                (title,))[0][0]

    def step_5(self):
        before = self.style_of("Outline")
        row = self.row("Outline")
        x, y, w, h = D.extents(row)
        D.move_pointer(x + w // 3, y + h // 2)
        D.xdotool("click", "3")
        menu = D.wait_for("the note menu of 'Outline'", lambda: next(
            (m for m in D.find_all(self.app(), role="filler", name="Note menu")
             if D.showing(m) and D.extents(m)[2] > 5), None), 5)
        D.press(D.find(menu, "the menu's Color", role="push button", name="Color"))
        palette = D.wait_for("the palette", lambda: next(
            (p for p in D.find_all(self.app(), name="Note colour")
             if D.showing(p) and D.extents(p)[2] > 100), None), 10)
        D.absent(self.app(), "the note menu under the palette", role="filler", name="Note menu")
        self.shot("05-palette")
        px, py, pw, ph = D.extents(palette)
        if py > y + h + 60 or py + ph < y - 60 or px > x + w or px + pw < x:
            raise D.StepFailed(f"the palette ({px},{py} {pw}x{ph}) opened away from the row "
                               f"({x},{y} {w}x{h})")
        # Every swatch is a button a screen reader names after its colour, the note's own
        # colour marked as chosen.
        swatches = {}
        for name in SWATCHES:
            swatches[name] = D.find(palette, f"the swatch '{name}'", name=name)
        current = int(before[-1], 16) if before and before[-1] in "0123456789abcdef" else -1
        if current >= 0 and not swatches[SWATCHES[current]].getState().contains(
                D.pyatspi.STATE_CHECKED):
            raise D.StepFailed(f"the note's colour '{SWATCHES[current]}' is not marked chosen")
        choice = "Light green" if current != 1 else "Sky blue"
        D.press(swatches[choice])
        D.wait_for(f"the note {choice.lower()} in the store", lambda: self.style_of(
            "Outline")[-1:] == format(SWATCHES.index(choice), "x"), 10)
        D.key("Escape")
        D.absent(self.app(), "the palette after Escape", name="Note colour")
        self.menu_item("Edit", "Undo")
        D.wait_for("the colour undone in the store",
                   lambda: self.style_of("Outline") == before, 10)

    def comments_text(self, title):
        return self.query_store("select notes_text from BookNote where notetitle = ?",
                                (title,))[0][0] or ""

    def live_notes(self):
        return self.query_store(
            "select count(*) from BookNote where noteid not like 'DELETED_%'")[0][0]

    def notebook_search_field(self):
        """The notebook's search field shown beside the outline."""
        field = next((t for t in D.find_all(self.app(), role="text", name="Search notebook")
                      if D.showing(t)), None)
        if not field:
            raise D.StepFailed("no 'Search notebook' field shows beside the outline")
        return field

    def open_hashtag_chooser(self, title):
        """Opens the Hashtag chooser from the note menu of the outline row `title`, by a right
        click on the row; answers the row's extents and the chooser's frame (with its arrow,
        the parent of the panel holding its search field)."""
        def shown_menu():
            return next((m for m in D.find_all(self.app(), role="filler", name="Note menu")
                         if D.showing(m) and D.extents(m)[2] > 5), None)
        # A row just made may still be settling under a busy machine (its title stored, the
        # outline laid out again): a click that found no menu is made once more on the row
        # where it now stands.
        for attempt in (1, 2):
            x, y, w, h = D.extents(self.row(title))
            D.move_pointer(x + w // 3, y + h // 2)
            D.xdotool("click", "3")
            try:
                menu = D.wait_for(f"the note menu of '{title}'", shown_menu, 5)
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
                D.key("Escape")
                time.sleep(1.0)
        D.press(D.find(menu, "the menu's Hashtag", role="push button", name="Hashtag"))
        field = D.find(self.app(), "the hashtag chooser's search field", timeout=10,
                       role="text", name="Search hashtags")
        return (x, y, w, h), field.parent.parent

    def add_hashtag(self, chooser, title, tag, search=None):
        """Makes the hashtag `tag` with the chooser's Add Hashtag, finds it on the note
        `title` in the store, and closes the chooser with Escape. With `search`, that is typed
        in the chooser's search first, and the new hashtag's field offers it."""
        if search:
            field = D.find(chooser, "the chooser's search field", role="text",
                           name="Search hashtags")
            D.click_centre(field)
            D.key("ctrl+a")
            D.type_text(search)
            D.wait_for("the search typed", lambda: D.text_of(field) == search, 5)
        D.press(D.find(chooser, "the chooser's Add Hashtag", role="push button",
                       name="Add Hashtag"))
        name = D.find(self.app(), "the new hashtag's name field", timeout=10, role="text",
                      name="New Hashtag")
        offered = D.text_of(name)
        if search and offered != search:
            raise D.StepFailed(f"the new hashtag's field offers {offered!r}, not the search "
                               f"{search!r}")
        # What is offered is selected: typing the name replaces it.
        D.type_text(tag)
        D.key("Return")
        D.wait_for("the hashtag on the note in the store",
                   lambda: f"#{tag}" in self.comments_text(title), 10)
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")

    def step_6(self):
        title, tag = "What does rating an answer do?", "rating"
        (x, y, w, h), chooser = self.open_hashtag_chooser(title)
        self.shot("06-hashtag-chooser")
        cx, cy, cw, ch = D.extents(chooser)
        if abs(cy - (y + h)) > 4 and abs(cy + ch - y) > 4:
            raise D.StepFailed(f"the hashtag chooser ({cx},{cy} {cw}x{ch}) does not point at "
                               f"the row ({x},{y} {w}x{h})")
        self.add_hashtag(chooser, title, tag, search="rat")
        self.menu_item("Edit", "Undo")
        D.wait_for("the hashtag taken off by Undo",
                   lambda: f"#{tag}" not in self.comments_text(title), 10)

    def step_7(self):
        self.menu_item("View", "Mind Map")
        mind_map = D.wait_for("the mind map shown", lambda: next(
            (m for m in D.find_all(self.app(), role="filler", name="Mind map")
             if D.showing(m) and D.extents(m)[2] > 100), None), 10)
        # The map scrolls to the chosen note once shown: its node, where it came to rest below
        # the notebook bar, left of the note's card the last steps left open.
        title = "What does rating an answer do?"
        mx, my, mw, mh = D.extents(mind_map)
        last = {}

        def resting():
            node = next((n for n in D.find_all(mind_map, role="list item", name=title)
                         if D.showing(n) and D.extents(n)[3] > 10), None)
            if node is None:
                return None
            box = D.extents(node)
            still = box == last.get("before")
            last["before"] = box
            inside = my + 120 < box[1] and box[1] + box[3] < my + mh - 150 and box[0] >= mx
            return box if still and inside else None
        x, y, w, h = D.wait_for(f"the map's note '{title}' at rest in view", resting, 10,
                                interval=0.3)
        D.move_pointer(x + min(w // 4, 40), y + h // 2)
        D.xdotool("click", "3")
        hashtag = D.wait_for("the note menu's Hashtag", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Hashtag")
             if D.showing(b)), None), 5)
        D.press(hashtag)
        field = D.find(self.app(), "the hashtag chooser", timeout=10, role="text",
                       name="Search hashtags")
        self.shot("07-map-hashtag")
        # Return in the chooser's search ends the search: it is no key of the map behind it,
        # which would make a new note.
        notes = self.live_notes()
        D.click_centre(field)
        time.sleep(0.4)
        D.type_text("rat")
        D.key("Return")
        time.sleep(1.5)
        if self.live_notes() != notes:
            raise D.StepFailed(f"Return in the chooser's search made notes: {notes} became "
                               f"{self.live_notes()}")
        # The keys are still the chooser's: the map's Tab, which makes a note, does not get it.
        D.key("Tab")
        time.sleep(1.5)
        if self.live_notes() != notes:
            raise D.StepFailed(f"Tab after Return in the chooser's search made notes: {notes} "
                               f"became {self.live_notes()}")
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")

    def side_note_of(self, words, timeout):
        """The extents of the side note that begins with `words`, once it shows."""
        def find():
            for side in D.find_all(self.app(), role="filler", name="Side notes"):
                for n in D.walk(side):
                    if (D.role_name(n) == "push button" and D.extents(n)[3] > 0
                            and D.normalised(D.name_of(n)).startswith(D.normalised(words))):
                        return D.extents(n)
            return None
        try:
            return D.wait_for("a side note", find, timeout)
        except D.StepFailed:
            return None

    def notes_count(self):
        return self.query_store("select count(*) from BookNote")[0][0]

    def step_8(self):
        # The hashtag chooser the last step left open goes first.
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser", role="text", name="Search hashtags")
        # Beside the document the card opens in the side notes, whose note the board must know
        # for the map to stand over it; the outline alone has a card of its own.
        self.menu_item("View", "Document")
        # The handle shows once the document stands; the column may already be open beside it.
        handle = D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                        name="Side notes")
        if not any(D.showing(c) and D.extents(c)[2] > 0 for c in
                   D.find_all(self.app(), role="filler", name="Side notes")):
            D.press(handle)
        box = self.side_note_of(SIDE_NOTE, 10)
        if box is None:
            raise D.StepFailed(f"'{SIDE_NOTE}' is not in the side notes")
        x, y, w, h = box
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        D.find(editor, "the card of the note", name=SIDE_NOTE)
        before = self.notes_count()
        D.press(D.find(editor, "the card's More button", role="push button", name="More"))
        D.click_centre(D.wait_for("Idea box in the card's More menu", lambda: next(
            (i for i in D.find_all(self.app(), role="menu item", name="Idea box")
             if D.showing(i)), None), 10))
        D.wait_for("the draft note in the store", lambda: self.notes_count() == before + 1, 10)
        view = D.wait_for("the draft's map", lambda: next(
            (v for v in D.find_all(self.app(), role="filler", name="Mind map view")
             if D.showing(v) and D.extents(v)[2] > 100), None), 10)
        close = D.find(view.parent, "the draft map's Close", role="push button", name="Close")
        self.shot("08-idea-box")
        # A pointer click reaches the map's Close only when the map stands over the card.
        D.click_centre(close)
        D.wait_for("the draft's map closed by its Close", lambda: not D.showing(view), 10)
        D.find(self.app(), "the card still open", role="filler", name="Note editor")

    def step_9(self):
        # The card the last step left open goes first.
        editor = next((e for e in D.find_all(self.app(), role="filler", name="Note editor")
                       if D.showing(e)), None)
        if editor is not None:
            D.press(D.find(editor, "the editor's Close button", role="push button",
                           name="Close"))
            D.absent(self.app(), "the note editor closed", role="filler", name="Note editor")
        # The notebook beside the document again, where the board's Library button is.
        self.menu_item("View", "Document and Notebook")
        self.open_sample()
        self.menu_item("Study", "Read the Document")
        handle = D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                        name="Side notes")
        column = lambda: next((c for c in D.find_all(self.app(), role="filler", name="Side notes")
                               if D.showing(c) and D.extents(c)[2] > 50), None)
        if column() is None:
            D.press(handle)
        pane = D.wait_for("the side notes column", column, 10)
        cx, cy, cw, ch = D.extents(pane)
        # Below the cards the column is empty: a double click there makes a page note.
        notes = lambda: {r[0] for r in self.query_store(
            "select n.noteid from BookNote n join Topic t on t.topicid = n.topicid "
            "where t.title = ?", (SAMPLE,))}
        before = notes()
        D.xdotool("mousemove", "--sync", str(cx + cw // 2), str(cy + ch * 3 // 4))
        D.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        made = D.wait_for("a new note in the store", lambda: notes() - before or None, 10)
        field = D.wait_for("the comment field of the new note taking the typing", lambda: [
            n for n in D.walk(self.app()) if n.getState().contains(D.pyatspi.STATE_EDITABLE)
            and n.getState().contains(D.pyatspi.STATE_FOCUSED) and D.showing(n)], 10)
        # The card taking the comment goes to the column's top: 10 points down while the tool
        # bar stays shown (it does unless hidden), not 50 as under a hidden bar.
        controls = ("Done", "Record a voice comment", "SetTitleHighlight", "List")
        cards = [D.extents(b) for b in D.find_all(pane, role="push button")
                 if D.showing(b) and D.extents(b)[3] > 10 and D.name_of(b) not in controls
                 and not D.name_of(b).startswith(("Side note number", "Note number"))]
        if not cards or not min(c[1] for c in cards) - cy < 30:
            raise D.StepFailed(f"the card taking the comment stands at {cards}, the column's "
                               f"top at y {cy}")
        comment = "Said beside the page"
        D.set_text(field[0], comment)
        self.shot("09-page-note")
        D.press(D.wait_for("the side notes' Done button", lambda: next(
            (b for b in D.find_all(pane, role="push button", name="Done") if D.showing(b)),
            None), 5))
        D.wait_for("the comment on the new note in the store", lambda: self.query_store(
            "select 1 from BookNote where noteid = ? and notes_text like ?",
            (next(iter(made)), f"%{comment}%")), 15)
        button = D.wait_for("the column's List button", lambda: next(
            (b for b in D.find_all(pane, role="push button", name="List") if D.showing(b)),
            None), 10)
        D.click_centre(button)
        # The sample's notes as rows of an outline inside the column.
        def listed():
            rows = [r for r in D.find_all(self.app(), role="list item", name="Outline")
                    if D.showing(r) and D.extents(r)[3] > 10]
            return next((r for r in rows if cx - 5 <= D.extents(r)[0] < cx + cw), None)
        D.wait_for("the note 'Outline' listed in the column", listed, 10)
        self.shot("09-side-list")

    def step_10(self):
        self.open_sample()
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Outline")
        title = "Made below the last row"
        D.click_centre(D.wait_for("the outline's New Line", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="New Line")
             if D.showing(b)), None), 10))
        editor = D.wait_for("the new note's title editor", lambda: next(
            (t for t in D.find_all(self.app(), role="text") if D.showing(t) and D.focused(t)),
            None), 10)
        D.type_text(title)
        D.wait_for("the title typed", lambda: D.text_of(editor) == title, 5)
        D.key("Return")
        D.wait_for("the new note in the store", lambda: self.query_store(
            "select 1 from BookNote n join Topic t on t.topicid = n.topicid "
            "where t.title = ? and n.notetitle = ?", (SAMPLE, title)), 10)
        # The row stands below every other row of the outline.
        rows = [(D.extents(r)[1], D.name_of(r)) for r in D.find_all(self.app(), role="list item")
                if D.showing(r) and D.extents(r)[3] > 10]
        if not rows or max(rows)[1] != title:
            raise D.StepFailed(f"the outline's rows from the top: {[n for _, n in sorted(rows)]}")
        self.shot("10-new-line")
        self.new_line = title

    def step_11(self):
        title = getattr(self, "new_line", None)
        if not title:
            raise D.StepSkipped("no note was made below the outline (step 10)")
        tag = "suggested"
        _, chooser = self.open_hashtag_chooser(title)
        self.add_hashtag(chooser, title, tag)
        other = SIDE_NOTE
        self.row(other)  # in the outline before the search
        field = self.notebook_search_field()
        D.click_centre(field)
        D.key("ctrl+a")
        D.type_text("sugg")

        def suggestion():
            return next((r for r in D.find_all(self.app(), role="menu item")
                         if D.showing(r) and tag in D.name_of(r)), None)
        try:
            row = D.wait_for(f"the hashtag '#{tag}' among the suggestions", suggestion, 10)
        except D.StepFailed:
            self.shot("11-no-suggestion")
            raise D.StepFailed("typing 'sugg' in the notebook's search field suggests no "
                               f"'#{tag}'") from None
        self.shot("11-suggestions")
        # The list opened on every hashtag as the field took the keys; narrowed by the typing,
        # it is as tall as the rows it keeps, not as it first opened.
        rows = [r for r in D.find_all(self.app(), role="menu item") if D.showing(r)]
        lists = [m for m in D.find_all(self.app(), name="Suggestions") if D.showing(m)]
        if lists and rows:
            height, row_height = D.extents(lists[0])[3], max(D.extents(r)[3] for r in rows)
            if height > row_height * (len(rows) + 1):
                raise D.StepFailed(f"the suggestions list is {height} px tall for {len(rows)} "
                                   f"row(s) of {row_height} px")
        D.click_centre(row)
        try:
            D.wait_for("the hashtag put into the search field",
                       lambda: D.text_of(field).strip() == f"#{tag}", 5)
        except D.StepFailed:
            raise D.StepFailed(f"choosing the suggestion left {D.text_of(field)!r} in the "
                               "search field") from None
        D.wait_for("the suggestions closed", lambda: suggestion() is None, 5)
        time.sleep(0.5)
        if suggestion() is not None:
            raise D.StepFailed("the suggestions opened again after the choice")
        self.shot("11-searched")
        # The search narrows the outline to the note with the hashtag.
        self.row(title)

        def other_row():
            return next((r for r in D.find_all(self.app(), role="list item", name=other)
                         if D.showing(r) and D.extents(r)[3] > 10), None)
        try:
            D.wait_for(f"the outline without '{other}'", lambda: other_row() is None, 10)
        except D.StepFailed:
            self.shot("11-not-narrowed")
            raise D.StepFailed(f"searching '#{tag}' left '{other}' in the outline") from None
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.wait_for(f"'{other}' back in the outline once the search is emptied", other_row, 10)
        # By the keys alone: Down comes to the list's row, Return takes it.
        D.type_text("sugg")
        D.wait_for(f"the hashtag '#{tag}' suggested again", suggestion, 10)
        D.key("Down")
        time.sleep(0.3)
        D.key("Return")
        try:
            D.wait_for("the hashtag the arrow came to put into the search field",
                       lambda: D.text_of(field).strip() == f"#{tag}", 5)
        except D.StepFailed:
            self.shot("11-keys-not-chosen")
            raise D.StepFailed(f"Down and Return in the suggestions left {D.text_of(field)!r} "
                               "in the search field") from None
        D.wait_for("the suggestions closed after Return", lambda: suggestion() is None, 5)
        D.wait_for(f"the outline without '{other}' again", lambda: other_row() is None, 10)
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.wait_for(f"'{other}' back once the search is emptied again", other_row, 10)
        D.key("Escape")

    def excerpt_settings(self, what, open_sample=True):
        """Opens the excerpt settings from the note-taking bar of the sample's document and
        answers the panel's 'Insert new excerpt at' row."""
        if open_sample:
            self.menu_item("View", "Document and Notebook")
            self.open_sample()
            self.menu_item("Study", "Read the Document")

        def shown(name):
            return next((b for b in D.find_all(self.app(), role="push button", name=name)
                         if D.showing(b)), None)
        # Take notes switches between reading and taking notes: pressed while notes are
        # already taken (as a new start brings them back) it goes back to reading.
        D.wait_for(f"the board's Take notes button {what}", lambda: shown("Take notes"), 15)
        if shown("Excerpt settings") is None:
            D.click_centre(shown("Take notes"))
        # With a PDF the bar's own excerpt settings button stands among the page tools.
        button = D.wait_for(f"the note-taking bar's Excerpt settings button {what}",
                            lambda: shown("Excerpt settings"), 10)
        D.click_centre(button)
        return D.wait_for(f"the panel's 'Insert new excerpt at' row {what}", lambda: next(
            (r for r in D.find_all(self.app(), role="menu item", name="Insert new excerpt at")
             if D.showing(r)), None), 10)

    def insert_choice(self, row):
        """The choice the insert row shows beside its title."""
        texts = [D.text_of(t) or D.name_of(t) for t in D.find_all(row, role="label")
                 if D.showing(t)]
        return next((t for t in texts if t in INSERT_CHOICES), None)

    def close_panel(self):
        D.key("Escape")
        D.absent(self.app(), "the excerpt settings closed", role="menu item",
                 name="Insert new excerpt at", timeout=5)

    def step_12(self):
        row = self.excerpt_settings("while taking notes")
        before = self.insert_choice(row)
        self.shot("12-excerpt-settings")
        if before is None:
            raise D.StepFailed("the insert row shows none of its choices")
        want = "Selected Node" if before != "Selected Node" else "Document Node"
        D.click_centre(row)
        choice = D.wait_for(f"the choice '{want}' in the pushed list", lambda: next(
            (r for r in D.find_all(self.app(), role="menu item", name=want) if D.showing(r)),
            None), 10)
        self.shot("12-insert-choices")
        D.click_centre(choice)
        time.sleep(0.5)
        self.close_panel()
        row = self.excerpt_settings("again", open_sample=False)
        D.wait_for(f"the insert row showing '{want}' when opened again",
                   lambda: self.insert_choice(row) == want or None, 5)
        self.close_panel()
        self.quit_from_menu()
        self.start()
        # A new start brings the board back over the document where notes were taken.
        D.find(self.main_window(timeout=20), "the study board after the new start", timeout=20,
               role="filler", name="Study board")
        row = self.excerpt_settings("after a new start", open_sample=False)
        try:
            D.wait_for(f"the insert row showing '{want}' after a new start",
                       lambda: self.insert_choice(row) == want or None, 5)
        except D.StepFailed:
            self.shot("12-insert-lost")
            raise D.StepFailed(f"after a new start the insert row shows "
                               f"{self.insert_choice(row)!r}, not {want!r}") from None
        self.shot("12-insert-kept")
        self.close_panel()

    def manage_mode(self, title):
        """Opens the hashtag chooser of the outline row `title` and its Manage mode."""
        _, chooser = self.open_hashtag_chooser(title)
        D.press(D.find(chooser, "the chooser's Manage button", role="push button", name="Manage"))
        D.find(chooser, "the chooser's Done button", timeout=5, role="push button", name="Done")
        return chooser

    def manage_rows(self, tag):
        return [b for b in D.find_all(self.app(), role="push button", name=f"Rename {tag}")
                if D.showing(b)]

    def rename_in_chooser(self, tag, new):
        """Renames `tag` with its row's Rename button; the new name is typed and Return ends
        the rename."""
        D.click_centre(D.wait_for(f"the row's Rename {tag}", lambda: next(
            iter(self.manage_rows(tag)), None), 5))
        field = D.wait_for("the rename field", lambda: next(
            (t for t in D.find_all(self.app(), role="text", name=f"Rename {tag}")
             if D.showing(t) and D.focused(t)), None), 5)
        D.key("ctrl+a")
        D.type_text(new)
        D.wait_for("the new name typed", lambda: D.text_of(field) == new, 5)
        D.key("Return")

    def focused_button(self):
        """The push button that has the keys, if one has."""
        return next((b for b in D.find_all(self.app(), role="push button")
                     if D.showing(b) and D.focused(b)), None)

    def tab_to(self, name, most=12):
        """Presses Tab until the chooser's button `name` has the keys, as a keyboard user
        does; fails when the keys leave the chooser or never reach it."""
        seen = []
        for _ in range(most):
            D.key("Tab")
            time.sleep(0.25)
            button = self.focused_button()
            seen.append(D.name_of(button) if button else None)
            if button and D.name_of(button) == name:
                return button
        self.shot("13-tab-lost")
        raise D.StepFailed(f"Tab in the chooser never reached {name!r}: the keys went to {seen}")

    def outline_rows(self):
        """The notebook's notes as the outline orders them: what an indent would change."""
        return self.query_store(
            "select * from BookNote where noteid not like 'DELETED_%' order by noteid")

    def chooser_rows(self):
        """The hashtags the chooser lists (its Manage mode's rows, by their Rename buttons)."""
        return {D.name_of(b)[len("Rename "):] for b in D.find_all(self.app(), role="push button")
                if D.showing(b) and D.name_of(b).startswith("Rename #")}

    def tagged(self, tag):
        """The titles of the live notes whose comments carry `tag` as a whole word."""
        return {t for (t, text) in self.query_store(
            "select notetitle, notes_text from BookNote where noteid not like 'DELETED_%' "
            "and notes_text like ?", (f"%{tag}%",))
            if re.search(re.escape(tag) + r"(?![\w:])", text or "")}

    def step_13(self):
        self.open_sample()
        self.menu_item("View", "Outline")
        first = self.tagged("#mindmap")
        if len(first) < 2:
            raise D.StepFailed(f"the sample's notes carrying #mindmap: {sorted(first)}")
        other = "Side notes"
        _, chooser = self.open_hashtag_chooser(other)
        self.add_hashtag(chooser, other, "draft")
        notes = self.live_notes()
        # Renamed to a hashtag already listed, the two are one. By the keys alone: Tab goes
        # round the chooser's own controls, from its Done to a row's Rename, and indents no row
        # of the outline behind it; Space presses the Rename that has the keys.
        chooser = self.manage_mode(other)
        D.click_centre(D.find(chooser, "the chooser's Done button", role="push button",
                              name="Done"))
        D.find(chooser, "the chooser's Manage button again", timeout=5, role="push button",
               name="Manage")
        D.click_centre(D.find(chooser, "the chooser's Manage button", role="push button",
                              name="Manage"))
        done = D.find(chooser, "the chooser's Done button", timeout=5, role="push button",
                      name="Done")
        D.wait_for("the keys on Done", lambda: D.focused(done) or None, 5)
        rows = self.outline_rows()
        self.tab_to("Rename #draft")
        if self.outline_rows() != rows:
            raise D.StepFailed("Tab in the hashtag chooser changed the outline behind it")
        self.tab_to("Done")
        self.tab_to("Rename #draft")
        D.key("space")
        # Typed at once: the field holds the keys as it opens, the old name chosen.
        D.type_text("mindmap")
        field = D.wait_for("the rename field with the keys", lambda: next(
            (t for t in D.find_all(self.app(), role="text", name="Rename #draft")
             if D.showing(t) and D.focused(t)), None), 5)
        try:
            D.wait_for("the new name typed", lambda: D.text_of(field) == "mindmap", 5)
        except D.StepFailed:
            self.shot("13-typed-at-once")
            raise D.StepFailed(f"typed at once, the rename field reads {D.text_of(field)!r}, "
                               "not 'mindmap'") from None
        D.key("Return")
        # The keys go back to the row, under its new name, not on past the chooser.
        try:
            D.wait_for("the keys on the row's Rename #mindmap", lambda: (
                (b := self.focused_button()) and D.name_of(b) == "Rename #mindmap") or None, 5)
        except D.StepFailed:
            b = self.focused_button()
            raise D.StepFailed("after the rename the keys are on "
                               f"{D.name_of(b) if b else 'no button'}") from None
        merged = first | {other}
        D.wait_for("#draft become #mindmap in the store",
                   lambda: self.tagged("#mindmap") == merged and not self.tagged("#draft"), 10)
        D.wait_for("one #mindmap row", lambda: len(self.manage_rows("#mindmap")) == 1 or None, 5)
        time.sleep(0.5)
        if len(self.manage_rows("#mindmap")) != 1 or self.manage_rows("#draft"):
            self.shot("13-merged-rows")
            raise D.StepFailed("after the merge the chooser lists "
                               f"{len(self.manage_rows('#mindmap'))} #mindmap rows")
        self.shot("13-merged")
        self.rename_in_chooser("#mindmap", "maps")
        D.wait_for("#mindmap become #maps in every note",
                   lambda: self.tagged("#maps") == merged and not self.tagged("#mindmap"), 10)
        D.wait_for("the renamed row", lambda: self.manage_rows("#maps") or None, 5)
        if self.live_notes() != notes:
            raise D.StepFailed(f"the renames left {self.live_notes()} live notes, not {notes}: "
                               "Return made a note")
        self.shot("13-renamed")
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")
        self.menu_item("Edit", "Undo")
        D.wait_for("#maps back to #mindmap by Undo",
                   lambda: self.tagged("#mindmap") == merged and not self.tagged("#maps"), 10)
        # The chooser lists what the notes carry again, not what they carried before Undo.
        self.manage_mode(other)
        try:
            D.wait_for("the chooser listing #mindmap after Undo", lambda: (
                "#mindmap" in self.chooser_rows() and "#maps" not in self.chooser_rows()) or None,
                5)
        except D.StepFailed:
            self.shot("13-undo-rows")
            raise D.StepFailed(f"after Undo of the rename the chooser lists "
                               f"{sorted(self.chooser_rows())}") from None
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")
        self.menu_item("Edit", "Redo")
        D.wait_for("#maps again by Redo", lambda: self.tagged("#maps") == merged, 10)

        field = self.notebook_search_field()
        D.click_centre(field)
        D.key("ctrl+a")
        D.type_text("#maps")
        D.wait_for("the search typed", lambda: D.text_of(field) == "#maps", 5)

        def shown_rows():
            return {D.name_of(r) for r in D.find_all(self.app(), role="list item")
                    if D.showing(r) and D.extents(r)[3] > 10}
        untagged = "What does rating an answer do?"
        try:
            D.wait_for("the outline narrowed to the renamed hashtag's notes", lambda: (
                merged <= shown_rows() and untagged not in shown_rows()) or None, 10)
        except D.StepFailed:
            self.shot("13-not-narrowed")
            raise D.StepFailed(f"searching '#maps' shows {sorted(shown_rows())}") from None
        self.shot("13-searched")
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.wait_for(f"'{untagged}' back once the search is emptied",
                   lambda: untagged in shown_rows() or None, 10)
        D.key("Escape")

        self.manage_mode("Outline")
        D.wait_for("the chooser listing #maps after Redo",
                   lambda: "#maps" in self.chooser_rows() or None, 5)
        # Delete by the keys too: Tab to the row's Delete, Space presses it.
        self.tab_to("Delete #maps")
        D.key("space")
        D.wait_for("#maps off every note", lambda: not self.tagged("#maps") or None, 10)
        D.wait_for("the deleted row gone", lambda: not self.manage_rows("#maps") or None, 5)
        # The notes stay, with the rest of their text.
        if self.live_notes() != notes:
            raise D.StepFailed(f"after Delete {self.live_notes()} live notes, not {notes}")
        self.shot("13-deleted")
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")
        self.menu_item("Edit", "Undo")
        D.wait_for("#maps back on the notes by Undo",
                   lambda: self.tagged("#maps") == merged or None, 10)
        self.manage_mode("Outline")
        try:
            D.wait_for("the chooser listing #maps after Undo of the delete",
                       lambda: "#maps" in self.chooser_rows() or None, 5)
        except D.StepFailed:
            self.shot("13-undo-delete-rows")
            raise D.StepFailed(f"after Undo of the delete the chooser lists "
                               f"{sorted(self.chooser_rows())}") from None
        self.shot("13-undone-delete")
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")

    def step_14(self):
        self.open_sample()
        self.menu_item("View", "Mind Map")
        if not any(D.showing(f) for f in D.find_all(self.app(), role="filler", name="Notes search")):
            D.click_centre(D.find(self.app(), "the notebook bar's Outline button", timeout=10,
                                  role="push button", name="Outline"))
        D.find(self.app(), "the notes search list", timeout=10, role="filler", name="Notes search")
        # Brought back open by the next start, the list kept the colours it was first shown in.
        self.quit_from_menu()
        self.start()
        D.wait_for("the notes search list open again after a start", lambda: next(
            (f for f in D.find_all(self.app(), role="filler", name="Notes search")
             if D.showing(f)), None), 30)

        def shade():
            """The lightness of the row's most common colour, away from its words."""
            x, y, w, h = D.extents(self.row("Highlights become notes"))
            colour = D.most_common_colour(self.shot("14-list"), (x + w // 2, y + 2, w // 3, h - 4))
            return sum(int(colour[i:i + 2], 16) for i in (0, 2, 4)) / 3

        light = shade()
        if light < 160:
            raise D.StepFailed(f"the row is dark ({light:.0f}) in the light colours")
        self.menu_item("View", "Night Colours")
        D.wait_for("the open list's rows darkened", lambda: shade() < 110 or None, 10)
        self.menu_item("View", "Light Colours")
        D.wait_for("the rows light again", lambda: shade() > 160 or None, 10)

    def step_15(self):
        if not D.find_all(self.app(), role="filler", name="Study board"):
            self.open_sample()
        self.menu_item("View", "Document")
        handle = D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                        name="Side notes")
        if not any(D.showing(c) and D.extents(c)[2] > 0 for c in
                   D.find_all(self.app(), role="filler", name="Side notes")):
            D.press(handle)
        # The document stands at its first page or at the page an earlier step left it on.
        note = next((n for n in (FIRST_SIDE_NOTE, SIDE_NOTE) if self.side_note_of(n, 5)), None)
        if note is None:
            raise D.StepFailed(f"neither '{FIRST_SIDE_NOTE}' nor '{SIDE_NOTE}' is in the side "
                               "notes")
        x, y, w, h = self.side_note_of(note, 5)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        title = D.find(editor, "the card's title row", timeout=10, role="filler", name=note)
        D.press(D.find(editor, "the card's Hashtags button", role="push button",
                       name="Hashtags"))
        field = D.find(self.app(), "the hashtag chooser's search field", timeout=10,
                       role="text", name="Search hashtags")
        chooser = field.parent

        def looks(name):
            """The lightness of the card's and the chooser's backgrounds, and how legible the
            card's title is on its own."""
            png = self.shot(f"15-{name}")
            card, words = D.strongest_contrast(png, tuple(D.extents(title)))
            cx, cy, cw, _ = D.extents(chooser)
            back = D.most_common_colour(png, (cx, cy, cw, 40))
            shade = lambda c: sum(int(c[i:i + 2], 16) for i in (0, 2, 4)) / 3
            return shade(card), shade(back), words

        # Each theme's card and chooser, dark only at night.
        for colours, dark in (("Night Colours", True), ("Sepia Colours", False),
                              ("Light Colours", False), ("Night Colours", True),
                              ("Light Colours", False)):
            self.menu_item("View", colours)
            name = colours.split()[0].lower()
            try:
                D.wait_for(f"the editor and chooser in the {name} colours", lambda: (
                    lambda card, back, words: (card < 110) == dark and (back < 110) == dark
                    and words >= 4.5)(*looks(name)) or None, 10)
            except D.StepFailed:
                card, back, words = looks(f"{name}-failed")
                raise D.StepFailed(f"in the {name} colours the card's background is "
                                   f"{card:.0f} light, the chooser's {back:.0f}, the title "
                                   f"drawn at a contrast of {words:.2f}") from None
        D.key("Escape")
        D.absent(self.app(), "the hashtag chooser after Escape", role="text",
                 name="Search hashtags")

    def step_16(self):
        if not D.find_all(self.app(), role="filler", name="Study board"):
            self.open_sample()
        self.menu_item("View", "Mind Map")

        def shown():
            return next((f for f in D.find_all(self.app(), role="filler", name="Notes search")
                         if D.showing(f) and D.extents(f)[2] > 0), None)

        for _ in range(2):
            if not shown():
                self.menu_item("Study", "Search Notes")
            D.wait_for("the notes search list over the map", shown, 10)
            # The side note's editor that the last step left open beside the document closed
            # as the notebook came beside it, where it would have floated over the notebook.
            D.wait_for("no note editor left over the notebook", lambda: None if any(
                D.showing(e) for e in D.find_all(self.app(), role="filler", name="Note editor"))
                else True, 10)
            # Search Notes gives the keys to the list's search field: Escape is pressed there.
            D.wait_for("the keys in the notes search field", lambda: next(
                (f for f in D.find_all(shown(), role="text", name="Search notes")
                 if D.focused(f)), None), 10)
            D.key("Escape")
            D.wait_for("the notes search list closed by Escape",
                       lambda: None if shown() else True, 10)
        self.shot("16-search-escape")

    def step_17(self):
        if not self.running():
            self.start()
            self.wait_for_library(timeout=15)
        if not D.find_all(self.app(), role="filler", name="Study board"):
            self.open_sample()
        self.menu_item("View", "Mind Map")
        for button in ("More", "Export"):
            node = D.wait_for("the map's node 'Side notes'", lambda: next(
                (n for n in D.find_all(self.app(), role="list item", name="Side notes")
                 if D.showing(n) and D.extents(n)[3] > 10), None), 10)
            D.click_centre(node)
            time.sleep(0.5)
            D.click_centre(D.find(self.app(), f"the notebook bar's {button} button",
                                  timeout=10, role="push button", name=button))
            time.sleep(1)
            notes = self.live_notes()
            # The map behind the popover took these keys: Return made a node under it, and
            # the words typed next went into that node's title.
            D.key("Return")
            D.type_text("zq words")
            D.key("Return")
            time.sleep(1.5)
            self.shot(f"17-{button.lower()}-keys")
            if self.live_notes() != notes:
                raise D.StepFailed(f"Return with the {button} popover open made notes: "
                                   f"{notes} became {self.live_notes()}")
            typed = self.query_store(
                "select notetitle from BookNote where notetitle like '%zq%' "
                "and noteid not like 'DELETED_%'")
            if typed:
                raise D.StepFailed(f"the words typed over the {button} popover reached the "
                                   f"map: {typed}")
            D.key("Escape")
            time.sleep(0.5)


if __name__ == "__main__":
    sys.exit(run(NoteViews, STEPS))
