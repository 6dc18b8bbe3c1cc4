# SPDX-License-Identifier: AGPL-3.0-or-later
"""The guided tours of the Help menu, clicked through to their end: the import tour over the
library and the highlight tour over the sample notebook each end with the user guide shown
beside the window, as Help ▸ User Guide shows it, and the highlight tour leaves the sample
document on the board. Stepped by keys, the highlight tour goes on past the step that opens the
side notes (whose editor took the keys) and Escape leaves it there. The card, flashcard and outline tours are clicked through too: each shows
its captions in order, brings the state its step talks about (the note editor, the card filter
and a review, multiple selection in the map) and undoes it when it ends. Every step's lit area
and caption (which the overlay tells what reads the screen) stay inside the window, and in a
small window too each lights the whole of what it names with its caption clear of it.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import contextlib
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "import", "Help ▸ Guided Tours ▸ Importing Documents, clicked to its end, shows the "
                  "user guide"),
    (2, "keys", "the highlight tour stepped by Space to the step over the side notes it opens, "
                "left there by Escape; the window takes the pointer again"),
    (3, "highlight", "the highlight tour, clicked to its end, shows the user guide and leaves "
                     "the sample document's pages on the board"),
    (4, "card", "the card tour opens the sample excerpt in the note editor and closes it "
                "at its end"),
    (5, "flashcards", "the flashcard tour points at the notebook's card filter, starts a review "
                      "and turns the card over; its end closes the card"),
    (6, "outline", "the outline tour points at the split's arrow that widens the notebook and "
                   "at the notebook bar's Outline button, switches to the notebook's outline and mind map, turns multiple selection "
                   "on and off again at its end"),
    (7, "from-notebook", "the highlight tour started over the notebook shown alone shows every "
                         "step, each over what it names: the arrow that widens the document, "
                         "the clip tools, the whole side notes column"),
    (8, "escape-menu", "Escape at the highlight tour's menu step ends the tour and takes the "
                       "excerpt's menu with it"),
    (9, "small-window", "in a small window, organizing with the notebook alone, the highlight "
                        "tour's first step circles the split's arrow with its whole handle on "
                        "screen, and each later step stands over what it names"),
    (10, "flashcards-document", "the flashcard tour started over the document alone opens "
                                "the card filter in the window and circles its choices"),
    (11, "small-tours", "in a window of 1024 by 640 the import, card, flashcard and outline tours "
                        "light what each step names, their captions clear of it, inside the "
                        "window"),
]

HIGHLIGHT_CAPTIONS = [
    "Switch to Book view mode",
    "Use highlight tools to make highlights",
    "Leave the new highlight in focus",
    "Click the menu item to start notetaking on margin side",
    "Notetaking on margin side",
]

CARD_CAPTIONS = [
    "Select a note from highlight\nYou can also select from Outline or Mindmap",
    "Start editing note in card form",
    "Add comments, tags and more editing features",
    "Enter the title of the note here",
    "View the question side of the card",
    "Edit the question side of the card",
    "Select one or several parts of the note as the question of the card.\nUse a rectangular "
    "or lasso to blur any portion of the card",
]
FLASHCARD_CAPTIONS = [
    "Start Flashcards playing",
    "You could set the filter options before or after starting",
    "Study Flashcards in default question / answer mode",
    "Switch between question and answer",
    "You can rate the review result, Corvanelle will automatically remind you to review again "
    "according to the learning curve at the appropriate time",
    "Autoplay the flashcards with Text to Speech",
]
OUTLINE_CAPTIONS = [
    "Switch to notebook view to organize notes",
    "Switch between Outline view and Mindmap view",
    "Organize in Outline\nSwipe to Indent / Outdent",
    "Organize in Outline\nLongPress drag to change order",
    "Organize in Mindmap\nDrag to change hierarchy or position",
    "Create a new empty note in Outline and Mindmap\nYou can add comments or highlight later",
    "Multiple selection editing",
    "You can change color,add tags,merge,regroup,clone",
    "You can also multi-select by search",
]


def holds(lit, shape, box, slack=1):
    """Whether the lit area (x, y, w, h) of that shape holds the box: the whole of it, or for
    an oval (which may round a square button's corners off) the middles of its four sides."""
    x, y, w, h = lit
    bx, by, bw, bh = box
    inside = (bx >= x - slack and by >= y - slack and bx + bw <= x + w + slack
              and by + bh <= y + h + slack)
    if shape != "oval" or not inside:
        return inside
    cx, cy, a, b = x + w / 2, y + h / 2, w / 2 + slack, h / 2 + slack
    return all(((px - cx) / a) ** 2 + ((py - cy) / b) ** 2 <= 1
               for px, py in ((bx, by + bh / 2), (bx + bw, by + bh / 2), (bx + bw / 2, by),
                              (bx + bw / 2, by + bh)))


def overlap(a, b):
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3]
            and b[1] < a[1] + a[3])


def union(boxes):
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[0] + b[2] for b in boxes)
    y1 = max(b[1] + b[3] for b in boxes)
    return (x0, y0, x1 - x0, y1 - y0)


class Tours(Journey):
    def overlay(self):
        return [n for n in D.find_all(self.app(), name="Guided tour") if D.showing(n)]

    def caption(self):
        shown = self.overlay()
        return (D._safe(lambda: shown[0].description, "") or "") if shown else None

    def start_tour(self, item):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        D.press(D.find(bar, "the 'Help' menu", name="Help"))
        D.press(D.find(self.app(), "the 'Guided Tours' submenu", timeout=5, role="menu item",
                       name="Guided Tours"))
        D.press(D.find(self.app(), f"the tour '{item}'", timeout=5, role="menu item",
                       name=item))
        self.close_stray_menu()
        D.wait_for(f"the overlay of the tour '{item}'", lambda: self.overlay() or None, 15)

    def tour_parts(self):
        """The shown step's lit area (x, y, w, h) and its shape's name, and its caption's box;
        None for a part the step does not show."""
        shown = self.overlay()
        if not shown:
            return None, "", None
        lit = [n for n in D.find_all(shown[0], name="Lit area") if D.showing(n)]
        caption = [n for n in D.find_all(shown[0], name="Tour caption") if D.showing(n)]
        return (D.extents(lit[0]) if lit else None, D.description_of(lit[0]) if lit else "",
                D.extents(caption[0]) if caption else None)

    def parts_inside_window(self, shot):
        """Fails when the step's lit area or its caption stands partly outside the window."""
        wx, wy, ww, wh = D.extents(self.main_window())
        lit, _, caption = self.tour_parts()
        for what, box in (("lit area", lit), ("caption", caption)):
            if box is None:
                continue
            x, y, w, h = box
            if x < wx - 1 or y < wy - 1 or x + w > wx + ww + 1 or y + h > wy + wh + 1:
                self.shot(f"{shot}-outside-FAILED")
                raise D.StepFailed(f"the step '{self.caption()}' has its {what} at {box}, partly "
                                   f"outside the window {(wx, wy, ww, wh)}")

    def points_at(self, box, what, shot, snug=False):
        """Fails unless the step's lit area holds the whole of box (x, y, w, h), its caption
        stands clear of it, and both are inside the window; snug, unless the lit area is at
        most twice as large as the box."""
        lit, shape, caption = None, "", None
        # The cut-out may follow an element still settling; it stands still within a second.
        for _ in range(10):
            lit, shape, caption = self.tour_parts()
            if lit is not None and holds(lit, shape, box):
                break
            time.sleep(0.1)
        if lit is None or not holds(lit, shape, box):
            self.shot(f"{shot}-FAILED")
            raise D.StepFailed(f"the step '{self.caption()}' lights {lit} ({shape}), which does "
                               f"not hold {what} at {box}")
        if snug and lit[2] * lit[3] > 2 * box[2] * box[3]:
            self.shot(f"{shot}-FAILED")
            raise D.StepFailed(f"the step '{self.caption()}' lights {lit}, far more than "
                               f"{what} at {box}")
        if caption is not None and overlap(caption, box):
            self.shot(f"{shot}-FAILED")
            raise D.StepFailed(f"the step '{self.caption()}' has its caption at {caption}, over "
                               f"{what} at {box}")
        self.parts_inside_window(shot)
        self.shot(shot)

    def play(self, item, shot, checks=None):
        """Starts the tour from the menu and clicks on until its overlay is gone; returns the
        captions shown, in order. Every step's lit area and caption must be inside the window;
        checks maps a caption to a call that checks the window while that step shows (it may
        fail the step)."""
        self.start_tour(item)
        self.shot(f"{shot}-first")
        captions = []
        for _ in range(20):
            if not self.overlay():
                break
            caption = self.caption()
            if caption and (not captions or captions[-1] != caption):
                captions.append(caption)
                self.shot(f"{shot}-step{len(captions)}")
                if checks and caption in checks:
                    checks[caption]()
                self.parts_inside_window(f"{shot}-step{len(captions)}")
            x, y, w, h = D.extents(self.overlay()[0])
            # A click away from the window's middle, where a step's menu may stand.
            D.move_pointer(x + w * 0.3, y + h * 0.85)
            D.xdotool("click", "1")
            time.sleep(1.0)
        D.wait_for(f"the end of the tour '{item}'", lambda: not self.overlay() or None, 10)
        return captions

    def expect_captions(self, item, seen, wanted):
        if seen != wanted:
            raise D.StepFailed(f"the tour '{item}' showed the captions {seen}, not {wanted}")

    def editor(self):
        return [n for n in D.find_all(self.app(), name="Note editor") if D.showing(n)]

    def guide_shown(self):
        guide = D.find(self.app(), "the user guide's window after the tour", timeout=10,
                       role="dialog", name="User Guide")
        D.find(guide, "the guide's text", name="User guide text")
        return guide

    def close_guide(self, guide):
        D.click_centre(D.find(guide, "the guide's Close button", role="push button",
                              name="Close"))
        D.absent(self.app(), "the user guide's window after Close", timeout=5, role="dialog",
                 name="User Guide")

    def import_checks(self, shot):
        """The import tour's steps each light what they name: the Documents tab (on the
        window's edge), and the import menu as it opened."""
        def tab():
            button = D.wait_for("the library's Documents tab",
                                lambda: self.showing_button("Documents") or None, 10)
            self.points_at(D.extents(button[0]), "the Documents tab", f"{shot}-tab")

        def menu():
            opened = D.wait_for("the import menu", lambda: [
                n for n in D.find_all(self.app(), name="Import")
                if D.showing(n) and D.role_name(n) != "push button"] or None, 10)
            self.points_at(D.extents(opened[0]), "the import menu", f"{shot}-menu")
        return {"Switch to 'Books' panel": tab, "Choose how books are imported": menu}

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        time.sleep(1.0)
        self.play("Importing Documents", "01-import", self.import_checks("01-import"))
        guide = self.guide_shown()
        self.shot("01-guide-after-import-tour")
        self.close_guide(guide)

    def step_2(self):
        item = "Highlights and Side Notes"
        self.start_tour(item)
        self.shot("02-keys-first")
        captions = [self.caption()]
        for _ in range(12):
            if captions[-1] == "Notetaking on margin side":
                break
            D.key("space")
            D.wait_for("the next step after Space", lambda: (
                not self.overlay() or self.caption() != captions[-1]) or None, 10)
            if not self.overlay():
                raise D.StepFailed(f"the tour ended by Space before its side notes step, "
                                   f"after {captions}")
            captions.append(self.caption())
        self.shot("02-keys-side-notes")
        if captions[-1] != "Notetaking on margin side":
            raise D.StepFailed(f"Space stepped the tour through {captions} without reaching "
                               "its side notes step")
        # The side notes opened under this step, their editor taking the keys; the tour has
        # them still.
        time.sleep(1.5)
        D.key("Escape")
        try:
            D.wait_for("the tour gone after Escape", lambda: not self.overlay() or None, 10)
        except D.StepFailed:
            self.shot("02-keys-escape-FAILED")
            raise D.StepFailed(f"Escape did not leave the tour at '{self.caption()}'") from None
        self.shot("02-keys-after-escape")
        guide = [n for n in D.find_all(self.app(), role="dialog", name="User Guide")
                 if D.showing(n)]
        if guide:
            self.close_guide(guide[0])
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        help_menu = D.find(bar, "the 'Help' menu", name="Help")
        x, y, w, h = D.extents(help_menu)
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        D.find(self.app(), "the Help menu opened by the pointer after the tour", timeout=5,
               role="menu item", name="Guided Tours")
        self.shot("02-keys-window-usable")
        D.key("Escape")
        self.close_stray_menu()

    def showing_button(self, name):
        return [n for n in D.find_all(self.app(), role="push button", name=name)
                if D.showing(n) and D.extents(n)[2] > 0]

    def lit(self, box, what, shot):
        """Fails unless most of box (x, y, w, h) is outside the tour's dimming: the cut-out
        stands over it."""
        png = self.shot(shot)
        share = D.count_pixels(png, box, lambda r, g, b: max(r, g, b) >= 140) / max(
            1, box[2] * box[3])
        if share < 0.5:
            raise D.StepFailed(f"the tour's cut-out is not over {what}: {share:.0%} of "
                               f"{box} is lit")

    def highlight_checks(self, shot):
        """The checks of the highlight tour's steps: each cut-out over what its caption names."""
        def widen():
            button = D.wait_for("the split's arrow that widens the document",
                                lambda: self.showing_button("Widen the document") or None, 10)
            self.lit(D.extents(button[0]), "the arrow that widens the document",
                     f"{shot}-widen")
            # The whole handle on screen: on the window's edge (the notebook alone) half of
            # it, and of the circle round its arrow, stood off the screen.
            self.inside_window("the split's handle", D.find(
                self.app(), "the split's handle", name="Resize the panes"), f"{shot}-handle")

        def tools():
            tool = D.wait_for("the clip tools", lambda: self.showing_button("Select text")
                              or None, 10)
            self.lit(D.extents(tool[0]), "the clip tools", f"{shot}-tools")

        def column():
            handle = D.wait_for("the side notes column's handle",
                                lambda: self.showing_button("Side notes") or None, 10)
            time.sleep(1.0)
            # (A side note titled so is a button too: the handle is the leftmost.)
            hx, hy, hw, hh = D.extents(min(handle, key=lambda n: D.extents(n)[0]))
            x, y, w, h = D.extents(self.overlay()[0])
            # The column's lower part, below the first side notes and the caption's reach.
            box = (hx + hw + 10, y + int(h * 0.72), x + w - (hx + hw + 10) - 20, 24)
            self.lit(box, "the lower part of the side notes column", f"{shot}-column")
        return {HIGHLIGHT_CAPTIONS[0]: widen, HIGHLIGHT_CAPTIONS[1]: tools,
                HIGHLIGHT_CAPTIONS[4]: column}

    def inside_window(self, what, node, shot):
        wx, wy, ww, wh = D.extents(self.main_window())
        x, y, w, h = D.extents(node)
        if x < wx or y < wy or x + w > wx + ww or y + h > wy + wh:
            self.shot(f"{shot}-FAILED")
            raise D.StepFailed(f"{what} at {(x, y, w, h)} stands partly outside the window "
                               f"{(wx, wy, ww, wh)}")

    def menu_strip(self):
        """The row of the excerpt's menu, (x, y, w, h), inside its items' top and bottom."""
        research = D.wait_for("the excerpt's menu", lambda: self.showing_button("Research")
                              or None, 10)[0]
        _, ry, _, rh = D.extents(research)
        row = [D.extents(n) for n in D.find_all(self.app(), role="push button")
               if D.showing(n) and abs(D.extents(n)[1] - ry) <= 3 and D.extents(n)[3] == rh]
        x0 = min(e[0] for e in row)
        x1 = max(e[0] + e[2] for e in row)
        return (x0, ry + 4, x1 - x0, rh - 8)

    def caption_clear_of_menu(self, shot):
        """Fails when the tour's caption (white text) stands over the excerpt's menu, which
        the tour dims."""
        box = self.menu_strip()
        png = self.shot(shot)
        white = D.count_pixels(png, box, lambda r, g, b: min(r, g, b) >= 230)
        if white > 20:
            raise D.StepFailed(f"the tour's caption stands over the excerpt's menu: {white} "
                               f"white pixels in {box}")

    def close_guide_if_shown(self):
        try:
            guide = self.guide_shown()
        except D.StepFailed:
            return
        self.close_guide(guide)

    def step_3(self):
        item = "Highlights and Side Notes"
        seen = self.play(item, "02-highlight", self.highlight_checks("02-highlight"))
        # A second run over the board the first left shows every step again.
        self.expect_captions(item, seen, HIGHLIGHT_CAPTIONS)
        guide = self.guide_shown()
        self.shot("02-guide-after-highlight-tour")
        self.close_guide(guide)

        def pages():
            return [p for p in D.find_all(self.app(), role="image")
                    if re.fullmatch(r"Page \d+", D.name_of(p)) and D.showing(p)
                    and D.extents(p)[2] > 50] or None
        try:
            D.wait_for("the sample document's pages on the board after the tour", pages, 10)
        except D.StepFailed:
            self.shot("02-board-FAILED")
            raise D.StepFailed("the highlight tour left the board without the sample "
                               "document's pages") from None
        self.shot("02-board-after-tour")

    def play_card(self, shot):
        def editor_open():
            D.wait_for("the note editor open under the tour", lambda: self.editor() or None, 10)
            self.shot(f"{shot}-editor")

        def question():
            # Choosing the parts of the note that ask the question: on the card itself.
            card = D.wait_for("the card in the note editor", lambda: [
                n for n in D.find_all(self.editor()[0], name="Note card") if D.showing(n)]
                or None, 10)[0]
            self.points_at(D.extents(card), "the card", f"{shot}-question")
        item = "Editing Cards"
        seen = self.play(item, shot, {
            CARD_CAPTIONS[0]: lambda: self.caption_clear_of_menu(f"{shot}-menu-clear"),
            CARD_CAPTIONS[2]: editor_open, CARD_CAPTIONS[6]: question})
        self.expect_captions(item, seen, CARD_CAPTIONS)
        self.close_guide(self.guide_shown())
        D.wait_for("the note editor closed after the card tour", lambda: not self.editor() or None,
                   10)
        self.shot(f"{shot}-after")

    def step_4(self):
        self.play_card("03-card")

    def flashcard_checks(self, shot, start=None, pixels=True):
        """The checks of the flashcard tour's steps; `start` checks its first. pixels: the
        menu bar is light, and a lit title shows so on screen."""
        def reviewing():
            D.wait_for("the card under review in the note editor", lambda: self.editor() or None,
                       10)
            # The filter is set: it closes as the review starts, not stand over the card.
            try:
                D.wait_for("the card filter closed as the review starts",
                           lambda: not self.card_filter() or None, 5)
            except D.StepFailed:
                self.shot(f"{shot}-card-filter-left-FAILED")
                raise
            # Turning the card over: the Cards menu, whose Turn Over does it.
            if pixels:
                self.lit(self.cards_menu(), "the Cards menu's title", f"{shot}-turn-over")
            self.points_at(self.cards_menu_title(), "the Cards menu's title",
                           f"{shot}-turn-over-title")

        def turned():
            D.find(self.app(), "the card turned over, with its review answers", timeout=10,
                   name="Review answer")
            self.shot(f"{shot}-card-turned")
            # The caption speaks of rating the review: the lit area holds all three answers.
            answers = [D.wait_for(f"the answer '{name}'", lambda name=name: [
                n for n in self.showing_button(name)] or None, 10)[0] for name in
                ("Hard", "Good", "Easy")]
            self.points_at(union([D.extents(a) for a in answers]), "the three answers",
                           f"{shot}-answers")

        def speech():
            # Reading aloud: the Cards menu, whose Read Aloud does it.
            self.points_at(self.cards_menu_title(), "the Cards menu's title", f"{shot}-speech")

        def filter_shown():
            D.wait_for("the card filter open under the tour", lambda: self.card_filter() or None,
                       10)
            # The caption names the filter's choices: the cut-out is round them all.
            choices = D.find(self.app(), "the card filter's choices", name="Filter choices")
            x, y, w, h = D.extents(choices)
            time.sleep(0.5)
            for part, box in (("top", (x + 8, y + 4, w - 16, 12)),
                              ("bottom", (x + 8, y + h - 16, w - 16, 12))):
                self.lit(box, f"the {part} of the card filter's choices",
                         f"{shot}-card-filter-{part}")

        def play():
            # Playing in question and answer: the Cards menu, whose Play does it.
            if pixels:
                self.lit(self.cards_menu(), "the Cards menu's title", f"{shot}-play")
            self.points_at(self.cards_menu_title(), "the Cards menu's title", f"{shot}-play-title")

        checks = {FLASHCARD_CAPTIONS[1]: filter_shown, FLASHCARD_CAPTIONS[2]: play,
                  FLASHCARD_CAPTIONS[3]: reviewing, FLASHCARD_CAPTIONS[4]: turned,
                  FLASHCARD_CAPTIONS[5]: speech}
        if start:
            checks[FLASHCARD_CAPTIONS[0]] = start
        return checks

    def cards_menu(self):
        x, y, w, h = self.cards_menu_title()
        return (x + 2, y + 2, w - 4, h - 4)

    def cards_menu_title(self):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        return D.extents(D.find(bar, "the 'Cards' menu", name="Cards"))

    def play_flashcards(self, shot, start=None, pixels=True):
        item = "Flashcards"
        seen = self.play(item, shot, self.flashcard_checks(shot, start, pixels))
        self.expect_captions(item, seen, FLASHCARD_CAPTIONS)
        self.close_guide(self.guide_shown())
        D.wait_for("the card closed after the flashcard tour", lambda: not self.editor() or None,
                   10)
        D.wait_for("the card filter closed after the flashcard tour",
                   lambda: not self.card_filter() or None, 5)
        self.shot(f"{shot}-after")

    def step_5(self):
        def start():
            # The board has no flashcards button: the notebook's card filter, where a review
            # starts, stands in for it.
            button = D.wait_for("the card filter button of the notebook's search field",
                                lambda: self.showing_button("Card filter") or None, 10)
            self.lit(D.extents(button[0]), "the card filter button", "04-flashcards-start")
        self.play_flashcards("04-flashcards", start)

    def card_filter(self):
        return [n for n in D.find_all(self.app(), name="Card filter")
                if D.showing(n) and D.role_name(n) != "push button"]

    def colour_button(self):
        return [n for n in D.find_all(self.app(), role="push button", name="Colour")
                if D.showing(n)]

    def view_menu_title(self):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        return D.extents(D.find(bar, "the 'View' menu", name="View"))

    def play_outline(self, shot, captions=None):
        def widen():
            # The board organizes the notebook beside the document: the split's arrow; else the
            # View menu, which holds the notebook view.
            button = self.showing_button("Widen the notebook")
            if captions is not None or button:
                button = D.wait_for("the split's arrow that widens the notebook",
                                    lambda: self.showing_button("Widen the notebook") or None, 10)
                self.lit(D.extents(button[0]), "the arrow that widens the notebook",
                         f"{shot}-widen")
                self.points_at(D.extents(button[0]), "the arrow that widens the notebook",
                               f"{shot}-widen-lit")
            else:
                self.points_at(self.view_menu_title(), "the View menu's title", f"{shot}-view")

        def switch():
            # The board has no outline and mind map switch: the notebook bar's Outline button,
            # shown while organizing; else the View menu, which holds both views.
            if captions is None and not self.showing_button("Outline"):
                self.points_at(self.view_menu_title(), "the View menu's title",
                               f"{shot}-switch-view")
                return
            button = D.wait_for("the notebook bar's Outline button",
                                lambda: self.showing_button("Outline") or None, 10)
            self.lit(D.extents(button[0]), "the Outline button", f"{shot}-switch")
            self.points_at(D.extents(button[0]), "the Outline button", f"{shot}-switch-lit")

        def selecting():
            D.wait_for("multiple selection on, with its Colour button", lambda: self.colour_button()
                       or None, 10)
            self.shot(f"{shot}-selecting")
            # The caption names what the selection bar does: the bar, its colour, tag, merge
            # and regroup buttons among the rest, is lit, and little besides.
            bar = D.find(self.app(), "the selection bar", name="Edit selected notes")
            self.points_at(D.extents(bar), "the selection bar", f"{shot}-selecting-lit",
                           snug=True)
        item = "Outline and Mind Map"
        seen = self.play(item, shot, {OUTLINE_CAPTIONS[0]: widen,
                                      OUTLINE_CAPTIONS[1]: switch,
                                      OUTLINE_CAPTIONS[7]: selecting})
        if captions is not None:
            self.expect_captions(item, seen, captions)
        self.close_guide(self.guide_shown())
        D.wait_for("multiple selection off after the outline tour",
                   lambda: not self.colour_button() or None, 10)
        self.shot(f"{shot}-after")

    def step_6(self):
        # This board has no new-note button: that step is passed over. The notebook's search
        # field is there, since the highlight tour left the board organising its notes (while
        # a document is only read there is none, and that step is passed over too).
        self.play_outline("05-outline", [c for i, c in enumerate(OUTLINE_CAPTIONS) if i != 5])

    def step_7(self):
        # The outline tour left the notebook alone on the board, its side notes hidden.
        item = "Highlights and Side Notes"
        seen = self.play(item, "06-from-notebook", self.highlight_checks("06-from-notebook"))
        self.expect_captions(item, seen, HIGHLIGHT_CAPTIONS)
        self.close_guide(self.guide_shown())

    def step_8(self):
        item = "Highlights and Side Notes"
        self.start_tour(item)
        for _ in range(8):
            if self.caption() == HIGHLIGHT_CAPTIONS[3]:
                break
            before = self.caption()
            D.key("space")
            D.wait_for("the next step after Space", lambda: (
                not self.overlay() or self.caption() != before) or None, 10)
        if self.caption() != HIGHLIGHT_CAPTIONS[3]:
            raise D.StepFailed(f"Space did not reach the menu's step, at '{self.caption()}'")
        D.wait_for("the excerpt's menu under the tour", lambda: self.showing_button("Research")
                   or None, 10)
        self.shot("07-escape-menu-before")
        D.key("Escape")
        D.wait_for("the tour gone after Escape", lambda: not self.overlay() or None, 10)
        time.sleep(0.5)
        self.close_guide_if_shown()
        try:
            D.wait_for("the excerpt's menu gone with the tour",
                       lambda: not self.showing_button("Research") or None, 5)
        except D.StepFailed:
            self.shot("07-escape-menu-FAILED")
            raise
        self.shot("07-escape-menu-after")

    @contextlib.contextmanager
    def small_window(self):
        """The main window at 1024 by 640 while the block runs, then at its size again."""
        ids = self.main_window_ids()
        if not ids:
            raise D.StepFailed("the main window is not found among the program's windows")
        _, _, width0, height0 = D.extents(self.main_window())
        try:
            D.xdotool("windowsize", ids[0], "1024", "640")
            D.wait_for("the window 1024 wide",
                       lambda: D.extents(self.main_window())[2] == 1024 or None, 10)
            yield
        finally:
            D.xdotool("windowsize", ids[0], str(width0), str(height0))

    def step_9(self):
        with self.small_window():
            # Organizing, with the notebook alone: the split's handle stands on the edge.
            self.menu_item("Study", "Organise")
            self.menu_item("View", "Notebook")
            time.sleep(1.0)
            self.shot("09-small-notebook")
            item = "Highlights and Side Notes"
            seen = self.play(item, "09-small", self.highlight_checks("09-small"))
            self.expect_captions(item, seen, HIGHLIGHT_CAPTIONS)
            self.close_guide(self.guide_shown())

    def step_11(self):
        with self.small_window():
            time.sleep(1.0)
            self.play("Importing Documents", "11-small-import",
                      self.import_checks("11-small-import"))
            self.close_guide(self.guide_shown())
            self.play_card("11-small-card")
            # The board reads the sample here with its bars dark, the menu bar's too: a lit
            # title is no brighter on screen, and only where the step lights is checked.
            self.play_flashcards("11-small-flashcards", pixels=False)
            self.play_outline("11-small-outline")

    def step_10(self):
        # The notebook's pane leaves the window while the document shows alone.
        self.menu_item("View", "Document")
        time.sleep(1.0)
        self.shot("10-document-alone")
        self.play_flashcards("10-flashcards-document")


if __name__ == "__main__":
    sys.exit(run(Tours, STEPS))
