# SPDX-License-Identifier: AGPL-3.0-or-later
"""Leaving a flashcard review half-way: two excerpts go to a deck, the first card is answered,
a comment is typed on the second, and another document is imported while the second card is
still under review, which closes the deck. The comment is stored with the card, and the deck's next review starts
at the card where the user stopped. Then the review is left by Quit and by closing the window, a
comment typed on the card each time: after each new start the comment is in the store, no review
is left running, and the next review starts at that card. Last, media added to a card left open
after its review bring the question whether to choose the card's front.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cards_journey  # noqa: E402
import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "excerpts", "three lines of page 1 made excerpts in a new notebook"),
    (2, "deck", "the first two excerpts go to a new card deck from their note menus"),
    (3, "close-mid-review", "a document imported with a card under review closes the deck, "
                            "the comment typed on the card is stored, and the deck's next "
                            "review starts at that card"),
    (4, "quit-mid-review", "Quit with a card under review keeps the comment typed on it, and "
                           "after a new start the deck's next review starts at that card"),
    (5, "close-mid-review-window", "closing the window with a card under review keeps the "
                                   "comment typed on it, and after a new start the deck's next "
                                   "review starts at that card"),
    (6, "review-keys", "Space turns the card under review over and, on its answer, answers it "
                       "Good, as the review's buttons do"),
    (7, "go-to-review", "a click on the notice 'Go to Review' after a note goes to the deck "
                        "opens the deck's review at the new card"),
    (8, "media-question", "a picture and an MP3 file added to a deck's card left open after "
                          "its review each bring the question whether to choose the card's "
                          "front: Yes opens question editing, No keeps the question away for "
                          "the day"),
    (9, "book-mode", "the card under review shown in its document: 'Book' folds the card to "
                     "its bottom strip over the document pane, which shows the card's page "
                     "below; 'Note' unfolds it over the pane again, and folded, its answer "
                     "buttons below the strip answer it"),
    (10, "book-mode-place", "the document shown below a card in 'Book' mode is not read "
                            "there: the notebook's document opens afterwards at the page it "
                            "was read at, not at the card's page"),
    (11, "book-view-switch", "View ▸ Document with a card folded in 'Book' mode ends the "
                             "review and keeps the card's strip at the top of the document "
                             "pane, and so does Document and Notebook after it; 'Note' then "
                             "unfolds the card over the pane, and the next review starts at "
                             "that card"),
    (12, "notebook-view-hides-card", "View ▸ Notebook from a deck's review, with the card "
                                     "shown or folded in 'Book' mode, takes the card away "
                                     "with the document pane; Document and Notebook brings "
                                     "the same card back over the pane, with its card modes "
                                     "and an Edit button that opens its menu, and with the "
                                     "notebook "
                                     "alone again a click where the card was reaches the "
                                     "deck's row under it"),
    (13, "note-in-other-document", "a click on the outline row of an excerpt of another "
                                   "document of the notebook than the one open opens that "
                                   "document"),
    (14, "quit-key-after-answer", "Ctrl+Q pressed at once after a card is answered keeps "
                                  "the answer in the store, and after a new start the deck's "
                                  "next review starts at the card that followed it"),
    (15, "book-title", "the review bar names the deck over its card shown as a note and folded "
                       "over its document in 'Book' mode, not the notebook the document was "
                       "read in, and so once the card unfolds and over the next card after an "
                       "answer given in 'Book' mode"),
    (16, "map-after-done", "with the card shown as a 'Mind map', the review's Done leaves the "
                           "card beside the deck's list with its own note highlighted on its "
                           "map, and so does the Done of the message after the deck's last "
                           "card, which sends the window the review's first card to focus"),
    (17, "only-starred", "Cards ▸ Star marks the card under review, Cards ▸ Only Starred lists "
                         "that card alone in the deck's list, once, and Cards ▸ Show All lists "
                         "every card again"),
    (18, "list-after-done", "after a card is answered, the review bar's Done leaves the deck's "
                            "list marking the card shown beside it, not the card the review "
                            "started at"),
]

DECK = "Half-way deck"
REVIEW_COMMENT = "stopped here ✓"
QUIT_COMMENT = "typed until Quit ✓"
CLOSE_COMMENT = "typed until the window closed ✓"


class ReviewClose(cards_journey.Cards):
    def prepare(self):
        cards_journey.D = D
        super().prepare()
        self.comment_field_kept = False  # the review comment field opened once stays open

    def step_2(self):
        for n in (0, 1):
            self.tap_excerpt(self.lines[n][1])
            D.press(D.find(self.app(), "the note menu's 'Add to Review' command", timeout=5,
                           role="push button", name="Add to Review"))
            # The first note makes the deck; the second goes to it from its row.
            row_name = "Title of new Deck" if n == 0 else DECK
            row = D.find(self.app(), f"the chooser's row '{row_name}'", timeout=10,
                         role="filler", name=row_name)
            if n == 0:
                self.shot("deck-chooser")
            add = D.wait_for("the row's 'Add To' button", lambda: [
                b for b in D.find_all(row, role="push button", name="Add To") if D.showing(b)],
                10)
            D.press(add[0])
            if n == 0:
                D.set_text(D.find(self.app(), "the new deck's title field", timeout=5,
                                  role="text", name="New Card Deck"), DECK)
                time.sleep(0.2)
                D.press(D.find(self.app(), "the title dialog's OK button", timeout=5,
                               role="push button", name="OK"))
            D.wait_for(f"{n + 1} cards in the deck", lambda: len(self.deck_cards()) > n or None,
                       15)
            time.sleep(2.5)  # the "added" message goes
        if len(self.deck_cards()) != 2:
            raise D.StepFailed(f"the deck holds {self.deck_cards()}, not the two cards")

    def deck_cards(self):
        """The deck's cards as {card id: the excerpt's words}."""
        rows = self.query_store(
            "SELECT c.noteid, n.highlight_text FROM BookNote c JOIN Topic t ON c.topicid = "
            "t.topicid LEFT JOIN BookNote n ON n.noteid = c.evernoteid WHERE t.title = ? AND "
            "(c.zindex & 32768) != 0", (DECK,))
        return {card: D.normalised(text or "") for card, text in rows}

    def line_of_card(self, card):
        """Which of the excerpted lines the deck's card was made from."""
        words = self.deck_cards().get(card, "")
        for n, (text, _) in enumerate(self.lines):
            line = D.normalised(text)[:20]
            if line and (line in words or words.startswith(line)):
                return n
        raise D.StepFailed(f"the card {card} ({words!r}) comes from none of the excerpts")

    def pager_texts(self):
        """The words of the card the editor's pager shows inside its box (of its pages)."""
        texts = []
        for pager in D.find_all(self.app(), role="filler", name="Cards"):
            ex, ey, ew, eh = D.extents(pager)
            if ew <= 0 or not D.showing(pager):
                continue
            for page in D.find_all(pager, role="filler", name="Note card"):
                px, py, pw, ph = D.extents(page)
                if pw > 0 and ex <= px + pw / 2 < ex + ew:
                    texts += [D.normalised(D.name_of(r)) for r in D.walk(page)
                              if D.role_name(r) == "filler" and D.name_of(r)]
        return texts

    def shown_card(self):
        """The deck's card the editor shows in its pager's box, or None."""
        texts = self.pager_texts()
        for card in self.deck_cards():
            words = D.normalised(self.lines[self.line_of_card(card)][0])[:25]
            if any(t.startswith(words) for t in texts):
                return card
        return None

    def card_shown(self, card, what):
        """Waits until the card the editor shows (of its pager's pages, the one inside the
        pager's box) is the deck's card `card`."""
        words = D.normalised(self.lines[self.line_of_card(card)][0])[:25]
        try:
            D.wait_for(what, lambda: any(t.startswith(words) for t in self.pager_texts()) or None,
                       10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the editor shows {self.pager_texts()}") from None

    def start_review(self):
        play = D.wait_for("the deck's 'Flashcards' button",
                          lambda: self.shown_enabled(self.app(), "push button", "Flashcards"), 10)
        D.press(play[0])
        D.find(self.app(), "the card under review", timeout=10, role="filler", name="Note card")

    def answered(self):
        return {card for card in self.deck_cards() if any(v for v, _, _ in self.repetitions(card))}

    def step_3(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        good = D.wait_for("the card's 'Good' answer",
                          lambda: [b for b in D.find_all(self.app(), role="push button")
                                   if D.name_of(b).startswith("Good") and D.showing(b)], 10)
        D.press(good[0])
        first = D.wait_for("the answer in the store", lambda: self.answered() or None, 10)
        (second,) = set(self.deck_cards()) - first
        self.card_shown(second, "the second card after the answer")
        # A comment typed on the card under review.
        self.type_review_comment(REVIEW_COMMENT)
        self.shot("03-mid-review")
        # Another document imported with the review still running closes the deck and opens
        # the document in its place.
        self.import_through_panel(os.path.join(self.corpus, "pdf", "babel.pdf"))
        D.wait_for("the imported document in the board", lambda: [
            t for t in D.find_all(self.app(), role="label") if D.showing(t)
            and "babel" in D.name_of(t).lower()] or None, 20)
        D.wait_for("the deck's card editor gone from over the document", lambda: not [
            e for e in D.find_all(self.app(), role="filler", name="Note editor")
            if D.showing(e) and D.extents(e)[2] > 0] or None, 10)
        self.shot("03-other-document")
        self.dump("03")
        D.wait_for("the comment typed on the card left under review, in the store",
                   lambda: self.query_store(
                       "SELECT 1 FROM Activity WHERE noteid = ? AND action = 'SpacedRepetition' "
                       "AND newtext = ?", (second, REVIEW_COMMENT)) or None, 10)
        # The deck again: its next review goes on at the card where the user stopped.
        self.open_from_library("Card Decks", DECK)
        if [b for b in D.find_all(self.app(), role="push button")
                if D.name_of(b).startswith("Good") and D.showing(b)]:
            raise D.StepFailed("the deck reopens with the old review's answers still shown")
        self.start_review()
        self.card_shown(second, "the card where the review stopped, first")
        self.shot("03-resumed")
        self.second = second

    def type_review_comment(self, text):
        """Types `text` in the comment field of the card under review. The first time the
        field is opened with the card's 'Review comment' button; the program keeps it open
        for the reviews after (it comes a moment after their card), so then it is waited for:
        the button, pressed again, would close it."""
        def field_shown():
            return [f for f in D.find_all(self.app(), role="text", name="Review comment")
                    if D.showing(f) and D.extents(f)[2] > 0]
        if not self.comment_field_kept:
            D.press(D.wait_for("the card's 'Review comment' button", lambda: self.shown_enabled(
                self.app(), "push button", "Review comment"), 10)[0])
        what = ("the card's comment field, kept open from the last review"
                if self.comment_field_kept else "the card's comment field")
        field = D.wait_for(what, field_shown, 10)[0]
        # Typed with the keys: opened by its button the field has them at once; kept open,
        # it is clicked first. A key the review took instead (Space turns the card) is lost.
        if self.comment_field_kept:
            D.click_centre(field)
            time.sleep(0.3)
        self.comment_field_kept = True
        D.type_text(text)
        try:
            D.wait_for("the typed comment in the field",
                       lambda: D.text_of(field) == text or None, 5)
        except D.StepFailed:
            raise D.StepFailed(f"the comment field holds {D.text_of(field)!r} after "
                               f"{text!r} was typed") from None
        time.sleep(0.3)

    def leave_mid_review(self, number, text, leave, how):
        """Types `text` on the card under review, ends the program by `leave` and starts it
        again: the comment is in the store, the deck comes back with no review running, and
        its next review starts at the card that was under review."""
        card = self.second
        self.card_shown(card, "the card under review before leaving")
        self.type_review_comment(text)
        self.shot(f"{number:02d}-before-leaving")
        leave()
        stored = self.query_store(
            "SELECT 1 FROM Activity WHERE noteid = ? AND action = 'SpacedRepetition' AND "
            "newtext = ?", (card, text))
        if not stored:
            typed = self.query_store(
                "SELECT newtext FROM Activity WHERE noteid = ? AND action = 'SpacedRepetition'",
                (card,))
            raise D.StepFailed(f"after {how} the card's review comments in the store are "
                               f"{typed}, without the one typed")
        self.review_after_new_start(number, how)
        self.card_shown(card, f"the card under review at {how}, first in the next review")
        self.shot(f"{number:02d}-resumed")

    def review_after_new_start(self, number, how):
        """Starts the program again and the deck's review: the new start shows the library or
        the deck, never a review still running."""
        self.start()
        shown = D.wait_for(f"the library or the study board after {how} and a new start",
                           lambda: [n for n in D.find_all(self.app(), role="filler")
                                    if D.name_of(n) in ("Library home", "Study board")
                                    and D.showing(n) and D.extents(n)[2] > 0], 30)
        time.sleep(1.0)
        self.shot(f"{number:02d}-started-again")
        if [b for b in D.find_all(self.app(), role="push button")
                if D.name_of(b).startswith("Good") and D.showing(b)]:
            raise D.StepFailed(f"after {how} the new start shows the old review's answers")
        if any(D.name_of(n) == "Study board" for n in shown):
            self.open_from_library("Card Decks", DECK)
        else:
            D.press(D.find(self.app(), "the library's 'Card Decks' button", role="push button",
                           name="Card Decks"))
            D.click_centre(D.find(self.app(), f"'{DECK}' in the library's Card Decks",
                                  timeout=10, role="filler", name=DECK,
                                  description="Notebook"))
            D.find(self.app(), "the study board", timeout=15, role="filler",
                   name="Study board")
            time.sleep(1.0)
        self.start_review()

    def step_4(self):
        self.leave_mid_review(4, QUIT_COMMENT, self.quit_from_menu, "Quit")

    def step_5(self):
        def close_window():
            self.menu_item("File", "Close Window")
            self.expect_exit("closing its only window")
        self.leave_mid_review(5, CLOSE_COMMENT, close_window, "closing the window")

    def step_6(self):
        card = self.second
        self.card_shown(card, "the card under review after the new start")
        pagers = [p for p in D.find_all(self.app(), role="filler", name="Cards")
                  if D.showing(p) and D.extents(p)[2] > 0]
        if not pagers:
            raise D.StepFailed("no card shown under review")
        x, y, w, h = D.extents(pagers[0])
        # Over the card, not on it: the window takes the keys, and no field has the caret.
        D.move_pointer(x + w // 2, y + h // 2)
        time.sleep(0.3)

        def good_shown():
            return [b for b in D.find_all(self.app(), role="push button")
                    if D.name_of(b).startswith("Good") and D.showing(b)]
        if good_shown():
            raise D.StepFailed("the card's answers show before it is turned over")
        D.key("space")
        D.wait_for("the card's answers after Space", good_shown, 10)
        self.shot("06-turned-over")
        D.key("space")
        records = D.wait_for("the answer Space gave, in the store",
                             lambda: [r for r in self.repetitions(card) if r[0]] or None, 10)
        if records[-1][1].get("ease") != 1:
            raise D.StepFailed(f"Space answered with grade {records[-1][1].get('ease')}, "
                               "not Good")
        self.shot("06-answered")

    def step_7(self):
        self.open_from_library("Notebooks", cards_journey.NOTEBOOK)
        before = set(self.deck_cards())
        self.tap_excerpt(self.lines[2][1])
        D.press(D.find(self.app(), "the note menu's 'Add to Review' command", timeout=5,
                       role="push button", name="Add to Review"))
        row = D.find(self.app(), f"the chooser's row '{DECK}'", timeout=10, role="filler",
                     name=DECK)
        add = D.wait_for("the row's 'Add To' button", lambda: [
            b for b in D.find_all(row, role="push button", name="Add To") if D.showing(b)], 10)
        D.press(add[0])
        # The notice shows for two seconds: a person's click on its offer, found as soon as it
        # shows.
        offer = D.wait_for("the notice's 'Go to Review'", lambda: next(
            (l for l in D.find_all(self.app(), role="label", name="Go to Review")
             if D.showing(l) and D.extents(l)[2] > 0), None), 10, interval=0.05)
        x, y, w, h = D.extents(offer)
        D.move_pointer(x + w // 2, y + h // 2)
        self.shot("07-notice")
        D.click_centre(offer)
        new = D.wait_for("the third card in the deck",
                         lambda: set(self.deck_cards()) - before or None, 15)
        D.wait_for("the deck in the window's title",
                   lambda: DECK in D.name_of(self.main_window()) or None, 15)
        (card,) = new
        self.card_shown(card, "the new card, shown in the deck the notice opened")
        self.shot("07-deck-from-notice")


    QUESTION = "Do you want to enter question editing view to select the newly added media"

    def deck_media(self, kind):
        """How many comments of kind `kind` ("PaintNote", "AudioNote") the store's notes hold
        (a card's comments may go to the note it was made from)."""
        return sum(bytes(n or b"").count(kind.encode())
                   for (n,) in self.query_store("SELECT notes FROM BookNote"))

    def question_prompt(self, timeout=10):
        """The question whether to choose the card's front, once it shows."""
        def shown():
            return next((a for a in D.find_all(self.app(), role="alert") if any(
                D.name_of(l).startswith(self.QUESTION) for l in D.find_all(a, role="label"))),
                None)
        return D.wait_for("the question whether to choose the card's front", shown, timeout) \
            if timeout else shown()

    def card_editor(self):
        """The note editor on screen that offers its Edit button (one going away may linger in
        the tree a moment)."""
        def shown():
            for e in D.find_all(self.app(), role="filler", name="Note editor"):
                if D.showing(e) and D.extents(e)[2] > 0 and [
                        b for b in D.find_all(e, role="push button", name="Edit")
                        if D.showing(b) and D.extents(b)[2] > 0]:
                    return e
            return None
        return D.wait_for("the card open in the note editor, with its Edit button", shown, 10)

    def add_from_edit_menu(self, row_name, path, source=None):
        """Adds the file at `path` to the card through the editor's Edit menu row."""
        editor = self.card_editor()
        D.press(next(b for b in D.find_all(editor, role="push button", name="Edit")
                     if D.showing(b) and D.extents(b)[2] > 0))
        row = D.wait_for(f"'{row_name}' in the Edit menu", lambda: next(
            (i for i in D.find_all(self.app(), role="menu item", name=row_name)
             if D.showing(i)), None), 10)
        D.click_centre(row)
        if source:
            self.choose_audio_source(source)
        dialog = D.find(self.app(), "the file dialog", timeout=10, role="dialog")
        D.find(dialog, "the dialog's file name field", timeout=5, role="text")
        D.type_text(path)
        D.key("Return")

    def step_8(self):
        png = os.path.join(self.out, "front.png")
        subprocess.run(["convert", "-size", "120x80", "gradient:orange-purple", png], check=True,
                       timeout=60)
        mp3 = os.path.join(self.out, "front.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:a", "libmp3lame", mp3],
                       check=True, timeout=120)
        # The review's Done leaves the card open in the editor, for editing.
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        D.press(D.wait_for("the review's 'Done'", lambda: self.shown_enabled(
            self.app(), "push button", "Done"), 10)[0])
        editor = self.card_editor()
        D.wait_for("the review over", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name="Flip")
            if D.showing(b)] or None, 10)

        pictures = self.deck_media("PaintNote")
        self.add_from_edit_menu("Add a picture", png)
        prompt = self.question_prompt()
        self.shot("08-question-after-picture")
        if self.deck_media("PaintNote") <= pictures:
            raise D.StepFailed("the picture is not on the card when the question shows")
        D.press(D.find(prompt, "the question's Yes", role="push button", name="Yes"))
        done = D.wait_for("question editing's Done in the editor", lambda: [
            b for b in D.find_all(editor, role="push button", name="Done") if D.showing(b)
            and D.extents(b)[2] > 0], 10)
        self.shot("08-question-editing")
        D.press(done[0])
        D.wait_for("question editing over", lambda: not [
            b for b in D.find_all(editor, role="push button", name="Done")
            if D.showing(b) and D.extents(b)[2] > 0] or None, 10)

        # Yes kept nothing: an MP3 file brings the question again; No keeps it away.
        sounds = self.deck_media("AudioNote")
        self.add_from_edit_menu("Record a comment", mp3, source="MP3 Files")
        prompt = self.question_prompt()
        self.shot("08-question-after-mp3")
        if self.deck_media("AudioNote") <= sounds:
            raise D.StepFailed("the MP3 file is not on the card when the question shows")
        D.press(D.find(prompt, "the question's No", role="push button", name="No"))
        D.wait_for("the question gone after No", lambda: not self.question_prompt(0) or None,
                   10)
        pictures = self.deck_media("PaintNote")
        self.add_from_edit_menu("Add a picture", png)
        D.wait_for("the second picture on the card",
                   lambda: self.deck_media("PaintNote") > pictures or None, 10)
        time.sleep(1.5)
        if self.question_prompt(0):
            raise D.StepFailed("the question came again on the day it was answered No")
        self.shot("08-no-question")

    def review_editor(self):
        """The note editor on screen with the card under review."""
        def shown():
            return next((e for e in D.find_all(self.app(), role="filler", name="Note editor")
                         if D.showing(e) and D.extents(e)[2] > 0), None)
        return D.wait_for("the card under review in the note editor", shown, 10)

    def card_mode_tab(self, name):
        return D.wait_for(f"the card mode '{name}'", lambda: next(
            (t for t in D.find_all(self.app(), role="page tab", name=name)
             if D.showing(t) and D.extents(t)[2] > 0), None), 10)

    def shown_pages(self):
        return [v for v in D.find_all(self.app(), role="filler", name="Document pages")
                if D.showing(v) and D.extents(v)[2] > 0 and D.extents(v)[3] > 0]

    def no_page_controls_under(self, card, what):
        """None of the reader's page controls peeks out under the card (its answer buttons
        among them), read at once: they would hide by themselves a few seconds later."""
        cx, cy, cw, ch = D.extents(card)
        peeking = [(D.name_of(b), D.extents(b)) for b in D.find_all(self.app(), role="push button")
                   if D.name_of(b) in ("Previous page", "Next page", "Back", "Forward")
                   and D.showing(b) and D.extents(b)[2] > 0
                   and D.extents(b)[1] < cy + ch and D.extents(b)[1] + D.extents(b)[3] > cy
                   and D.extents(b)[0] < cx + cw and D.extents(b)[0] + D.extents(b)[2] > cx]
        if peeking:
            raise D.StepFailed(f"the reader's page controls {peeking} show under {what} at "
                               f"{(cx, cy, cw, ch)}")

    def step_9(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        editor = self.review_editor()
        ex, ey, ew, eh = D.extents(editor)
        # The card's modes are offered on its answer side.
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        book = self.card_mode_tab("Book")
        self.shot("09-note-mode")
        self.no_page_controls_under(self.review_editor(), "the card under review")
        D.click_centre(book)

        def folded():
            x, y, w, h = D.extents(self.review_editor())
            return (y + h) < ey + 120 and y < ey
        try:
            D.wait_for("the card folded up to its strip", lambda: folded() or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"the editor stays at {D.extents(self.review_editor())} (it was "
                               f"at {(ex, ey, ew, eh)}) after 'Book'") from None
        x, y, w, h = D.extents(self.review_editor())
        strip_bottom = y + h

        def pages_below():
            return [p for v in self.shown_pages() for p in D.find_all(v, role="image")
                    if D.name_of(p).startswith("Page ") and D.showing(p)
                    and D.extents(p)[1] + D.extents(p)[3] > strip_bottom + 200] or None
        try:
            D.wait_for("the card's document page below the folded card", pages_below, 15)
        finally:
            self.shot("09-book-mode")
        # The strip keeps the card's modes: 'Note' brings the card back over the pane.
        D.click_centre(self.card_mode_tab("Note"))
        try:
            D.wait_for("the card unfolded", lambda: abs(
                D.extents(self.review_editor())[1] - ey) <= 2 or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"the editor stays at {D.extents(self.review_editor())} after "
                               f"'Note', not back "
                               f"at {(ex, ey, ew, eh)}") from None
        self.shot("09-note-again")
        # The document opened for the card goes with it: no page slider stays under the card.
        # Read at once, as the screenshot was: the slider also hides by itself a few seconds
        # after the page last changed, which a wait would take for the card's doing.
        sliders = [s for s in D.find_all(self.app(), role="slider", name="Page")
                   if D.showing(s) and D.extents(s)[2] > 0]
        if sliders:
            raise D.StepFailed(f"the page slider stays at {D.extents(sliders[0])} "
                               f"under the unfolded card")
        self.no_page_controls_under(self.review_editor(), "the unfolded card")
        # Folded again, the answer buttons keep their place on screen below the strip, over
        # the document, and a click there answers the card.
        D.click_centre(self.card_mode_tab("Book"))
        D.wait_for("the card folded up to its strip again", lambda: folded() or None, 10)
        x, y, w, h = D.extents(self.review_editor())
        strip_bottom = y + h

        def answers():
            return [b for b in D.find_all(self.app(), role="push button")
                    if D.name_of(b).startswith("Hard") and D.showing(b)
                    and D.extents(b)[1] >= strip_bottom] or None
        try:
            hard = D.wait_for("the card's 'Hard' answer below the folded card", answers, 10)[0]
        finally:
            self.shot("09-book-answers")
        # Over the document, the answer buttons have none of the page controls under them.
        for answer in [b for b in D.find_all(self.app(), role="push button")
                       if D.name_of(b).split(" ")[0] in ("Hard", "Good", "Easy")
                       and D.showing(b)]:
            self.no_page_controls_under(answer, f"the answer '{D.name_of(answer)}'")
        visits = {card: sum(v for v, _, _ in self.repetitions(card)) for card in self.deck_cards()}
        D.click_centre(hard)
        D.wait_for("the answer given in Book mode, in the store", lambda: [
            card for card, n in visits.items()
            if sum(v for v, _, _ in self.repetitions(card)) > n] or None, 10)

    def slider_page(self):
        return int(self.page_slider().queryValue().currentValue)

    def press_page_button(self, name):
        """A page button beside the page label pressed with the pointer, the controls brought
        back first as a user does, with the pointer over the bar."""
        self.page_slider(showing=True)
        button = D.wait_for(f"the {name} button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name=name)
             if D.showing(b) and D.extents(b)[2] > 0), None), 5)
        D.click_centre(button)

    def step_10(self):
        # The notebook's document read on to its page 2, past the cards' page 1.
        self.open_from_library("Notebooks", cards_journey.NOTEBOOK)
        D.find(self.app(), "the document's pages", timeout=15, role="filler",
               name="Document pages")
        if self.slider_page() != 2:
            self.press_page_button("Next page")
            D.wait_for("page 2 read", lambda: self.slider_page() == 2 or None, 10)
        self.shot("10-read-at-page-2")
        # The card's page shown below it in Book mode, then the card unfolded again.
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        D.click_centre(self.card_mode_tab("Book"))
        D.wait_for("the card's page below the folded card", lambda: [
            p for v in self.shown_pages() for p in D.find_all(v, role="image", name="Page 1")
            if D.showing(p)] or None, 15)
        self.shot("10-card-page")
        D.click_centre(self.card_mode_tab("Note"))
        time.sleep(1.0)
        # Back in the notebook, the document is where it was read.
        self.open_from_library("Notebooks", cards_journey.NOTEBOOK)
        D.find(self.app(), "the document's pages", timeout=15, role="filler",
               name="Document pages")
        time.sleep(1.0)
        self.shot("10-read-place-again")
        if self.slider_page() != 2:
            raise D.StepFailed(f"the notebook's document opens at page {self.slider_page()} "
                               f"after the card was shown in it, it was read at page 2")

    def document_label(self, words):
        return [t for t in D.find_all(self.app(), role="label") if D.showing(t)
                and words in D.name_of(t).lower()] or None

    def book_frames(self):
        """The card's frame in the note editor, the document pages' frame beside it (the
        widest shown) and the shown answer buttons by name."""
        editor = self.review_editor()
        pages = max((D.extents(v) for v in self.shown_pages()), key=lambda e: e[2],
                    default=None)
        answers = {D.name_of(b).split(" ")[0]: D.extents(b)
                   for b in D.find_all(self.app(), role="push button")
                   if D.name_of(b).split(" ")[0] in ("Hard", "Good", "Easy")
                   and D.showing(b) and D.extents(b)[2] > 0}
        return D.extents(editor), pages, answers

    def strip_misplaced(self, strip_to_pages):
        """What is wrong with the folded card against the document pane as it lies now (None
        when all is in place): its strip's bottom as far from the pages' top as when it was
        folded, across the pages' width."""
        (x, y, w, h), pages, _ = self.book_frames()
        if not pages:
            return "no document pages shown"
        px, py, pw, ph = pages
        if abs(y + h - py - strip_to_pages) > 3:
            return (f"the strip ends at {y + h}, {y + h - py} below the pages' top at {py} "
                    f"(it was {strip_to_pages} when folded)")
        if abs(x - px) > 3 or abs(x + w - px - pw) > 3:
            return f"the strip spans {(x, x + w)}, the pages {(px, px + pw)}"
        return None

    def step_11(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        card = D.wait_for("a card of the deck under review", self.shown_card, 10)
        ey = D.extents(self.review_editor())[1]
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        D.click_centre(self.card_mode_tab("Book"))
        D.wait_for("the card folded up to its strip", lambda: (
            lambda e: e[1] + e[3] < ey + 120 and e[1] < ey)(D.extents(self.review_editor()))
                   or None, 10)
        D.wait_for("the answers below the folded card",
                   lambda: len(self.book_frames()[2]) == 3 or None, 10)
        (x, y, w, h), pages, _ = self.book_frames()
        strip_to_pages = y + h - pages[1]
        self.shot("11-book")
        # A change of view closes the review's card editor: the review ends where it stood,
        # its bar and answers go, and the card stays folded with its strip at the top of the
        # document pane, wherever the new view puts the pane.
        for view, shot in (("Document", "11-book-document"),
                           ("Document and Notebook", "11-book-document-and-notebook")):
            self.menu_item("View", view)
            D.wait_for(f"the review over after View ▸ {view}", lambda: not [
                b for b in D.find_all(self.app(), role="push button")
                if D.name_of(b) == "Flip" and D.showing(b)] or None, 10)
            try:
                D.wait_for(f"the folded card in place after View ▸ {view}",
                           lambda: not self.strip_misplaced(strip_to_pages) or None, 5)
            except D.StepFailed:
                raise D.StepFailed(f"after View ▸ {view}: "
                                   f"{self.strip_misplaced(strip_to_pages)}") from None
            finally:
                self.shot(shot)
            left = self.book_frames()[2]
            if left:
                raise D.StepFailed(f"the answers {left} stay on screen after the review ended "
                                   f"with View ▸ {view}")
        if self.book_frames()[1][2] >= pages[2]:
            raise D.StepFailed(f"the pages {self.book_frames()[1]} are not beside the notebook "
                               f"after View ▸ Document and Notebook")
        # 'Note' unfolds the card over the pane where it now lies.
        D.click_centre(self.card_mode_tab("Note"))
        _, (px, py, pw, ph), _ = self.book_frames()
        top = py + strip_to_pages - 46
        try:
            D.wait_for("the card unfolded over the pane", lambda: (
                lambda e: abs(e[1] - top) <= 3 and abs(e[0] - px) <= 3
                and e[1] + e[3] > py + ph - 3)(D.extents(self.review_editor())) or None, 10)
        finally:
            self.shot("11-note-over-pane")
        # The flag goes up with the card's bar, not left where the strip was.
        flags = [D.extents(b) for b in D.find_all(self.review_editor(), role="push button",
                                                  name="Flag") if D.showing(b)]
        if not flags or not top - 3 <= flags[0][1] <= top + 46:
            raise D.StepFailed(f"the card's flag lies at {flags} on the card unfolded at {top}")
        # The review the change of view ended starts again at the card it stood at.
        self.start_review()
        self.card_shown(card, "the card the change of view left, first in the next review")

    def deck_row_over(self, place):
        """The topmost shown row of the deck's list lying over `place` (x, y, w, h) and the
        middle of the part it covers, or None. The topmost, since the tree lists rows in no
        fixed order and the row clicked becomes the deck's place, where the next review
        starts: the last one would leave the later steps no card after it."""
        x, y, w, h = place
        found = []
        for r in D.find_all(self.app(), role="list item"):
            rx, ry, rw, rh = D.extents(r)
            left, right = max(x, rx), min(x + w, rx + rw)
            top, bottom = max(y, ry), min(y + h, ry + rh)
            if D.showing(r) and right - left > 20 and bottom - top > 10:
                found.append((ry, r, ((left + right) // 2, (top + bottom) // 2)))
        if not found:
            return None
        _, row, at = min(found, key=lambda f: f[0])
        return row, at

    def card_bar_missing(self, editor):
        """What of a card's bar outside a review the editor does not show: its three card
        modes and its Edit button."""
        shown = {D.name_of(c) for c in D.walk(editor) if D.showing(c) and D.extents(c)[2] > 0
                 and D.role_name(c) in ("page tab", "push button")}
        return [n for n in ("Note", "Mind map", "Book", "Edit") if n not in shown]

    def shown_editors(self):
        return [e for e in D.find_all(self.app(), role="filler", name="Note editor")
                if D.showing(e) and D.extents(e)[2] > 0]

    def step_12(self):
        for book in (False, True):
            what = "folded in 'Book' mode" if book else "shown"
            name = "book" if book else "card"
            self.open_from_library("Card Decks", DECK)
            self.menu_item("View", "Document and Notebook")
            # The document pane's place beside the deck's list, where the card goes back
            # once its review ends.
            place = D.wait_for("the document pane beside the list", lambda: next(
                (D.extents(e) for e in self.shown_editors() + self.shown_pages()
                 if D.extents(e)[0] > 100), None), 10)
            self.start_review()
            card = D.wait_for("a card of the deck under review", self.shown_card, 10)
            if book:
                ey = D.extents(self.review_editor())[1]
                D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                               role="push button", name="Flip"))
                D.click_centre(self.card_mode_tab("Book"))
                D.wait_for("the card folded up to its strip", lambda: (
                    lambda e: e[1] + e[3] < ey + 120 and e[1] < ey)(
                        D.extents(self.review_editor())) or None, 10)
            self.shot(f"12-{name}")
            self.menu_item("View", "Notebook")
            try:
                D.wait_for(f"the card {what} gone with the document pane",
                           lambda: not self.shown_editors() or None, 10)
                row, at = D.wait_for("a row of the deck's list where the card lay",
                                     lambda: self.deck_row_over(place), 10)
            except D.StepFailed as e:
                raise D.StepFailed(f"{e}: editors on screen "
                                   f"{[D.extents(e) for e in self.shown_editors()]}, the card "
                                   f"lay at {place}") from None
            finally:
                self.shot(f"12-{name}-notebook")
            # The document pane back beside the list brings the card back over it.
            self.menu_item("View", "Document and Notebook")
            editor = self.review_editor()
            self.shot(f"12-{name}-back")
            ex, ey, ew, eh = D.extents(editor)
            if abs(ex - place[0]) > 3 or abs(ew - place[2]) > 3:
                raise D.StepFailed(f"the card came back at {(ex, ey, ew, eh)}, not over the "
                                   f"document pane beside the list at {place}")
            if not book:
                # The review ended on the card's question: the card left is one as the list
                # opens it, with its card modes and, over its note, its Edit button.
                try:
                    D.wait_for("the card's modes and Edit button on its bar",
                               lambda: not self.card_bar_missing(editor) or None, 5)
                except D.StepFailed:
                    raise D.StepFailed(f"the card left after the review shows no "
                                       f"{self.card_bar_missing(editor)} on its bar") from None
                # Its Edit button, clicked, opens the card's menu.
                edit = next(b for b in D.walk(editor) if D.role_name(b) == "push button"
                            and D.name_of(b) == "Edit" and D.showing(b))
                D.click_centre(edit)
                menu_row = lambda: [r for r in D.find_all(self.app(), name="Edit question")
                                    if D.showing(r) and D.extents(r)[2] > 0] or None
                try:
                    D.wait_for("the card's menu from a click on its Edit button", menu_row, 5)
                finally:
                    self.shot("12-card-menu")
                D.key("Escape")
                D.wait_for("the card's menu closed by Escape", lambda: not menu_row(), 5)
            if book:
                # Unfolded, it shows its words again (and stays so for the steps that follow).
                D.click_centre(self.card_mode_tab("Note"))
                D.wait_for("the card unfolded", lambda: (
                    lambda e: e[1] + e[3] > place[1] + 200)(D.extents(self.review_editor()))
                           or None, 10)
            self.card_shown(card, "the same card back over the document pane")
            # With the notebook alone again, a click where the card lay reaches the row: the
            # deck shows that row's card.
            self.menu_item("View", "Notebook")
            D.wait_for(f"the card gone again with the document pane",
                       lambda: not self.shown_editors() or None, 10)
            row, at = D.wait_for("a row of the deck's list where the card lay",
                                 lambda: self.deck_row_over(place), 10)
            words = D.normalised(D.name_of(row))[:25]
            D.xdotool("mousemove", "--sync", str(int(at[0])), str(int(at[1])), "click", "1")
            try:
                D.wait_for("the clicked row's card shown", lambda: any(
                    t.startswith(words) for t in self.pager_texts()) or None, 10)
            except D.StepFailed:
                raise D.StepFailed(f"a click at {at} where the card {what} lay does not reach "
                                   f"the deck's row {D.name_of(row)!r} at {D.extents(row)}: "
                                   f"the editor shows {self.pager_texts()}") from None
            finally:
                self.shot(f"12-{name}-row-clicked")

    def step_13(self):
        self.open_from_library("Notebooks", cards_journey.NOTEBOOK)
        # Another document of the notebook opened over the one its excerpts come from.
        self.import_through_panel(os.path.join(self.corpus, "pdf", "babel.pdf"))
        D.wait_for("the other document open", lambda: self.document_label("babel"), 20)
        self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Outline")
        outline = D.wait_for("the outline", lambda: next((o for o in D.find_all(
            self.app(), role="filler", name="Outline") if D.showing(o) and D.extents(o)[2] > 5),
            None), 10)
        words = D.normalised(self.lines[0][0])[:20]
        row = D.wait_for("the excerpt's outline row", lambda: next(
            (r for r in D.find_all(outline, role="list item")
             if D.normalised(D.name_of(r)).startswith(words) and D.showing(r)), None), 10)
        (other,) = self.query_store("SELECT md5 FROM Book WHERE file = 'babel.pdf'")[0]
        D.wait_for("the other document kept as the window's last one",
                   lambda: self.last_document().startswith(other) or None, 10)
        self.shot("13-other-document")
        D.click_centre(row)
        (source,) = self.query_store("SELECT md5 FROM Book WHERE file = ?",
                                     (os.path.basename(self.pdf),))[0]
        try:
            D.wait_for("the excerpt's own document open (the window's last document)",
                       lambda: self.last_document().startswith(source) or None, 20)
        finally:
            self.shot("13-excerpt-document")

    def last_document(self):
        """The document the window keeps as its last one open, from the stored defaults."""
        path = os.path.join(self.home, "config", "Ambrel", "Corvanelle.defaults")
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return ""
        at = data.find(b"quillon_lastbookmd5")
        if at < 0:
            return ""
        match = re.search(rb"[0-9a-f]{32,}", data[at + len(b"quillon_lastbookmd5"):][:80])
        return match.group(0).decode() if match else ""

    def step_14(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        answered = D.wait_for("a card of the deck under review", self.shown_card, 10)
        visits = sum(v for v, _, _ in self.repetitions(answered))
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        good = D.wait_for("the card's 'Good' answer",
                          lambda: [b for b in D.find_all(self.app(), role="push button")
                                   if D.name_of(b).startswith("Good") and D.showing(b)], 10)
        D.press(good[0])
        following = D.wait_for("the next card after the answer", lambda: next(
            (c for c in [self.shown_card()] if c and c != answered), None), 10)
        self.shot("14-answered")
        # The quit key straight after the answer, as a user leaving for the day does.
        D.key("ctrl+q")
        self.expect_exit("Ctrl+Q")
        kept = sum(v for v, _, _ in self.repetitions(answered))
        if kept <= visits:
            raise D.StepFailed(f"the answer given just before Ctrl+Q is not in the store "
                               f"({visits} answers before, {kept} after)")
        self.review_after_new_start(14, "Ctrl+Q")
        self.card_shown(following, "the card that followed the answer, first in the next "
                                   "review")
        self.shot("14-resumed")

    def bar_title(self):
        """The review bar's title: the label across the top bar naming the deck or the
        notebook (None when neither shows there)."""
        return next((D.name_of(t) for t in D.find_all(self.app(), role="label")
                     if D.showing(t) and D.extents(t)[2] > 0 and D.extents(t)[1] < 120
                     and D.name_of(t) in (DECK, cards_journey.NOTEBOOK)), None)

    def titled(self, name, what):
        try:
            D.wait_for(what, lambda: self.bar_title() == name or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the review bar reads {self.bar_title()!r}, not "
                               f"{name!r}") from None

    def stays_titled(self, name, what):
        """The review bar names `name` and still does a moment later, once what the card
        opened below it has settled."""
        self.titled(name, what)
        time.sleep(1.5)
        if self.bar_title() != name:
            raise D.StepFailed(f"{what}: the review bar went on to read {self.bar_title()!r}")

    def fold_and_see_page(self):
        D.click_centre(self.card_mode_tab("Book"))
        D.wait_for("the card's page below the folded card", lambda: [
            p for v in self.shown_pages() for p in D.find_all(v, role="image")
            if D.name_of(p).startswith("Page ") and D.showing(p)] or None, 15)

    def step_15(self):
        # The document read in its notebook first: opened below a card, it is shown with the
        # notebook it was last read in.
        self.open_from_library("Notebooks", cards_journey.NOTEBOOK)
        D.find(self.app(), "the document's pages", timeout=15, role="filler",
               name="Document pages")
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        first = D.wait_for("a card of the deck under review", self.shown_card, 10)
        self.titled(DECK, "the deck named over its card")
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        self.fold_and_see_page()
        try:
            self.stays_titled(DECK, "the deck named over its card folded in 'Book' mode")
        finally:
            self.shot("15-book-title")
        D.click_centre(self.card_mode_tab("Note"))
        self.stays_titled(DECK, "the deck named once the card unfolds")
        # Folded again and answered below its strip: the next card comes on its question,
        # as a note, under its deck's name.
        self.fold_and_see_page()
        good = D.wait_for("the folded card's 'Good' answer", lambda: [
            b for b in D.find_all(self.app(), role="push button")
            if D.name_of(b).startswith("Good") and D.showing(b)] or None, 10)
        D.click_centre(good[0])
        D.wait_for("the next card after the answer", lambda: next(
            (c for c in [self.shown_card()] if c and c != first), None), 10)
        try:
            self.stays_titled(DECK, "the deck named over the next card")
        finally:
            self.shot("15-next-card")
        # Its answer comes in the stored 'Book' mode; 'Note' leaves it a note for the runs
        # after.
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        self.stays_titled(DECK, "the deck named over the next card folded in 'Book' mode")
        D.click_centre(self.card_mode_tab("Note"))
        self.stays_titled(DECK, "the deck named over the next card unfolded")
        self.shot("15-next-card-note")

    def map_highlights(self, editor):
        """The names of the nodes the card's map shows selected."""
        import pyatspi
        return [D.normalised(D.name_of(n)) for n in D.find_all(editor, role="list item")
                if D.showing(n) and D._safe(
                    lambda n=n: n.getState().contains(pyatspi.STATE_SELECTED), False)]

    def map_shows_own_note(self, editor, what):
        """The card beside the deck's list highlights its own note on its map, and only that."""
        shown = D.wait_for("a card beside the deck's list", self.shown_card, 10)
        words = D.normalised(self.lines[self.line_of_card(shown)][0])[:20]
        try:
            D.wait_for(what, lambda: (
                lambda h: h and all(n.startswith(words) for n in h))(
                    self.map_highlights(editor)) or None, 5)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the card shows {words!r} but its map highlights "
                               f"{self.map_highlights(editor)}") from None
        return shown

    def step_16(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        # The review resumes at the deck's last card (the one after the card answered last).
        card = D.wait_for("a card of the deck under review", self.shown_card, 10)
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        D.click_centre(self.card_mode_tab("Mind map"))
        editor = self.review_editor()
        words = D.normalised(self.lines[self.line_of_card(card)][0])[:20]
        D.wait_for("the card's note highlighted on its map", lambda: any(
            h.startswith(words) for h in self.map_highlights(editor)) or None, 10)
        self.shot("16-map-in-review")
        done = D.wait_for("the review's 'Done'", lambda: self.shown_enabled(
            self.app(), "push button", "Done"), 10)
        D.click_centre(done[0])
        D.wait_for("the review over", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name="Flip")
            if D.showing(b)] or None, 10)
        time.sleep(2.5)
        try:
            self.map_shows_own_note(self.review_editor(),
                                    "the card's own note highlighted on its map after Done")
        finally:
            self.shot("16-map-after-done")
        # The review again, answered to its end in 'Mind map' mode: the message after the last
        # card ends it with its Done, which pages the card back to the review's first card and
        # sends the whole window that card to focus.
        self.start_review()
        last = None
        for _ in range(2 * len(self.deck_cards()) + 2):
            shown = [a for a in D.find_all(self.app(), role="alert") if D.showing(a)]
            if shown:
                last = shown[0]
                break
            flip = self.shown_enabled(self.app(), "push button", "Flip")
            if flip:
                D.press(flip[0])
            good = D.wait_for("the card's 'Good' answer", lambda: [
                b for b in D.find_all(self.app(), role="push button")
                if D.name_of(b).startswith("Good") and D.showing(b)] or None, 10)
            D.click_centre(good[0])
            time.sleep(1.0)
        if last is None:
            raise D.StepFailed("no message after the deck's last card was answered")
        self.shot("16-last-card")
        D.press(D.find(last, "the message's 'Done' button", role="push button", name="Done"))
        D.wait_for("the review over", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name="Flip")
            if D.showing(b)] or None, 10)
        # The window-wide focus after Done comes in two short delays; the map settles after.
        time.sleep(2.5)
        try:
            self.map_shows_own_note(self.review_editor(), "the card's own note highlighted on "
                                    "its map after the last card's Done")
        finally:
            self.shot("16-map-after-last-done")
        # The card mode goes back to a note for the runs after.
        D.click_centre(self.card_mode_tab("Note"))

    def deck_rows(self):
        """The words of the rows the deck's list shows, top to bottom."""
        rows = []
        for outline in D.find_all(self.app(), role="filler", name="Outline"):
            if D.showing(outline) and D.extents(outline)[2] > 0:
                rows += [D.normalised(D.name_of(r)) for r in D.find_all(outline, role="list item")
                         if D.showing(r) and D.extents(r)[3] > 0]
        return sorted(rows, key=lambda r: r)

    def rows_of(self, cards):
        return sorted(D.normalised(self.lines[self.line_of_card(c)][0]) for c in cards)

    def lists(self, cards, what):
        def matching():
            shown = self.deck_rows()
            return len(shown) == len(cards) and all(
                r.startswith(w[:25]) for r, w in zip(shown, self.rows_of(cards))) or None
        try:
            D.wait_for(what, matching, 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the deck's list shows {self.deck_rows()}") from None

    def step_17(self):
        self.open_from_library("Card Decks", DECK)
        self.lists(self.deck_cards(), "every card in the deck's list")
        self.menu_item("Cards", "Play")
        card = D.wait_for("a card of the deck under review", self.shown_card, 10)
        self.menu_item("Cards", "Star")
        D.wait_for("the card starred in the store", lambda: self.query_store(
            "SELECT 1 FROM BookNote WHERE noteid = ? AND (zindex & 2048) != 0", (card,)) or None, 10)
        self.menu_item("Cards", "Stop")
        D.wait_for("the review over", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name="Flip")
            if D.showing(b)] or None, 10)
        self.menu_item("Cards", "Only Starred")
        try:
            self.lists([card], "the starred card alone, once, in the deck's list")
        finally:
            self.shot("17-only-starred")
        self.menu_item("Cards", "Show All")
        self.lists(self.deck_cards(), "every card in the deck's list again")
        self.shot("17-show-all")

    def marked_rows(self):
        """The words of the rows the deck's list marks as its current card."""
        import pyatspi
        rows = []
        for outline in D.find_all(self.app(), role="filler", name="Outline"):
            if D.showing(outline) and D.extents(outline)[2] > 0:
                rows += [D.normalised(D.name_of(r)) for r in D.find_all(outline, role="list item")
                         if D.showing(r) and D._safe(
                             lambda r=r: r.getState().contains(pyatspi.STATE_SELECTED), False)]
        return rows

    def step_18(self):
        self.open_from_library("Card Decks", DECK)
        self.start_review()
        start = D.wait_for("a card of the deck under review", self.shown_card, 10)
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        good = D.wait_for("the card's 'Good' answer", lambda: [
            b for b in D.find_all(self.app(), role="push button")
            if D.name_of(b).startswith("Good") and D.showing(b)] or None, 10)
        D.click_centre(good[0])
        later = D.wait_for("the next card after the answer", lambda: next(
            (c for c in [self.shown_card()] if c and c != start), None), 10)
        done = D.wait_for("the review bar's 'Done'", lambda: self.shown_enabled(
            self.app(), "push button", "Done"), 10)
        D.click_centre(done[0])
        D.wait_for("the review over", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name="Flip")
            if D.showing(b)] or None, 10)
        # The list reloads a second after the review; the mark must hold after it.
        time.sleep(2.5)
        shown = D.wait_for("a card beside the deck's list", self.shown_card, 10)
        if shown != later:
            raise D.StepFailed("after Done the editor went back from the card answered to")
        words = D.normalised(self.lines[self.line_of_card(shown)][0])[:25]
        try:
            D.wait_for("the deck's list marking the card shown", lambda: (
                lambda m: len(m) == 1 and m[0].startswith(words))(self.marked_rows()) or None, 5)
        except D.StepFailed:
            raise D.StepFailed(f"after Done the card shown is {words!r} but the deck's list "
                               f"marks {self.marked_rows()}") from None
        finally:
            self.shot("18-list-after-done")


if __name__ == "__main__":
    sys.exit(run(ReviewClose, STEPS))
