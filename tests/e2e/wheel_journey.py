# SPDX-License-Identifier: AGPL-3.0-or-later
"""The mouse wheel in the views that scroll, besides the pages and the outline: the library's
grids (Documents, Notebooks, Card Decks) scroll with the wheel; the mind map scrolls with the
wheel, sideways with Shift+wheel and zooms with Ctrl+wheel; the note cards turn with the wheel
and with Shift+wheel. Each move is read twice: in what the accessibility tree says of the
view's contents (where they stand, how large they are) and in the screen's pixels.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "fill", "a document, a notebook and two card decks made, so that each grid of a small "
                "window holds more than it shows"),
    (2, "grids", "the wheel scrolls the Documents, Notebooks and Card Decks grids down and "
                 "back up"),
    (3, "map", "over the mind map the wheel scrolls up and down, Shift+wheel sideways, and "
               "Ctrl+wheel zooms in and out"),
    (4, "cards", "over a note's card the wheel and Shift+wheel turn to the next note's card "
                 "and back"),
]

SAMPLE = "Corvanelle Notebook Sample"
NOTEBOOK = "Wheel notebook"
DECKS = ("Wheel deck one", "Wheel deck two")
# Small enough that a grid has one column and shows less than two rows of tiles.
SMALL = (460, 480)


class WheelJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")

    # -- helpers ----------------------------------------------------------------------------

    def main_window_id(self):
        """The X window of the program wide enough to be its main window (not a menu, a
        popover or a tip)."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid)], capture_output=True, text=True,
                             timeout=20).stdout.split()
        best = None
        for wid in ids:
            size = subprocess.run(["xdotool", "getwindowgeometry", wid],
                                  capture_output=True, text=True, timeout=20).stdout
            m = re.search(r"Geometry: (\d+)x(\d+)", size)
            if m and int(m.group(1)) >= 400 and (not best or int(m.group(1)) > best[1]):
                best = (wid, int(m.group(1)))
        if not best:
            raise D.StepFailed("the main window is not found among the program's windows")
        return best[0]

    def resize(self, width, height):
        D.xdotool("windowsize", self.main_window_id(), str(width), str(height))
        D.wait_for(f"the window {width}x{height}", lambda: tuple(
            D.extents(self.main_window())[2:]) == (width, height), 10)

    def wheel_at(self, x, y, button, times=3, keys=()):
        """Wheel clicks at (x, y) (4 up, 5 down, 6 left, 7 right), with keys held."""
        # No "--sync": a pointer already there sends no motion, and the wait would never end.
        D.xdotool("mousemove", str(int(x)), str(int(y)))
        time.sleep(0.1)
        for k in keys:
            D.xdotool("keydown", k)
        try:
            for _ in range(times):
                D.xdotool("click", str(button))
                time.sleep(0.05)
        finally:
            for k in reversed(keys):
                D.xdotool("keyup", k)

    def moved(self, what, act, probe, changed, box, shot, timeout=5):
        """Runs `act` (the wheel clicks) and waits until `changed(before, now)` holds for the
        state `probe` reads; the screen in `box` must have changed as well. Answers the new
        state."""
        before_state = probe()
        before = self.shot(f"{shot}-before")
        act()

        def done():
            now = probe()
            return now if now is not None and changed(before_state, now) else None
        try:
            state = D.wait_for(what, done, timeout)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the view's state stayed {before_state} "
                               f"(now {probe()})") from None
        time.sleep(0.4)  # a glide ends; the picture is the settled one
        state = probe()
        after = self.shot(shot)
        if D.pixels_changed(before, after, box) < 200:
            raise D.StepFailed(f"{what}: the state moved ({before_state} -> {state}) but the "
                               f"screen did not change")
        return state

    def show_pane(self, button):
        D.press(D.find(self.app(), f"the sidebar's {button} button", role="push button",
                       name=button))

    def pane(self, name):
        return D.wait_for(f"the {name} pane shown", lambda: next(
            (p for p in D.find_all(self.app(), role="filler", name=name)
             if D.showing(p) and D.extents(p)[2] > 50), None), 10)

    def tiles(self, pane, kinds):
        """(name, x, y, w, h) of the tiles of those kinds the pane lists, in the pane's
        order."""
        return [(D.name_of(t), *D.extents(t)) for t in D.find_all(pane, role="filler")
                if any(k in (t.description or "") for k in kinds)]

    # -- the steps --------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        time.sleep(1.0)
        # A document beside the sample one: imported, it opens; the library is under the board.
        self.import_through_panel(self.pdf)
        D.find(self.app(), "the study board with the imported document", timeout=30,
               role="filler", name="Study board")
        self.back_to_library()
        # A notebook beside the sample; a new one opens in the board.
        self.show_pane("Notebooks")
        D.press(D.find(self.app(), "the New Notebook button", role="push button",
                       name="New Notebook"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog",
                        name="New Notebook")
        D.set_text(D.find(dialog, "the title field", role="text"), NOTEBOOK)
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        D.wait_for("the new notebook in the store", lambda: self.query_store(
            "select 1 from Topic where title = ?", (NOTEBOOK,)), 10)
        # It opens in the board with its documents list, where the document goes to it.
        title = D.find(self.app(), "the documents list of the new notebook", timeout=15,
                       role="label", name=f"Documents of {NOTEBOOK}")
        D.press(D.find(self.app(), "the list's + for ltnews20", role="push button",
                       name="Add ltnews20 to the notebook"))
        D.wait_for("ltnews20 in the new notebook", lambda: self.query_store(
            "select 1 from Topic where title = ? and localbookmd5 is not null", (NOTEBOOK,)), 10)
        D.press(D.find(title.parent, "the list's Close button", role="push button",
                       name="Close"))
        D.absent(self.app(), "the documents list", role="label", name=f"Documents of {NOTEBOOK}")
        self.back_to_library()
        # Two decks; a new deck opens, and says that it has no cards yet.
        self.show_pane("Card Decks")
        for title in DECKS:
            D.press(D.find(self.app(), "the New Card Deck button", role="push button",
                           name="New Card Deck"))
            time.sleep(0.3)
            dialog = D.find(self.app(), "the new-deck prompt", role="dialog",
                            name="New Card Deck")
            D.set_text(D.find(dialog, "the title field", role="text"), title)
            time.sleep(0.3)
            D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
            D.wait_for(f"the deck '{title}' in the store", lambda: self.query_store(
                "select 1 from Topic where title = ?", (title,)), 10)
            D.absent(self.app(), "the new-deck prompt", role="dialog", name="New Card Deck")
            words = D.find(self.app(), "the words that the new deck has no cards", timeout=15,
                           role="label", contains="has no cards yet")
            box = words.parent
            while box is not None and D.role_name(box) not in ("alert", "dialog"):
                box = box.parent
            D.press(D.find(box or self.app(), "the message's OK button", role="push button",
                           name="OK"))
            D.absent(self.app(), "the message that the deck has no cards", role="label",
                     contains="has no cards yet")
            # The notes to make cards of come next: those found go to the deck (an empty deck
            # is not listed).
            def enabled(name):
                return next((b for b in D.find_all(self.app(), role="push button", name=name)
                             if D.showing(b)
                             and b.getState().contains(D.pyatspi.STATE_SENSITIVE)), None)
            D.click_centre(D.find(self.app(), "the browser's search field", role="text",
                                  name="Search study notes"))
            time.sleep(0.3)
            D.type_text("Outline")
            # On a loaded machine the notes found, and the buttons they enable, can take more
            # than ten seconds.
            D.click_centre(D.wait_for("the notes browser's ALL enabled",
                                      lambda: enabled("ALL"), 30))
            D.click_centre(D.wait_for("Copy to Card Deck enabled",
                                      lambda: enabled("Copy to Card Deck"), 30))
            D.wait_for(f"cards in '{title}'", lambda: self.query_store(
                "select 1 from BookNote n join Topic t on n.topicid = t.topicid "
                "where t.title = ?", (title,)), 10)
            D.wait_for("the notes browser closed", lambda: not [
                b for b in D.find_all(self.app(), role="push button", name="Copy to Card Deck")
                if D.showing(b)], 10)
            self.back_to_library()
        self.shot("01-filled")

    def step_2(self):
        wx, wy, self.full_width, self.full_height = D.extents(self.main_window())
        self.resize(*SMALL)
        # The Documents pane holds the guide's folder of videos beside the imported document.
        for button, kinds, count in (("Documents", ("Document", "Folder"), 2),
                                     ("Notebooks", ("Notebook",), 2),
                                     ("Card Decks", ("Notebook",), len(DECKS))):
            self.show_pane(button)
            pane = self.pane(button)
            try:
                D.wait_for(f"{count} tiles in the {button} grid",
                           lambda: len(self.tiles(pane, kinds)) >= count, 10)
            except D.StepFailed:
                raise D.StepFailed(f"the {button} grid lists {self.tiles(pane, kinds)}") from None
            time.sleep(0.5)
            first = self.tiles(pane, kinds)[0][0]

            def top():
                # Where the first tile stands: it moves up as the grid scrolls down.
                found = [t for t in self.tiles(pane, kinds) if t[0] == first]
                return found[0][2] if found else None
            px, py, pw, ph = D.extents(pane)
            box = (px, py, pw, ph)
            x, y = px + pw // 2, py + ph * 2 // 3
            shot = button.lower().replace(" ", "-")
            start = top()
            down = self.moved(f"the {button} grid scrolled down by the wheel",
                              lambda: self.wheel_at(x, y, 5), top,
                              lambda a, b: b < a - 20, box, f"02-{shot}-down")
            self.moved(f"the {button} grid scrolled back up by the wheel",
                       lambda: self.wheel_at(x, y, 4), top,
                       lambda a, b: b >= start - 2 and b > a + 20, box, f"02-{shot}-up")
            if down >= start:
                raise D.StepFailed(f"the {button} grid did not scroll down: {start} -> {down}")
        self.resize(self.full_width, self.full_height)

    def map_view(self):
        return D.wait_for("the notebook pane's mind map", lambda: next(
            (m for m in D.find_all(self.app(), name="Mind map view")
             if D.showing(m) and D.extents(m)[2] > 100), None), 10)

    def map_nodes(self):
        """(name, x, y, w, h) of the map's nodes on screen, in the canvas's order."""
        return [(D.name_of(n), *D.extents(n))
                for n in D.find_all(self.map_view(), role="list item")]

    def empty_point(self):
        """A point of the map view clear of every node (with a margin)."""
        mx, my, mw, mh = D.extents(self.map_view())
        boxes = [n[1:] for n in self.map_nodes()]
        for fx, fy in ((0.5, 0.7), (0.2, 0.85), (0.8, 0.85), (0.2, 0.3), (0.8, 0.3),
                       (0.5, 0.9)):
            x, y = int(mx + mw * fx), int(my + mh * fy)
            if not any(bx - 30 <= x <= bx + bw + 30 and by - 30 <= y <= by + bh + 30
                       for bx, by, bw, bh in boxes):
                return x, y
        raise D.StepFailed("the map has no empty space to wheel over")

    def open_sample(self):
        """The sample notebook in the board, unless the board shows already."""
        if [b for b in D.find_all(self.app(), role="filler", name="Study board")
                if D.showing(b)]:
            return
        self.show_pane("Notebooks")
        pane = self.pane("Notebooks")
        D.click_centre(D.find(pane, "the sample notebook in the library", timeout=10,
                              role="filler", name=SAMPLE, description="Notebook"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")

    def step_3(self):
        self.open_sample()
        self.menu_item("View", "Mind Map")
        view = self.map_view()
        D.wait_for("the map's nodes", lambda: len(self.map_nodes()) >= 3, 10)
        time.sleep(1.0)
        self.shot("03-map")
        box = D.extents(view)
        first = self.map_nodes()[0][0]

        def node():
            found = [n for n in self.map_nodes() if n[0] == first]
            return found[0][1:] if found else None
        x, y = self.empty_point()
        # Down and back up.
        self.moved("the map scrolled down by the wheel", lambda: self.wheel_at(x, y, 5), node,
                   lambda a, b: b[1] < a[1] - 20 and abs(b[0] - a[0]) <= 2, box, "03-map-down")
        self.moved("the map scrolled up by the wheel", lambda: self.wheel_at(x, y, 4), node,
                   lambda a, b: b[1] > a[1] + 20 and abs(b[0] - a[0]) <= 2, box, "03-map-up")
        # Shift+wheel: sideways, and back.
        self.moved("the map scrolled sideways by Shift+wheel",
                   lambda: self.wheel_at(x, y, 5, keys=("shift",)), node,
                   lambda a, b: abs(b[0] - a[0]) > 20 and abs(b[1] - a[1]) <= 2, box,
                   "03-map-sideways")
        self.moved("the map scrolled back sideways by Shift+wheel",
                   lambda: self.wheel_at(x, y, 4, keys=("shift",)), node,
                   lambda a, b: abs(b[0] - a[0]) > 20 and abs(b[1] - a[1]) <= 2, box,
                   "03-map-sideways-back")
        # Ctrl+wheel forward zooms in (the nodes grow, the zoom shown), back zooms out.
        x, y = self.empty_point()
        zoomed = self.moved("the map zoomed in by Ctrl+wheel",
                            lambda: self.wheel_at(x, y, 4, keys=("ctrl",)), node,
                            lambda a, b: b[2] > a[2] * 1.1, box, "03-map-zoomed-in")
        label = [b for b in D.find_all(view, role="push button", name="Zoom")
                 if D.showing(b) and D.extents(b)[2] > 5]
        # The label is named "Zoom"; the percentage it shows is its description.
        words = (D.text_of(label[0]) or D._safe(lambda: label[0].description, "")) if label else ""
        if label and not re.search(r"\d+\s*%", words):
            raise D.StepFailed(f"the map's zoom label reads {words!r}, not a percentage")
        self.moved("the map zoomed out by Ctrl+wheel",
                   lambda: self.wheel_at(x, y, 5, times=6, keys=("ctrl",)), node,
                   lambda a, b: b[2] < zoomed[2] * 0.9, box, "03-map-zoomed-out")

    def card_words(self):
        """The words of the rows of the card in view, top to bottom (the cards beside it,
        made ready for a turn, lie outside the view)."""
        editors = [e for e in D.find_all(self.app(), role="filler", name="Note editor")
                   if D.extents(e)[2] > 0]
        if not editors:
            return None
        views = [c for c in D.find_all(editors[0], role="filler", name="Cards")
                 if D.extents(c)[2] > 100]
        if not views:
            return None
        vx, _, vw, _ = D.extents(views[0])

        def in_view(r):
            x, _, w, _ = D.extents(r)
            return vx <= x + w / 2 <= vx + vw
        rows = [(D.extents(r)[1], D.normalised(D.name_of(r)))
                for r in D.find_all(editors[0], role="filler")
                if D.name_of(r) and D.extents(r)[3] > 0 and D.extents(r)[2] > 0 and in_view(r)
                and D.name_of(r) not in ("Cards", "Card page", "Note card", "List", "Card row",
                                         "Note editor", "Move the editor")]
        return tuple(words for _, words in sorted(rows)) or None

    def step_4(self):
        self.open_sample()
        self.menu_item("View", "Outline")
        outline = D.wait_for("the outline", lambda: next(
            (o for o in D.find_all(self.app(), role="filler", name="Outline")
             if D.showing(o) and D.extents(o)[2] > 100), None), 10)
        row = D.wait_for("the outline row 'Outline'", lambda: next(
            (r for r in D.find_all(outline, role="list item", name="Outline")
             if D.extents(r)[3] > 5), None), 10)
        D.click_centre(row)
        # A click on a row opens its note menu too; Escape puts it away before the card shows.
        def menus():
            return [m for m in D.find_all(self.app(), role="filler", name="Note menu")
                    if D.showing(m) and D.extents(m)[2] > 5]
        try:
            D.wait_for("the row's note menu", menus, 5)
        except D.StepFailed:
            pass  # the row was chosen without its menu: nothing covers the card
        if menus():
            D.key("Escape")
            D.wait_for("the note menu closed", lambda: not menus(), 5)
        D.press(D.find(self.app(), "the bar's Card button", role="push button", name="Card"))
        D.wait_for("the note's card", self.card_words, 10)
        time.sleep(0.8)
        cards = D.wait_for("the cards", lambda: next(
            (c for c in D.find_all(self.app(), role="filler", name="Cards")
             if D.showing(c) and D.extents(c)[2] > 100), None), 10)
        box = D.extents(cards)
        cx, cy, cw, ch = box
        x, y = cx + cw // 2, cy + ch // 2
        self.shot("04-card")
        for keys, label in (((), "wheel"), (("shift",), "Shift+wheel")):
            start = self.card_words()
            turned = self.moved(f"the next note's card by the {label}",
                                lambda: self.wheel_at(x, y, 5, times=1, keys=keys),
                                self.card_words,
                                lambda a, b: b != a, box,
                                f"04-card-{label.lower().replace('+', '-')}-next")
            self.moved(f"the card before by the {label}",
                       lambda: self.wheel_at(x, y, 4, times=1, keys=keys), self.card_words,
                       lambda a, b: b == start, box,
                       f"04-card-{label.lower().replace('+', '-')}-back")
            if turned == start:
                raise D.StepFailed(f"the {label} showed the same card: {start}")


if __name__ == "__main__":
    sys.exit(run(WheelJourney, STEPS))
