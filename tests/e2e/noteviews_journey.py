# SPDX-License-Identifier: AGPL-3.0-or-later
"""The note views as a person uses them: the notes list of a card deck's notes browser, where
a click ticks a note and another click unticks it, the ticked notes alone becoming cards.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "ticks", "in a new deck's notes browser a click ticks a note beside those ticked, a "
                 "second click unticks it, and Copy to Card Deck makes cards of the ticked "
                 "notes only"),
]

DECK = "Ticked deck"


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
        copy = "Copy to Card Deck"
        # Each click adds its note to those ticked; a second click on a note unticks it. The
        # command waits for a ticked note, so the first click enables it.
        for i, name in enumerate((*notes, notes[2])):
            D.click_centre(self.found_row(name))
            if i == 0:
                D.wait_for(f"{copy} enabled by the first tick", lambda: self.enabled(copy), 5)
            time.sleep(0.6)  # a second click sooner would be a double click
        self.shot("01-ticked")
        D.click_centre(D.wait_for(f"{copy} enabled", lambda: self.enabled(copy), 5))
        D.wait_for(f"cards in '{DECK}'", lambda: self.cards_of(DECK), 10)
        D.absent(self.app(), "the notes browser", role="push button", name=copy, timeout=10)
        made = self.cards_of(DECK)
        if made != set(notes[:2]):
            raise D.StepFailed(f"ticking {notes[0]!r}, {notes[1]!r} and {notes[2]!r}, then "
                               f"{notes[2]!r} again, made cards of {sorted(made)}")


if __name__ == "__main__":
    sys.exit(run(NoteViews, STEPS))
