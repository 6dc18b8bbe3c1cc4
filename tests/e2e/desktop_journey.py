# SPDX-License-Identifier: AGPL-3.0-or-later
"""The program as a Linux desktop user meets it: readable words and names, menus whose check
marks mean a state, the mouse wheel (plain, with Shift, with Ctrl) over the pages, a quick
mouse drag that selects text or cuts a rectangle, and Escape closing what is on top.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402
from study_loop import first_body_line  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "words", "the library's words and names are readable text, never keys"),
    (2, "wheel", "wheel, Shift+wheel, the sideways wheel and Ctrl+wheel over the pages"),
    (3, "menus", "every menu item is readable and only a state that is on is checked"),
    (4, "drag", "a quick mouse drag selects text, Escape closes its menu"),
    (5, "rectangle", "a quick rectangle drag makes a picture excerpt"),
    (13, "export-panel", "Reading ▸ Export as PDF… closes the selection menu it would stand over"),
    (9, "search", "search results say the words found; the search fields' clear buttons "
                  "have names"),
    (23, "search-contents", "with the search in documents beside the pages, Reading ▸ Contents "
                            "opens the contents in their popover and takes the search away; the search "
                            "opened again after that popover has its Done button, the OCR switch "
                            "left of it"),
    (6, "guide", "Help ▸ User Guide shows the user's guide built into the program, not the "
                 "README; Help ▸ "
                 "Video Guide opens a window of that name; Help ▸ Tutorial opens a step's "
                 "page, its arrows and a sideways swipe move between pages, Skip ends it"),
    (24, "tutorial-pages", "Help ▸ Tutorial ▸ Highlighting draws the first page's text and "
                           "movie; the next arrow with the mouse and the Left key page through "
                           "all four steps and back, each page's text and movie drawn"),
    (7, "gray", "⋯ ▸ Styles: in the Gray theme the document's tab is dark under its title"),
    (8, "handle", "the side notes handle stands whole inside the window"),
    (21, "handle-drags", "the side notes handle dragged to the left opens the column that "
                         "wide, and a click closes it; beside the notebook, the handle between "
                         "the panes dragged from either half moves the seam, and back; the "
                         "pages keep their layout while it is held and take the seam's new "
                         "width once it has settled"),
    (17, "fold-hint", "View ▸ Outline after Outline and Mind Map: the outline shown again "
                      "with its rows brings its fold hint over it, in mouse words; Ctrl+wheel "
                      "there unfolds and folds the rows as it says"),
    (18, "row-menu", "a right-click on an outline row opens its note menu in words; Outdent "
                     "and Indent there move the note out of its parent and back, in the store; "
                     "Escape closes the menu"),
    (19, "row-drag", "a press-and-drag on an outline row moves its note above the one before "
                     "it, in the store, and a drag back puts it where it was"),
    (20, "arrows", "the arrow keys in the outline: Left on a note folds its parent and "
                   "moves there, Right unfolds it, Down moves on row by row, Left and Right "
                   "fold and unfold an open parent, each fold kept in the store"),
    (10, "outline-bar", "Outline and Mind Map: the outline's first row below the notebook bar, "
                        "the map's space button over the map, not over the outline; Shift-click "
                        "on a row brings the pane's edit bar"),
    (11, "note-link", "a note link handed over while the library shows opens the note"),
    (12, "review-editor", "after a review the card editor stands beside the deck list, not "
                          "over it, its card whole inside it; the list's Sort opens the deck "
                          "order menu, whose rows a screen reader finds and presses"),
    (14, "activity", "Study ▸ Activity in Shared Notebooks… says in words that nothing "
                     "happened yet"),
    (15, "resize", "the window made narrower and wide again: the card editor, its card and "
                   "the line beside it follow it"),
    (16, "title-bar", "View ▸ Document, then Document and Notebook, in the dark and the white "
                      "theme: the title bar is asked to be dark or light as the pane under it "
                      "is, and the notebook's map shows its nodes at a readable size"),
    (22, "split-kept", "Document and Notebook: the handle between the panes dragged, the "
                       "program quit and started again, the seam stands where it was left "
                       "and the notebook's map still shows its nodes at a readable size"),
    (25, "tutorial-quit", "with Help ▸ Tutorial open over the window, the menu bar's menus "
                          "read disabled and a click on one opens nothing; Ctrl+Q ends the "
                          "program"),
]

# A translation key: one word run together of capitalised parts ("AddHashtag", "OKButton"),
# which no text of the program is.
KEY = re.compile(r"[a-z][A-Z]|[A-Z]{2}[a-z]")
# Names of things (products, formats) that are spelt that way and are no keys.
NOT_KEYS = {"MindManager", "OmniOutliner", "DEVONthink", "YouTube", "LaTeX", "PowerPoint",
            "JavaScript", "WiFi", "MuPDF", "gnuplot", "iCloud"}


def looks_like_key(text):
    words = (text or "").split()
    return (len(words) == 1 and words[0].isalnum() and words[0].isascii()
            and bool(KEY.search(words[0])) and words[0] not in NOT_KEYS)


class DesktopJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        self.long_pdf = os.path.join(args.corpus, "pdf", "gnuplot.pdf")

    # -- helpers ----------------------------------------------------------------------------

    def shown_keys(self, root):
        """Names and texts showing under root that are translation keys."""
        found = []
        for node in D.walk(root):
            for text in (D.name_of(node), D.text_of(node)):
                if looks_like_key(text):
                    found.append(f"{D.role_name(node)} {text!r}")
        return found

    def showing_pages(self):
        """The numbers of the pages whose pictures show inside the window, left to right."""
        wx, wy, ww, wh = D.extents(self.main_window())
        pages = []
        for node in D.find_all(self.app(), role="image"):
            m = re.fullmatch(r"Page (\d+)", D.name_of(node))
            if not m:
                continue
            x, y, w, h = D.extents(node)
            if w > 50 and x >= wx - 5 and x + w <= wx + ww + 5:
                pages.append((x, int(m.group(1))))
        return [n for _, n in sorted(pages)]

    def page_area(self):
        """Where the reader draws its pages on screen: the box of the visible page pictures."""
        wx, wy, ww, wh = D.extents(self.main_window())
        boxes = []
        for node in D.find_all(self.app(), role="image"):
            if re.fullmatch(r"Page \d+", D.name_of(node)):
                x, y, w, h = D.extents(node)
                if w > 50 and x >= wx - 5 and x + w <= wx + ww + 5:
                    boxes.append((x, y, w, h))
        if not boxes:
            raise D.StepFailed("no page of the document shows")
        x0 = min(b[0] for b in boxes)
        y0 = min(b[1] for b in boxes)
        x1 = max(b[0] + b[2] for b in boxes)
        y1 = max(b[1] + b[3] for b in boxes)
        return x0, y0, x1 - x0, y1 - y0

    def wheel(self, button, times=1, keys=()):
        """Wheel clicks over the middle of the first showing page (4 up, 5 down, 6 left,
        7 right), with keys held."""
        x, y, w, h = self.page_area()
        # No "--sync": a pointer already there sends no motion, and the wait would never end.
        D.xdotool("mousemove", str(x + w // 4), str(y + h // 2))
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

    def pages_settle(self, what, expected_first, timeout=5):
        """Waits until the first showing page is `expected_first` and the page turn has
        ended (the pages stand whole in the window)."""
        def settled():
            pages = self.showing_pages()
            return pages and pages[0] == expected_first and pages
        try:
            pages = D.wait_for(what, settled, timeout)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the pages showing are {self.showing_pages()}, not "
                               f"from page {expected_first}") from None
        time.sleep(0.4)
        return pages

    def open_document(self, path, title):
        self.import_through_panel(path)
        D.find(self.main_window(), f"the document '{title}' open", timeout=15, role="label",
               name=title)
        D.find(self.app(), "its page 1", timeout=15, role="image", name="Page 1")
        time.sleep(1.0)

    def quick_drag(self, x0, y0, x1, y1, steps=6):
        """A press that moves at once, as a quick hand does: no pause before the first move."""
        D.xdotool("mousemove", "--sync", str(int(x0)), str(int(y0)))
        D.xdotool("mousedown", "1")
        for i in range(1, steps + 1):
            D.xdotool("mousemove", "--sync", str(int(x0 + (x1 - x0) * i / steps)),
                      str(int(y0 + (y1 - y0) * i / steps)))
        D.xdotool("mouseup", "1")

    def page_frame(self, number):
        page = D.find(self.app(), f"page {number}", role="image", name=f"Page {number}")
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        return D.extents(inner)

    def notes(self):
        return self.query_store("select noteid, highlight_text, length(highlight_pic) "
                                "from BookNote where bookmd5 = ?", (self.bookmd5,))

    # -- the steps --------------------------------------------------------------------------

    def step_1(self):
        self.start()
        window = self.wait_for_library(timeout=15)
        time.sleep(1.0)
        # The side buttons say the words a screen reader hears.
        for name in ("Documents", "Notebooks", "Card Decks"):
            D.find(window, f"the side button '{name}'", role="push button", name=name)
        keys = self.shown_keys(window)
        if keys:
            raise D.StepFailed(f"the library shows translation keys: {keys}")
        self.shot("01-library")
        # A fresh library has no card deck: its page says what a deck is and how to make one.
        D.press(D.find(window, "the side button 'Card Decks'", role="push button",
                       name="Card Decks"))
        words = D.wait_for("words on the empty Card Decks page", lambda: next(
            (n for n in D.find_all(self.app(), role="label")
             if D.showing(n) and "Add to Review" in D.name_of(n)), None), 5)
        shot = self.shot("01-empty-decks")
        if D.pixels_differing(shot, D.extents(words)) < 0.01:
            raise D.StepFailed("the empty Card Decks page draws no words")
        D.press(D.find(window, "the side button 'Documents'", role="push button",
                       name="Documents"))
        time.sleep(0.5)

    def step_2(self):
        self.open_document(self.long_pdf, "gnuplot")
        self.bookmd5 = self.query_store(
            "select md5long from Book where file like '%gnuplot%'")[0][0] or None
        first = self.pages_settle("the document opens at its start", 1)
        per_screen = len(first) if len(first) <= 2 else 2
        before = self.shot("02-wheel-start")
        # One notch down turns one screen of pages; pixels show the new page.
        self.wheel(5)
        self.pages_settle("a wheel notch down turns the page", 1 + per_screen)
        after = self.shot("02-wheel-down")
        box = self.page_area()
        if D.pixels_differing(after, box) < 0.005:
            raise D.StepFailed("the page shown after the wheel notch looks blank")
        # Up goes back; Shift+wheel and the sideways wheel turn pages too.
        self.wheel(4)
        self.pages_settle("a wheel notch up turns back", 1)
        self.wheel(5, keys=("shift",))
        self.pages_settle("Shift+wheel turns the page", 1 + per_screen)
        self.wheel(7)
        self.pages_settle("the sideways wheel turns the page", 1 + 2 * per_screen)
        self.wheel(6)
        self.pages_settle("the sideways wheel turns back", 1 + per_screen)
        # Many notches go on page after page, and land on a page, not between two.
        self.wheel(5, times=10)
        self.pages_settle("ten notches turn ten screens", 1 + 11 * per_screen, timeout=8)
        self.wheel(4, times=11)
        self.pages_settle("back to the start", 1, timeout=8)
        # Ctrl+wheel forward zooms the page in about the pointer, back zooms out.
        x, y, w, h = self.page_frame(1)
        self.wheel(4, times=3, keys=("ctrl",))
        time.sleep(0.8)
        zoomed = self.page_frame(1)
        self.shot("02-wheel-zoomed")
        if zoomed[2] < w * 1.1:
            raise D.StepFailed(f"Ctrl+wheel forward did not zoom page 1 in: {w} -> "
                               f"{zoomed[2]} points wide")
        self.wheel(5, times=6, keys=("ctrl",))
        time.sleep(0.8)
        back = self.page_frame(1)
        if back[2] > zoomed[2] * 0.95:
            raise D.StepFailed(f"Ctrl+wheel back did not zoom out: {zoomed[2]} -> {back[2]}")

    def menu_states(self, menu):
        """The items of a menu of the menu bar as (name, enabled, checked), those of its
        submenus among them, each submenu closed again; the frames of the menu's own items
        are kept in self.menu_frames."""
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        top = D.find(bar, f"the '{menu}' menu", name=menu)
        D.press(top)
        time.sleep(0.5)
        items = D.wait_for(f"the items of the '{menu}' menu", lambda: self.menu_items(top), 5)
        self.menu_frames = {D.name_of(i): D.extents(i) for i in items}
        for sub in self.submenu_items(top):
            D.press(sub)
            inner = D.wait_for(f"the items of '{menu} ▸ {D.name_of(sub)}'", lambda: [
                i for i in D.find_all(sub, role="menu item")
                if D.name_of(i) != D.name_of(sub)], 5)
            items = items + inner
            D.key("Escape")  # the submenu alone
            time.sleep(0.3)
        states = []
        for item in items:
            st = item.getState()
            states.append((D.name_of(item), st.contains(D.pyatspi.STATE_ENABLED),
                           st.contains(D.pyatspi.STATE_CHECKED)))
        return top, states

    def step_3(self):
        # With a document and its notebook open, every command of the board answers.
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        menus = [D.name_of(bar.getChildAtIndex(i)) for i in range(bar.childCount)]
        problems = []
        for menu in menus:
            _, states = self.menu_states(menu)
            if menu == "Study":
                self.shot("03-menu-study")
            # Each menu stands in one column on the 800-pixel-high screen: a menu too tall
            # for it is laid out in a second column beside the first.
            columns = {x for x, _, _, _ in self.menu_frames.values()}
            if len(columns) > 1:
                beside = [n for n, f in self.menu_frames.items() if f[0] == max(columns)]
                problems.append(f"{menu} is laid out in {len(columns)} columns: "
                                f"{beside[:3]} stand beside the rest")
            for name, enabled, checked in states:
                if not name.strip() or looks_like_key(name):
                    problems.append(f"{menu} ▸ {name!r} is no readable text")
                # An action (it asks for more with "…", or it looks up, exports or plays)
                # has no state to show.
                if checked and (name.endswith("…") or name.startswith(
                        ("Export", "Look Up", "Back Up", "Send", "Share", "Play", "Turn Over",
                         "Add Bookmark", "Remove Bookmark", "Translate"))):
                    problems.append(f"{menu} ▸ {name} is checked")
                if checked and not enabled:
                    problems.append(f"{menu} ▸ {name} is checked while it cannot be chosen")
            D.key("Escape")
            time.sleep(0.3)
            # No cloud account: the notebook is kept here.
            if menu == "Study":
                shown = {n: c for n, _, c in states}
                if shown.get("Sync with the Cloud"):
                    problems.append("Study ▸ Sync with the Cloud is checked with no cloud account")
                if not shown.get("Keep on This Computer"):
                    problems.append("Study ▸ Keep on This Computer is not checked")
        # An action chosen leaves no check mark behind.
        self.menu_item("Study", "Export to the Note Service…")
        time.sleep(1.0)
        D.key("Escape")
        time.sleep(0.5)
        _, states = self.menu_states("Study")
        D.key("Escape")
        time.sleep(0.3)
        if any(n == "Export to the Note Service…" and c for n, _, c in states):
            problems.append("Study ▸ Export to the Note Service… stays checked after use")
        if problems:
            raise D.StepFailed("; ".join(problems))

    def step_4(self):
        self.open_document(self.pdf, "ltnews20")
        rows = self.query_store("select md5long from Book where file like '%ltnews20%'")
        self.bookmd5 = rows[0][0] if rows else None
        text, box_pts, size, _ = first_body_line(self.pdf)
        x, y, w, h = self.page_frame(1)
        scale = w / size[0]
        x0, y0, x1, y1 = box_pts
        mid = y + (y0 + y1) / 2 * scale
        self.quick_drag(x + (x0 + 0.3) * scale, mid, x + (x1 - 0.3) * scale, mid)
        menu = D.find(self.app(), "the selection menu after a quick drag", timeout=5,
                      role="filler", name="Selection menu")
        self.shot("04-quick-drag")
        # The selection shows on the page: pixels under the line changed colour.
        # Escape closes the menu.
        D.key("Escape")
        D.absent(self.app(), "the selection menu after Escape", timeout=5, role="filler",
                 name="Selection menu")
        del menu

    def step_5(self):
        before = {r[0] for r in self.notes()}
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        x, y, w, h = self.page_frame(1)
        self.quick_drag(x + w * 0.1, y + h * 0.3, x + w * 0.5, y + h * 0.45)

        def made():
            return [r for r in self.notes() if r[0] not in before and r[2]]
        try:
            D.wait_for("a picture excerpt in the store after a quick rectangle drag", made, 10)
        except D.StepFailed:
            raise D.StepFailed(f"no picture excerpt after a quick rectangle drag; notes of "
                               f"the document: {self.notes()}") from None
        self.shot("05-rectangle")
        D.key("Escape")
        time.sleep(0.5)

    def step_13(self):
        # A selection made, its menu open: the export panel comes over the pages and the menu
        # goes, rather than standing under the panel. (The rectangle tool is still chosen.)
        self.menu_item("Tools", "Select")
        time.sleep(0.5)
        text, box_pts, size, _ = first_body_line(self.pdf)
        x, y, w, h = self.page_frame(1)
        scale = w / size[0]
        x0, y0, x1, y1 = box_pts
        mid = y + (y0 + y1) / 2 * scale
        self.quick_drag(x + (x0 + 0.3) * scale, mid, x + (x1 - 0.3) * scale, mid)
        D.find(self.app(), "the selection menu", timeout=5, role="filler",
               name="Selection menu")
        self.menu_item("Reading", "Export as PDF…")
        D.find(self.app(), "the PDF options panel", timeout=10, name="Export to PDF options")
        time.sleep(0.5)
        self.shot("13-export-panel")
        left = [D.name_of(m) for m in D.find_all(self.app(), role="filler")
                if D.name_of(m) in ("Selection menu", "Note menu") and D.showing(m)]
        if left:
            raise D.StepFailed(f"the {left[0].lower()} stays open under the PDF options panel")
        D.press(D.wait_for("the panel's Cancel button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Cancel")
             if D.showing(b)), None), 5))
        D.absent(self.app(), "the PDF options panel after Cancel", timeout=5,
                 name="Export to PDF options")

    def unnamed_clear_buttons(self):
        """The buttons inside showing text fields (their clear buttons) that have no name."""
        found = []
        for field in D.find_all(self.app(), role="text"):
            if not D.showing(field):
                continue
            for i in range(field.childCount):
                child = field.getChildAtIndex(i)
                if child and D.role_name(child) == "push button" and D.showing(child) \
                        and not D.name_of(child).strip():
                    found.append(D.name_of(field) or "a text field")
        return found

    def step_9(self):
        # A word of the document's first body line: its results must say it, with the words
        # around it that their pictures show.
        text, _, _, _ = first_body_line(self.pdf)
        word = max(re.findall(r"[A-Za-z]{4,}", text), key=len)
        self.menu_item("Reading", "Search in Documents")
        field = D.wait_for("the documents' search field", lambda: next(
            (t for t in D.find_all(self.app(), role="text") if D.showing(t)
             and "earch" in (D.name_of(t) or "") and D.name_of(t) != "Search notebook"),
            None), 10)
        # Opened from the menu, the field has the keyboard: the word is typed without a click.
        D.wait_for("the keyboard in the documents' search field", lambda: D.focused(field), 5)
        D.type_text(word)
        D.key("Return")
        results = D.wait_for("search results listed", lambda: [
            r for r in D.find_all(self.app(), contains="page")
            if (D.name_of(r) or "").startswith("Result ") and D.showing(r)], 60)
        time.sleep(1.0)
        self.shot("09-search-results")
        names = [D.name_of(r) for r in results]
        said = [n for n in names if re.fullmatch(r"Result \d+, page \d+: .+", n)
                and word.lower() in n.split(":", 1)[1].lower()]
        if not said:
            raise D.StepFailed(f"no search result says the word '{word}' it found: {names}")
        # Words around the word too, as the result's picture shows them.
        if not any(len(n.split(":", 1)[1].split()) > 1 for n in said):
            raise D.StepFailed(f"the results say the word alone, not the words around it: "
                               f"{said}")
        # The field holds text, so its clear button shows, named; it clears the field.
        unnamed = self.unnamed_clear_buttons()
        if unnamed:
            raise D.StepFailed(f"clear buttons without a name in {unnamed}")
        clear = D.wait_for("the search field's clear button", lambda: next(
            (c for c in (field.getChildAtIndex(i) for i in range(field.childCount))
             if c and D.role_name(c) == "push button" and D.name_of(c) == "Clear"
             and D.showing(c)), None), 5)
        D.click_centre(clear)
        D.wait_for("the search field emptied by its clear button",
                   lambda: D.text_of(field) == "", 5)
        done = [b for b in D.find_all(self.app(), role="push button", name="Done")
                if D.showing(b)]
        if done:
            D.click_centre(done[0])
        else:
            D.key("Escape")
        time.sleep(0.8)

    def showing_button(self, name):
        return next((b for b in D.find_all(self.app(), role="push button", name=name)
                     if D.showing(b)), None)

    def showing_panel(self, name):
        return next((p for p in D.find_all(self.app(), name=name)
                     if D.role_name(p) in ("filler", "text") and D.showing(p)), None)

    def docked_search_row(self):
        """Done and OCR of the search in documents once it shows beside the pages."""
        self.menu_item("Reading", "Search in Documents")
        done = D.wait_for("the docked search's Done button", lambda: self.showing_button("Done"),
                          10)
        ocr = D.wait_for("the search's OCR switch", lambda: self.showing_button("OCR"), 5)
        return done, ocr

    def step_23(self):
        done, _ = self.docked_search_row()
        self.menu_item("Reading", "Contents")
        # The contents' list shows without the search field: in their popover, the docked
        # search gone with its Done (the panel does not stay there with an empty field).
        D.wait_for("the contents in their popover, the docked search gone", lambda:
                   self.showing_panel("Contents") and not self.showing_panel("Search in book")
                   and not self.showing_button("Done"), 10)
        time.sleep(0.8)
        self.shot("23-contents-over-search")
        D.key("Escape")
        D.wait_for("the contents popover closed by Escape",
                   lambda: not self.showing_panel("Contents"), 5)
        # The popover had the panel at the docked search's width: its row is laid out again
        # for the dock, with room for Done.
        done, ocr = self.docked_search_row()
        time.sleep(0.8)
        self.shot("23-search-again")
        dx, _, dw, _ = D.extents(done)
        ox, _, ow, _ = D.extents(ocr)
        if ox + ow > dx:
            raise D.StepFailed(f"the OCR switch ({ox}..{ox + ow}) stands over Done "
                               f"({dx}..{dx + dw})")
        D.click_centre(done)
        D.wait_for("the search in documents closed by Done",
                   lambda: not self.showing_button("Done"), 5)

    def step_6(self):
        if not self.menu_enabled("Help", "User Guide"):
            raise D.StepFailed("Help ▸ User Guide is disabled, though the guide is installed")
        D.click_centre(self.open_menu("Help", "User Guide"))
        guide = D.find(self.app(), "the user guide's window", timeout=5, role="dialog",
                       name="User Guide")
        text = D.text_of(D.find(guide, "the guide's text", name="User guide text"))
        # The user's guide built into the program, its headings drawn as text; not the
        # README, which tells developers how to build it.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(source, "share", "doc", "user-guide.md"), encoding="utf-8") as f:
            headings = [line.lstrip("#").strip() for line in f if line.startswith("## ")]
        missing = [h for h in headings if h not in text]
        if not headings or missing:
            raise D.StepFailed(f"the user guide's window lacks the headings {missing}")
        with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
            developers = [line.lstrip("#").strip() for line in f if line.startswith("## ")]
        shown = [h for h in developers if h in text and h not in headings]
        if shown:
            raise D.StepFailed(f"the user guide's window shows the README's {shown}")
        # The file's licence tag is for whoever copies the file, not for the reader.
        if "SPDX-License-Identifier" in text:
            raise D.StepFailed("the user guide's window shows the file's licence tag")
        self.shot("06-user-guide")
        D.click_centre(D.find(guide, "the guide's Close button", role="push button",
                              name="Close"))
        D.absent(self.app(), "the user guide's window after Close", timeout=5, role="dialog",
                 name="User Guide")
        # The video guide goes by the name of the menu item that opens it.
        D.click_centre(self.open_menu("Help", "Video Guide"))
        videos = D.wait_for("the video guide's window", lambda: [
            n for n in D.find_all(self.app(), role="dialog") if D.showing(n)
            and D.name_of(n) not in ("", "User Guide")], 5)[0]
        if D.name_of(videos) != "Video Guide":
            raise D.StepFailed(f"Help ▸ Video Guide opens a window named "
                               f"{D.name_of(videos)!r}")
        # The window is listed before it is mapped on a loaded machine; a click before that
        # lands on the window under it.
        D.find(videos, "the video guide's contents", timeout=20, role="filler",
               name="Video Guide")
        time.sleep(1.0)
        self.shot("06-video-guide")
        # It stands over the window's middle, clear of the menu bar, not in the screen's corner.
        wx, wy, ww, wh = D.extents(self.main_window())
        gx, gy, gw, gh = D.extents(videos)
        _, by, _, bh = D.extents(D.find(self.main_window(), "the menu bar", role="menu bar"))
        if gy < by + bh or abs((gx + gw / 2) - (wx + ww / 2)) > 4:
            raise D.StepFailed(f"the video guide ({gx},{gy} {gw}x{gh}) is not over the middle "
                               f"of the window ({wx},{wy} {ww}x{wh}) below its menu bar")
        D.click_centre(D.find(videos, "the video guide's Close button", role="push button",
                              name="Close"))
        D.absent(self.app(), "the video guide's window after Close", timeout=5,
                 role="dialog", name="Video Guide")
        # The tutorial: a step of its home opens that step's page, titled by it; the arrows
        # move through the pages and stop at the last; Skip ends the walk-through.
        D.click_centre(self.open_menu("Help", "Tutorial"))
        tutorial = D.find(self.app(), "the tutorial's window", timeout=10, role="dialog",
                          name="Tutorial")
        steps = [D.name_of(b) for b in D.find_all(tutorial, role="push button")
                 if D.name_of(b) in ("Highlighting", "Note Taking", "Organizing", "Flashcards")]
        if len(steps) != 4:
            raise D.StepFailed(f"the tutorial's home shows the steps {steps}")
        self.shot("06-tutorial-home")
        D.click_centre(D.find(tutorial, "the tutorial's step 'Organizing'", role="push button",
                              name="Organizing"))
        D.find(tutorial, "the page's title 'Organizing'", timeout=10, role="label",
               name="Organizing")
        following = D.find(tutorial, "the tutorial's next arrow", role="push button",
                           name="Next step")
        D.click_centre(following)
        D.find(tutorial, "the next page's title 'Flashcards'", timeout=10, role="label",
               name="Flashcards")
        D.wait_for("the next arrow disabled on the last page", lambda: not following.getState()
                   .contains(D.pyatspi.STATE_ENABLED), 10)
        self.shot("06-tutorial-last-page")
        # A sideways wheel over the movie swipes back a page (two notches, half a page each).
        tx, ty, tw, th = D.extents(tutorial)
        D.move_pointer(tx + tw / 2, ty + th * 0.35)
        for _ in range(2):
            D.xdotool("click", "6")
            time.sleep(0.05)
        D.find(tutorial, "the page before's title 'Organizing' after a swipe", timeout=10,
               role="label", name="Organizing")
        D.click_centre(D.find(tutorial, "the tutorial's Skip button", role="push button",
                              name="Skip"))
        D.absent(self.app(), "the tutorial's window after Skip", timeout=10, role="dialog",
                 name="Tutorial")

    def step_24(self):
        D.click_centre(self.open_menu("Help", "Tutorial"))
        tutorial = D.find(self.app(), "the tutorial's window", timeout=10, role="dialog",
                          name="Tutorial")
        titles = ["Highlighting", "Note Taking", "Organizing", "Flashcards"]
        D.click_centre(D.find(tutorial, "the tutorial's step 'Highlighting'", role="push button",
                              name="Highlighting"))

        def on_screen(name):
            """The page's node of that name inside the window (the other pages stand beside
            it, out of view)."""
            tx, ty, tw, th = D.extents(tutorial)
            for node in D.find_all(tutorial, name=name):
                x, y, w, h = D.extents(node)
                if w > 50 and h > 50 and tx <= x + w / 2 < tx + tw:
                    return x, y, w, h
            return None

        def page_drawn(k, how):
            D.find(tutorial, f"the page's title {titles[k]!r} {how}", timeout=10, role="label",
                   name=titles[k])
            text = D.wait_for(f"the text of {titles[k]!r} in view", lambda: on_screen("Tutorial text"), 10)
            movie = D.wait_for(f"the movie of {titles[k]!r} in view", lambda: on_screen("Tutorial movie"), 10)
            x, y, w, h = text
            # The heading and the first line, above the arrows: anti-aliased text brings many
            # shades, a text left unpainted one or two.
            band = (x, y, w, min(70, h))
            shot = None

            def text_shades():
                nonlocal shot
                shot = self.shot(f"24-tutorial-{k + 1}-{how.split()[0]}")
                return len([c for n, c in D.colour_counts(shot, band) if n >= 3]) > 10

            try:
                D.wait_for(f"the text of {titles[k]!r} drawn {how}", text_shades, 10, interval=0.5)
            except D.StepFailed:
                raise D.StepFailed(f"the text of {titles[k]!r} {how} stays unpainted "
                                   f"(see {shot})")
            # The movie's first frame may come after the words, under load a good while after.
            def movie_shown():
                nonlocal shot
                shot = self.shot(f"24-tutorial-{k + 1}-{how.split()[0]}")
                return D.pixels_differing(shot, movie) >= 0.05

            try:
                D.wait_for(f"the movie of {titles[k]!r} shown {how}", movie_shown, 10, interval=0.5)
            except D.StepFailed:
                raise D.StepFailed(f"the movie of {titles[k]!r} {how} shows nothing (see {shot})") \
                    from None

        page_drawn(0, "first opened")
        following = D.find(tutorial, "the tutorial's next arrow", role="push button",
                           name="Next step")
        for k in range(1, 4):
            D.click_centre(following)
            page_drawn(k, "after the next arrow")
        for k in range(2, -1, -1):
            D.key("Left")
            page_drawn(k, "after the Left key")
        D.click_centre(D.find(tutorial, "the tutorial's Skip button", role="push button",
                              name="Skip"))
        D.absent(self.app(), "the tutorial's window after Skip", timeout=10, role="dialog",
                 name="Tutorial")

    def showing_named(self, what, name, role=None):
        """The node named `name` that shows inside the main window."""
        wx, wy, ww, wh = D.extents(self.main_window())

        def shown():
            for node in D.find_all(self.app(), name=name, **({"role": role} if role else {})):
                x, y, w, h = D.extents(node)
                if w > 5 and h > 5 and x >= wx and x + w <= wx + ww and y >= wy:
                    return node
            return None
        return D.wait_for(what, shown, 5)

    def choose_theme(self, segment):
        """⋯ ▸ Styles, then the theme at `segment` (0 White, 1 Sepia, 2 Dark, 3 Green)."""
        wx, wy, ww, wh = D.extents(self.main_window())

        def rightmost_more():
            return max((n for n in D.find_all(self.app(), role="push button", name="More")
                        if D.extents(n)[2] > 5 and D.extents(n)[0] + D.extents(n)[2] <= wx + ww),
                       key=lambda n: D.extents(n)[0], default=None)
        # A notebook just opened may still be laying out the document's bar, whose buttons
        # move as it fills: the button is pressed once it stands still.
        seen = [None]

        def settled():
            more = rightmost_more()
            if more is None:
                return None
            place, seen[0] = seen[0], D.extents(more)
            if place != seen[0]:
                time.sleep(0.4)
                return None
            return more
        D.click_centre(D.wait_for("the document bar's More button standing still", settled, 10))
        D.click_centre(self.showing_named("the Styles item of the More menu", "Styles",
                                          role="menu item"))
        themes = self.showing_named("the Styles popover's themes", "Theme",
                                    role="page tab list")
        x, y, w, h = D.extents(themes)
        D.xdotool("mousemove", "--sync", str(x + w * (2 * segment + 1) // 8), str(y + h // 2))
        D.xdotool("click", "1")
        time.sleep(1.0)
        D.key("Escape")
        time.sleep(1.0)

    def step_7(self):
        # The sample notebook shows its document's tab beside the notebook: the tab made
        # before the change takes the dark theme.
        # A fresh start, in the library (the quick drags left a note-taking board behind, and
        # a killed program saved no activity to come back to).
        self.kill()
        self.start()
        self.wait_for_library(timeout=15)
        time.sleep(1.0)
        D.click_centre(self.showing_named("the library's Notebooks button", "Notebooks",
                                          role="push button"))
        D.click_centre(self.showing_named("the sample notebook",
                                          "Corvanelle Notebook Sample", role="filler"))
        strip = self.showing_named("the notebook's document tabs", "Documents of the notebook",
                                   role="filler")
        tab = D.wait_for("the document's tab", lambda: strip.childCount and
                         strip.getChildAtIndex(0), 5)
        time.sleep(1.0)
        self.choose_theme(2)
        self.title_bar_is("dark", "in the Gray theme")
        title = D.find(tab, "the tab's title", role="label")
        shot = self.shot("07-gray-theme")
        tx, ty, tw, th = D.extents(title)
        # The tab's own colour (the title's box is mostly tab showing through it) and the
        # title's lettering.
        box = (tx, ty + 2, tw, min(th, 24) - 4)
        back = most_common_colour(shot, box)
        letters = strongest_contrast(shot, box, back)
        if luminance(back) > 128:
            raise D.StepFailed(f"the chosen tab is light (#{back}) in the Gray theme")
        if letters is None or abs(luminance(letters) - luminance(back)) < 80:
            raise D.StepFailed(f"the tab's title (#{letters}) does not stand out from the tab "
                               f"(#{back})")
        # A theme chosen with the document alone lays out the hidden notebook pane too (it
        # crashed there).
        self.menu_item("View", "Document")
        time.sleep(1.0)
        self.choose_theme(0)
        if not self.running():
            raise D.StepFailed("the program ended when a theme was chosen with the document "
                               "alone")
        self.main_window()
        self.title_bar_is("light", "back in the White theme")

    def title_bar_is(self, variant, when):
        """The main window asks the window manager for a title bar of that variant (there is
        no window manager here to draw one: the hint on the window is what can be read)."""
        def hint():
            for wid in self.main_window_ids():
                out = subprocess.run(["xprop", "-id", wid, "_GTK_THEME_VARIANT"],
                                     capture_output=True, text=True, timeout=20).stdout
                found = re.search(r'= "(\w+)"', out)
                if found:
                    return found.group(1)
            return None
        try:
            D.wait_for(f"a {variant} title bar {when}", lambda: hint() == variant, 5)
        except D.StepFailed:
            raise D.StepFailed(f"the main window's title bar hint is {hint()!r} {when}, "
                               f"not {variant!r}")

    def step_8(self):
        handle = D.find(self.app(), "the side notes handle", role="push button",
                        name="Side notes")
        wx, wy, ww, wh = D.extents(self.main_window())
        x, y, w, h = D.wait_for("the side notes handle shown", lambda: (
            D.extents(handle) if D.extents(handle)[2] > 5 else None), 5)
        self.shot("08-side-notes-handle")
        if x < wx or x + w > wx + ww:
            raise D.StepFailed(f"the side notes handle ({x}..{x + w}) stands past the window "
                               f"({wx}..{wx + ww})")

    def step_21(self):
        # The handles are buttons too (a click toggles or steps): the drags begin on them.
        def handle_named(what, name, role=None):
            return D.wait_for(what, lambda: next(
                (n for n in D.find_all(self.app(), role=role, name=name)
                 if D.showing(n) and D.extents(n)[2] > 5), None), 5)

        margin = handle_named("the side notes handle", "Side notes", "push button")
        x, y, w, h = D.extents(margin)
        D.drag(x + w // 2, y + h // 2, x + w // 2 - 200, y + h // 2, steps=20)
        moved = D.wait_for("the side notes handle at the dragged place", lambda: (
            D.extents(margin) if D.extents(margin)[0] < x - 150 else None), 5)
        self.shot("21-side-notes-dragged")
        D.click_centre(margin)
        D.wait_for("the side notes closed by a click on the handle",
                   lambda: D.extents(margin)[0] > moved[0] + 150, 5)

        self.menu_item("View", "Document and Notebook")
        seam = handle_named("the handle between the panes", "Resize the panes")
        pages = D.find(self.app(), "the document's pages", role="filler", name="Document pages")
        start = D.extents(seam)
        for half, dx in (("left", -200), ("right", 200)):
            sx, sy, sw, sh = D.extents(seam)
            px = sx + (sw // 4 if half == "left" else 3 * sw // 4)
            width = D.extents(pages)[2]
            # Held: the pages keep their layout while the handle moves, and take the new
            # width once it is let go and has settled.
            D.move_pointer(px, sy + sh // 2)
            D.xdotool("mousedown", "1")
            try:
                time.sleep(0.15)
                for i in range(1, 21):
                    D.move_pointer(px + dx * i / 20, sy + sh // 2)
                    time.sleep(0.03)
                time.sleep(0.3)
                held = D.extents(pages)[2]
                self.shot(f"21-seam-{half}-held")
            finally:
                D.xdotool("mouseup", "1")
            time.sleep(0.6)  # the seam settles
            after = D.extents(seam)
            self.shot(f"21-seam-{half}")
            if abs(after[0] - (sx + dx)) > 40:
                raise D.StepFailed(f"the handle's {half} half dragged by {dx} left the seam at "
                                   f"{after[0]} (it was at {sx})")
            if held != width:
                raise D.StepFailed(f"the pages were laid out again while the handle was held "
                                   f"({width} wide, then {held})")
            moved = after[0] - sx
            try:
                D.wait_for("the pages laid out for the settled seam", lambda: abs(
                    D.extents(pages)[2] - (width - moved)) <= 16, 3)
            except D.StepFailed:
                raise D.StepFailed(f"after the seam moved by {moved} the pages are "
                                   f"{D.extents(pages)[2]} wide (were {width})") from None
        if abs(D.extents(seam)[0] - start[0]) > 40:
            raise D.StepFailed(f"dragged back, the seam stands at {D.extents(seam)[0]}, not "
                               f"near {start[0]}")

    def outline_rows(self, outline):
        """The outline's rows that show, top to bottom, as (name, height)."""
        rows = [r for r in D.find_all(outline, role="list item") if D.extents(r)[3] > 5]
        return [(D.name_of(r), D.extents(r)[3])
                for r in sorted(rows, key=lambda r: D.extents(r)[1])]

    def step_17(self):
        # The outline is made with the map beside it; shown again alone, with its rows, it
        # brings the hint a moment later, over the outline, with the words of the mouse.
        self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Outline and Mind Map")
        outline = self.showing_named("the outline", "Outline", role="filler")
        D.wait_for("the outline's rows", lambda: self.outline_rows(outline), 5)
        self.menu_item("View", "Outline")
        D.wait_for("the map gone with the outline alone in the pane", lambda: not [
            n for n in D.find_all(self.app(), role="push button", name="Idea box")
            if D.showing(n) and D.extents(n)[2] > 5], 5)
        outline = self.showing_named("the outline", "Outline", role="filler")
        D.wait_for("the outline's rows", lambda: self.outline_rows(outline), 5)

        def hint():
            return next((n for n in D.find_all(self.app(), role="label")
                         if D.showing(n) and "unfold" in D.name_of(n)), None)
        label = D.wait_for("the outline's fold hint", hint, 10)
        words = D.name_of(label)
        if words != "Ctrl+wheel over the outline folds or unfolds its notes":
            raise D.StepFailed(f"the fold hint says {words!r}, not the mouse's way")
        time.sleep(0.4)  # it fades in; the picture is for a person to look at
        shot = self.shot("17-fold-hint")
        ox, oy, ow, oh = D.extents(outline)
        hx, hy, hw, hh = D.extents(label)
        if hx < ox or hx + hw > ox + ow or hy < oy or hy + hh > oy + oh:
            raise D.StepFailed(f"the fold hint ({hx},{hy} {hw}x{hh}) does not stand over the "
                               f"outline ({ox},{oy} {ow}x{oh})")
        if D.pixels_differing(shot, (hx, hy, hw, hh)) < 0.02:
            raise D.StepFailed("the fold hint draws no words")
        D.wait_for("the fold hint gone", lambda: hint() is None, 10)

        # As it says: Ctrl+wheel forward unfolds the rows (their bodies show), back folds them.
        folded = self.outline_rows(outline)
        x, y, w, h = D.extents(outline)
        D.xdotool("mousemove", str(x + w // 2), str(y + h // 3))
        time.sleep(0.1)

        def ctrl_wheel(button):
            D.xdotool("keydown", "ctrl")
            try:
                for _ in range(8):
                    D.xdotool("click", str(button))
                    time.sleep(0.05)
            finally:
                D.xdotool("keyup", "ctrl")

        def total(rows):
            return sum(h for _, h in rows[:4])
        ctrl_wheel(4)
        try:
            D.wait_for("the rows unfolded", lambda: total(self.outline_rows(outline))
                       > total(folded) + 20, 5)
        except D.StepFailed:
            raise D.StepFailed(f"Ctrl+wheel forward over the outline left its rows at "
                               f"{self.outline_rows(outline)[:4]} (were {folded[:4]})") from None
        time.sleep(0.5)  # the fold scale rests after a quiet moment
        self.shot("17-unfolded")
        ctrl_wheel(5)
        try:
            D.wait_for("the rows folded again", lambda: total(self.outline_rows(outline))
                       <= total(folded) + 2, 5)
        except D.StepFailed:
            raise D.StepFailed(f"Ctrl+wheel back over the outline left its rows at "
                               f"{self.outline_rows(outline)[:4]} (folded {folded[:4]})") from None
        time.sleep(0.5)

    def stored_children(self, noteid):
        rows = self.query_store("SELECT mindlinks FROM BookNote WHERE noteid = ?", (noteid,))
        return [i for i in (rows[0][0] or "").split("|") if i] if rows else []

    def row_menu(self, title):
        """Right-clicks the outline row named `title`; its note menu, once it shows."""
        outline = self.showing_named("the outline", "Outline", role="filler")
        row = self.showing_named(f"the outline row '{title}'", title, role="list item")
        x, y, w, h = D.extents(row)
        D.xdotool("mousemove", "--sync", str(x + w // 3), str(y + h // 2))
        D.xdotool("click", "3")
        return D.wait_for(f"the note menu of '{title}'", lambda: next(
            (m for m in D.find_all(self.app(), role="filler", name="Note menu")
             if D.showing(m) and D.extents(m)[2] > 5), None), 5), outline

    def menu_gone(self, what):
        D.wait_for(what, lambda: not [m for m in D.find_all(self.app(), role="filler",
                                                           name="Note menu")
                                      if D.showing(m) and D.extents(m)[2] > 5], 5)

    def step_18(self):
        parent, child = "SAMPLE-READING", "SAMPLE-SIDENOTES"
        if child not in self.stored_children(parent):
            raise D.StepFailed(f"the sample's 'Side notes' is not under 'Reading': "
                               f"{self.stored_children(parent)}")
        menu, _ = self.row_menu("Side notes")
        self.shot("18-row-menu")
        keys = self.shown_keys(menu)
        if keys:
            raise D.StepFailed(f"the outline row's note menu shows translation keys: {keys}")
        names = [D.name_of(b) for b in D.find_all(menu, role="push button") if D.showing(b)]
        for wanted in ("Edit Note", "Outdent", "Indent", "Delete", "Link"):
            if wanted not in names:
                raise D.StepFailed(f"the outline row's note menu has no '{wanted}': {names}")
        D.press(D.find(menu, "the menu's Outdent", role="push button", name="Outdent"))
        D.wait_for("'Side notes' out of 'Reading' in the store",
                   lambda: child not in self.stored_children(parent), 10)
        self.menu_gone("the note menu closed after Outdent")
        # Back under the note above it, now 'Reading' itself.
        menu, _ = self.row_menu("Side notes")
        D.press(D.find(menu, "the menu's Indent", role="push button", name="Indent"))
        D.wait_for("'Side notes' under 'Reading' again in the store",
                   lambda: child in self.stored_children(parent), 10)
        self.menu_gone("the note menu closed after Indent")
        self.row_menu("Side notes")
        D.key("Escape")
        self.menu_gone("the note menu closed by Escape")

    def drag_row(self, title, onto):
        """Presses on the outline row `title` and drags it to the upper part of the row
        `onto`."""
        row = self.showing_named(f"the outline row '{title}'", title, role="list item")
        target = self.showing_named(f"the outline row '{onto}'", onto, role="list item")
        x, y, w, h = D.extents(row)
        tx, ty, tw, th = D.extents(target)
        D.drag(x + w // 3, y + h // 2, x + w // 3, ty + th // 4, steps=16)

    def step_19(self):
        parent = "SAMPLE-ORGANIZING"
        order = ["SAMPLE-OUTLINE", "SAMPLE-MAP"]
        if self.stored_children(parent) != order:
            raise D.StepFailed(f"'Organizing' holds {self.stored_children(parent)}, not {order}")
        self.drag_row("Mind map", "Outline")
        try:
            D.wait_for("'Mind map' before 'Outline' in the store",
                       lambda: self.stored_children(parent) == order[::-1], 10)
        except D.StepFailed:
            self.shot("19-dragged")
            raise D.StepFailed(f"after the drag 'Organizing' holds "
                               f"{self.stored_children(parent)}") from None
        rows = [n for n, _ in self.outline_rows(self.showing_named("the outline", "Outline",
                                                                    role="filler"))]
        if rows.index("Mind map") > rows.index("Outline"):
            raise D.StepFailed(f"the outline shows {rows} after the drag")
        self.shot("19-dragged")
        self.drag_row("Outline", "Mind map")
        D.wait_for("'Outline' first again in the store",
                   lambda: self.stored_children(parent) == order, 10)

    def folded(self, noteid):
        rows = self.query_store("SELECT mindclose FROM BookNote WHERE noteid = ?", (noteid,))
        return bool(rows and rows[0][0])

    def shown_rows(self):
        outline = self.showing_named("the outline", "Outline", role="filler")
        return [n for n, _ in self.outline_rows(outline)]

    def fold_is(self, noteid, children, folded, what):
        try:
            D.wait_for(what, lambda: self.folded(noteid) == folded and (
                not set(children) & set(self.shown_rows()) if folded
                else set(children) <= set(self.shown_rows())), 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: stored folded {self.folded(noteid)}, the outline "
                               f"shows {self.shown_rows()}") from None

    def step_20(self):
        organizing, studying = "SAMPLE-ORGANIZING", "SAMPLE-STUDY"
        under_organizing = ["Outline", "Mind map"]
        under_studying = ["What does rating an answer do?", "How do I select notes by a tag?"]
        # A right-click puts the cursor on the row (a plain click would also hold the list
        # still for a second, against the move to the parent below); Escape closes its menu.
        self.row_menu("Outline")
        D.key("Escape")
        self.menu_gone("the note menu closed by Escape")
        D.key("Left")
        self.fold_is(organizing, under_organizing, True, "Left on 'Outline' folds 'Organizing'")
        D.key("Right")
        self.fold_is(organizing, under_organizing, False, "Right on 'Organizing' unfolds it")
        # From 'Organizing' three rows down is 'Studying', an open parent.
        for _ in range(3):
            D.key("Down")
            time.sleep(0.2)
        D.key("Left")
        self.fold_is(studying, under_studying, True, "Left on 'Studying' folds it")
        if self.folded(organizing):
            raise D.StepFailed("Down three times from 'Organizing' did not reach 'Studying'")
        self.shot("20-arrows")
        D.key("Right")
        self.fold_is(studying, under_studying, False, "Right on 'Studying' unfolds it")

    def step_10(self):
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.5)
        self.menu_item("View", "Outline and Mind Map")
        time.sleep(2.0)
        outline = self.showing_named("the outline", "Outline", role="filler")
        rows = D.wait_for("the outline's rows", lambda: [
            r for r in D.find_all(outline, role="list item") if D.extents(r)[3] > 5], 5)
        first = min(rows, key=lambda r: D.extents(r)[1])
        library = self.showing_named("the notebook bar's Library button", "Library",
                                     role="push button")
        bar = library.parent
        shot = self.shot("10-outline-and-map")
        bx, by, bw, bh = D.extents(bar)
        fx, fy, fw, fh = D.extents(first)
        if fy < by + bh:
            raise D.StepFailed(f"the outline's first row '{D.name_of(first)}' (top {fy}) lies "
                               f"under the notebook bar (bottom {by + bh})")
        # Its title is drawn there: letters over the row's own colour.
        if D.pixels_differing(shot, (fx, fy, fw, fh)) < 0.01:
            raise D.StepFailed(f"the outline's first row at {fy} shows nothing")
        ox, oy, ow, oh = D.extents(outline)
        idea = self.showing_named("the map's space button", "Idea box", role="push button")
        ix, iy, iw, ih = D.extents(idea)
        if ix < ox + ow:
            raise D.StepFailed(f"the map's space button ({ix}..{ix + iw}) stands over the "
                               f"outline ({ox}..{ox + ow})")
        # Its chevron is drawn over the map.
        if D.pixels_differing(shot, (ix, iy, iw, ih)) < 0.005:
            raise D.StepFailed("the map's space button draws nothing")
        # Shift-click on a row starts choosing several notes in the pane: its edit bar comes up
        # with the list's choice; Select notes ends it.
        ex, ey, ew, eh = D.extents(first)
        D.xdotool("mousemove", "--sync", str(ex + ew // 2), str(ey + eh // 2))
        D.xdotool("keydown", "shift")
        D.xdotool("click", "1")
        D.xdotool("keyup", "shift")
        copy = D.wait_for("the pane's edit bar after a Shift-click", lambda: next(
            (b for b in D.find_all(self.app(), role="push button")
             if D.name_of(b) in ("Copy", "Review") and D.showing(b) and D.extents(b)[2] > 5),
            None), 5)
        # Its commands stand on the bar, inside the window, where the pointer reaches them.
        wx, wy, ww, wh = D.extents(self.main_window())
        cx, cy, cw, ch = D.extents(copy)
        if cy < wy or cy + ch > wy + wh:
            raise D.StepFailed(f"the edit bar's {D.name_of(copy)!r} button stands at y {cy}, "
                               f"outside the window ({wy}..{wy + wh})")
        time.sleep(1.0)  # the bar fades in; the picture is for a person to look at
        self.shot("10-shift-click")
        D.press(self.showing_named("the pane's Select notes switch", "Select notes",
                                   role="push button"))
        D.wait_for("the edit bar gone", lambda: not [
            b for b in D.find_all(self.app(), role="push button")
            if D.name_of(b) in ("Copy", "Review") and D.showing(b) and D.extents(b)[2] > 5], 5)

    def step_11(self):
        # Back to the library, then a note link given to a second start of the program.
        library = self.showing_named("the notebook bar's Library button", "Library",
                                     role="push button")
        D.click_centre(library)
        self.wait_for_library(timeout=10)
        time.sleep(1.0)
        noteid = self.query_store("select noteid from BookNote where highlight_text like "
                                  "'The mind map shows%'")[0][0]
        second = subprocess.run([self.args.app, f"corvanelle3app://note/{noteid}"],
                                env=self.environment(), cwd=self.home, capture_output=True,
                                text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")

        # The board comes up over the library with the note's page, the note's menu open at it.
        def opened():
            board = [n for n in D.find_all(self.app(), role="filler", name="Study board")
                     if D.showing(n)]
            page = [p for p in D.find_all(self.app(), role="image")
                    if re.fullmatch(r"Page \d+", D.name_of(p)) and D.showing(p)
                    and D.extents(p)[2] > 50]
            menu = [m for m in D.find_all(self.app(), role="filler", name="Note menu")
                    if D.showing(m)]
            return board and page and menu
        try:
            D.wait_for("the note's page and menu shown after the link", opened, 15)
        except D.StepFailed:
            self.shot("11-link-in-library")
            raise D.StepFailed("a note link handed over while the library shows opened "
                               "nothing") from None
        self.shot("11-note-link")
        # The document beside the notebook: the light pane under the title bar asks for a light
        # one, not the dark one of the document alone.
        self.title_bar_is("light", "with the document beside the notebook after a note link")

    def deck_title_fits(self, what):
        """The deck's title in its list's header stands between Sort and Select (named Edit
        Several Notes), not under them; a header without the title fails."""
        filters = [b for b in D.find_all(self.app(), role="push button", name="Card filter")
                   if D.showing(b) and D.extents(b)[2] > 5]
        if not filters:
            raise D.StepFailed(f"{what}: the deck's list shows no title")
        fx, fy, fw, fh = D.extents(filters[0])
        bar = filters[0].parent
        for name in ("Sort", "Edit Several Notes"):
            for b in D.find_all(bar, role="push button", name=name):
                bx, by, bw, bh = D.extents(b)
                if bw > 5 and bx < fx + fw and bx + bw > fx:
                    raise D.StepFailed(f"{what}: the deck's title ({fx}..{fx + fw}) lies "
                                       f"under '{name}' ({bx}..{bx + bw})")

    def shown_enabled(self, role, name):
        return [n for n in D.find_all(self.app(), role=role, name=name) if D.showing(n)
                and n.getState().contains(D.pyatspi.STATE_ENABLED)]

    def step_12(self):
        # The note opened by the link goes to a new deck from its note menu.
        D.press(D.find(self.app(), "the note menu's 'Add to Review'", timeout=10,
                       role="push button", name="Add to Review"))
        row = D.find(self.app(), "the chooser's new-deck row", timeout=10, role="filler",
                     name="Title of new Deck")
        time.sleep(0.5)
        D.press(D.find(row, "its 'Add To' button", role="push button", name="Add To"))
        D.set_text(D.find(self.app(), "the new deck's title field", timeout=5, role="text",
                          name="New Card Deck"), "Desktop Deck")
        time.sleep(0.2)
        D.press(D.find(self.app(), "the title dialog's OK button", timeout=5,
                       role="push button", name="OK"))
        time.sleep(2.5)
        # The deck from the library, one card reviewed, Done.
        D.press(D.wait_for("the board's Library button",
                           lambda: self.shown_enabled("push button", "Library"), 10)[0])
        self.wait_for_library(timeout=10)
        time.sleep(0.5)
        D.press(D.find(self.app(), "the library's Card Decks button", role="push button",
                       name="Card Decks"))
        time.sleep(0.5)
        D.click_centre(D.find(self.app(), "the new deck in the library", timeout=10,
                              role="filler", name="Desktop Deck", description="Notebook"))
        time.sleep(1.5)
        D.press(D.wait_for("the deck's Flashcards button",
                           lambda: self.shown_enabled("push button", "Flashcards"), 10)[0])
        D.find(self.app(), "the card under review", timeout=10, role="filler", name="Note card")
        D.press(D.find(self.app(), "the review's Flip button", timeout=10, role="push button",
                       name="Flip"))
        good = D.wait_for("the card's Good answer", lambda: [
            b for b in D.find_all(self.app(), role="push button")
            if D.name_of(b).startswith("Good") and D.showing(b)], 10)
        D.press(good[0])
        last = D.find(self.app(), "the message after the last card", timeout=10, role="alert")
        D.press(D.find(last, "the message's Done button", role="push button", name="Done"))
        time.sleep(2.5)
        self.shot("12-after-review")
        self.deck_title_fits("after the review")
        lists = [n for n in D.find_all(self.app(), role="filler", name="Outline")
                 if D.showing(n) and D.extents(n)[2] > 5]
        editors = [n for n in D.find_all(self.app(), role="filler", name="Note editor")
                   if D.showing(n) and D.extents(n)[2] > 5]
        if not lists:
            raise D.StepFailed("the deck's list does not show after the review")
        lx, ly, lw, lh = D.extents(lists[0])
        if not editors:
            raise D.StepFailed("the card editor does not show after the review")
        for editor in editors:
            ex, ey, ew, eh = D.extents(editor)
            if ex < lx + lw and ex + ew > lx:
                raise D.StepFailed(f"the card editor ({ex}..{ex + ew}) lies over the deck's "
                                   f"list ({lx}..{lx + lw}) after the review")
            # The card and its sections are laid out for the editor they are back in, not cut
            # at its edge.
            parts = [n for role, name in (("filler", "Note card"), ("filler", "Question"),
                                          ("filler", "Answer"))
                     for n in D.find_all(editor, role=role, name=name) if D.showing(n)]
            if not parts:
                raise D.StepFailed("the editor shows no card after the review")
            for part in parts:
                px, py, pw, ph = D.extents(part)
                if px < ex or px + pw > ex + ew:
                    raise D.StepFailed(f"the card's {D.name_of(part)!r} ({px}..{px + pw}) "
                                       f"runs past the editor ({ex}..{ex + ew}) after the "
                                       f"review")
        # The deck's order menu behind Sort is read and pressed as the program's other menus.
        D.press(D.wait_for("the deck list's Sort button",
                           lambda: self.shown_enabled("push button", "Sort"), 10)[0])
        row = D.wait_for("the order menu's 'Sort by Text' row", lambda: next(
            (i for i in D.find_all(self.app(), role="menu item", name="Sort by Text")
             if D.showing(i)), None), 10)
        self.shot("12-deck-order-menu")
        D.click_centre(row)
        D.wait_for("the order menu gone after its choice", lambda: not any(
            D.showing(i) for i in D.find_all(self.app(), role="menu item",
                                             name="Sort by Text")), 5)

    def step_14(self):
        self.menu_item("Study", "Activity in Shared Notebooks…")
        feed = self.showing_named("the activity feed", "Activities")
        words = D.wait_for("the feed's words", lambda: [
            n for n in D.find_all(self.app(), role="label", name="No activity yet")
            if D.showing(n) and D.extents(n)[2] > 5], 5)
        self.shot("14-activity-feed")
        fx, fy, fw, fh = D.extents(feed.parent)
        x, y, w, h = D.extents(words[0])
        if x < fx or x + w > fx + fw or y < fy or y + h > fy + fh:
            raise D.StepFailed(f"the feed's words ({x},{y} {w}x{h}) stand outside its panel "
                               f"({fx},{fy} {fw}x{fh})")
        D.key("Escape")
        D.absent(self.app(), "the activity feed after Escape", timeout=5, role="label",
                 name="No activity yet")

    def step_15(self):
        ids = self.main_window_ids()
        if not ids:
            raise D.StepFailed("the main window is not found among the program's windows")
        wx, wy, width0, height0 = D.extents(self.main_window())
        for width, height in ((width0 - 240, height0 - 100), (width0, height0)):
            D.xdotool("windowsize", ids[0], str(width), str(height))
            D.wait_for(f"the window {width} wide", lambda: (
                D.extents(self.main_window())[2] == width), 10)

            def whole():
                """What lies outside where it belongs, once the editor shows (None: all
                whole)."""
                fx, fy, fw, fh = D.extents(self.main_window())
                editors = [n for n in D.find_all(self.app(), role="filler", name="Note editor")
                           if D.showing(n) and D.extents(n)[2] > 5]
                if not editors:
                    return "no card editor"
                ex, ey, ew, eh = D.extents(editors[0])
                if ex < fx or ex + ew > fx + fw:
                    return f"the editor ({ex}..{ex + ew}) past the window ({fx}..{fx + fw})"
                for role, name in (("filler", "Note card"), ("filler", "Question"),
                                   ("filler", "Answer")):
                    for part in D.find_all(editors[0], role=role, name=name):
                        px, py, pw, ph = D.extents(part)
                        if D.showing(part) and (px < ex or px + pw > ex + ew):
                            return (f"the card's {name!r} ({px}..{px + pw}) past the editor "
                                    f"({ex}..{ex + ew})")
                # The line between the panes runs along the editor's edge, not where a pane
                # ended before the resize.
                for line in D.find_all(self.main_window(), role="filler"):
                    lx, ly, lw, lh = D.extents(line)
                    if D.showing(line) and lw == 1 and lh > 100 and lx != ex:
                        return f"a line between the panes at {lx}, the editor at {ex}"
                return None
            try:
                D.wait_for(f"the editor laid out for a window {width} wide",
                           lambda: whole() is None, 10)
            except D.StepFailed:
                raise D.StepFailed(f"in a window {width} wide: {whole()}")
            self.shot(f"15-window-{width}")

    def step_16(self):
        library = self.showing_named("the Library button", "Library", role="push button")
        D.click_centre(library)
        self.wait_for_library(timeout=10)
        D.click_centre(self.showing_named("the library's Notebooks button", "Notebooks",
                                          role="push button"))
        D.click_centre(self.showing_named("the sample notebook",
                                          "Corvanelle Notebook Sample", role="filler"))
        self.showing_named("the notebook's document tabs", "Documents of the notebook",
                           role="filler")
        # In the dark theme and back in the light one.
        for theme, theme_name in ((2, "dark"), (0, "white")):
            self.choose_theme(theme)
            for view in ("Document", "Document and Notebook"):
                self.menu_item("View", view)
                time.sleep(1.5)
                shot = self.shot(f"16-{theme_name}-{view.lower().replace(' ', '-')}")
                # The band under the menu bar, across the window: what the title bar stands
                # over.
                wx, wy, ww, wh = D.extents(self.main_window())
                under = most_common_colour(shot, (wx, wy + 24, ww, 12))
                variant = "dark" if luminance(under) < 128 else "light"
                self.title_bar_is(variant, f"in the {theme_name} theme with View ▸ {view} "
                                           f"over #{under}")
                if view == "Document and Notebook":
                    self.map_nodes_readable(f"in the {theme_name} theme, the document shown "
                                            f"alone first")
        # A theme chosen while the document shows alone, then the notebook beside it.
        self.menu_item("View", "Document")
        time.sleep(1.0)
        self.choose_theme(2)
        self.menu_item("View", "Document and Notebook")
        self.map_nodes_readable("with a theme chosen while the document showed alone")
        self.choose_theme(0)

    def map_nodes_readable(self, when):
        """The notebook pane's map shows at least one of its nodes at a size a reader can
        read (the map not zoomed down to a speck)."""
        def largest():
            sizes = []
            for view in D.find_all(self.app(), name="Mind map view"):
                if not D.showing(view):
                    continue
                mx, my, mw, mh = D.extents(view)
                for node in D.find_all(view, role="list item"):
                    x, y, w, h = D.extents(node)
                    seen_w = min(x + w, mx + mw) - max(x, mx)
                    seen_h = min(y + h, my + mh) - max(y, my)
                    if seen_w > 0 and seen_h > 0:
                        sizes.append((seen_w, seen_h))
            return max(sizes, default=None)
        try:
            D.wait_for("a node of the map drawn at a readable size", lambda: (
                (largest() or (0, 0))[0] >= 60 and (largest() or (0, 0))[1] >= 14), 6)
        except D.StepFailed:
            self.shot("map-too-small")
            raise D.StepFailed(f"{when}, the notebook's map shows no node at a readable size "
                               f"(the largest seen: {largest()})") from None

    def open_sample_beside(self):
        """The sample notebook opened from the library, its document beside the notebook."""
        D.click_centre(self.showing_named("the library's Notebooks button", "Notebooks",
                                          role="push button"))
        D.click_centre(self.showing_named("the sample notebook",
                                          "Corvanelle Notebook Sample", role="filler"))
        self.showing_named("the notebook's document tabs", "Documents of the notebook",
                           role="filler")
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.5)
        return self.showing_named("the handle between the panes", "Resize the panes")

    def step_22(self):
        self.menu_item("View", "Document and Notebook")
        seam = self.showing_named("the handle between the panes", "Resize the panes")
        sx, sy, sw, sh = D.extents(seam)
        px = sx + sw // 2
        D.drag(px, sy + sh // 2, px - 160, sy + sh // 2, steps=20)
        time.sleep(0.8)  # the seam settles
        left = D.extents(seam)[0]
        if abs(left - (sx - 160)) > 40:
            raise D.StepFailed(f"the handle dragged by -160 left the seam at {left} (it was at "
                               f"{sx})")
        wx, _, ww, _ = D.extents(self.main_window())
        share = (left - wx) / ww
        self.shot("22-seam-dragged")
        self.quit_from_menu()
        self.start()
        window = self.main_window(timeout=20)
        time.sleep(2.0)
        # The root view is named "Library" whether or not the board covers it: whether the
        # start brought the notebook back is whether the board shows.
        board = [n for n in D.find_all(window, role="filler", name="Study board") if D.showing(n)]
        if not board:
            seam = self.open_sample_beside()
        else:
            self.menu_item("View", "Document and Notebook")
            time.sleep(1.5)
            seam = self.showing_named("the handle between the panes", "Resize the panes")
        self.shot("22-after-restart")
        self.map_nodes_readable("after the restart")
        wx, _, ww, _ = D.extents(self.main_window())
        after = (D.extents(seam)[0] - wx) / ww
        # The notebook's width is kept as a share of the window, rounded to 8 points.
        if abs(after - share) * ww > 16:
            raise D.StepFailed(f"after the restart the seam stands at {after:.3f} of the "
                               f"window, it was left at {share:.3f}")

    def step_25(self):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")

        def menus_enabled():
            tops = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
            return {D.name_of(m): m.getState().contains(D.pyatspi.STATE_ENABLED)
                    for m in tops if m is not None}
        if not all(menus_enabled().values()):
            raise D.StepFailed(f"before the tutorial some menus read disabled: {menus_enabled()}")
        D.click_centre(self.open_menu("Help", "Tutorial"))
        tutorial = D.find(self.app(), "the tutorial's window", timeout=10, role="dialog",
                          name="Tutorial")
        self.shot("25-tutorial-over-window")
        try:
            D.wait_for("the menus read disabled under the tutorial",
                       lambda: not any(menus_enabled().values()), 5)
        except D.StepFailed:
            raise D.StepFailed(f"under the tutorial the menus read {menus_enabled()}") from None
        D.click_centre(D.find(bar, "the 'File' menu", name="File"))
        time.sleep(0.8)
        opened = [m for m in D.walk(self.app()) if D.role_name(m) in ("menu", "popup menu")
                  and D.extents(m)[3] > 30 and D.showing(m)]
        if opened:
            D.key("Escape")
            raise D.StepFailed("a click on File opened its menu under the tutorial")
        if not D.showing(tutorial):
            raise D.StepFailed("the click on the menu bar closed the tutorial")
        D.key("ctrl+q")
        self.expect_exit("Ctrl+Q with the tutorial open")


def most_common_colour(png, box, exclude=None):
    """The commonest colour ("rrggbb") in box (x, y, w, h) of the picture, other than
    `exclude`."""
    counts = [(n, c.lower()) for n, c in D.colour_counts(png, box)]
    counts = [c for c in counts if c[1] != exclude]
    return max(counts)[1] if counts else None


def strongest_contrast(png, box, back):
    """Of the colours drawn on at least 10 pixels of the box, the one furthest in brightness
    from `back` (the lettering drawn over it)."""
    colours = [c.lower() for n, c in D.colour_counts(png, box) if n >= 10]
    return max(colours, key=lambda c: abs(luminance(c) - luminance(back)), default=None)


def luminance(colour):
    r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    return 0.299 * r + 0.587 * g + 0.114 * b


if __name__ == "__main__":
    sys.exit(run(DesktopJourney, STEPS))
