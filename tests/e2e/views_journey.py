# SPDX-License-Identifier: AGPL-3.0-or-later
"""Views that must show what the store holds, as a person meets them: the note editor opened
from an excerpt in a fresh window, the notebook's bar after a change of view,
the map and the highlights of a notebook opened after a start and from the library, the
text selection bubble that closes like any popover, the place in the map a new excerpt
takes as the notebook's insert button sets it, and the document's contents among its notes
in the notes search pane.

Run by run-journey inside its own virtual display, session bus and runtime folder."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journey  # noqa: E402
import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "notebook", "import a PDF, open it in a new notebook and make an excerpt"),
    (2, "editor", "the note editor opened from the excerpt is complete in a fresh window"),
    (3, "view-change", "after View ▸ Document and back the highlight and the bar are drawn"),
    (4, "restart", "after a start the map shows the note and the page its highlight"),
    (5, "library", "opened from the library the notebook shows its note and highlight"),
    (6, "selection-bubble", "the text selection bubble closes on Escape and an outside press"),
    (7, "insert-after", "the insert button's menu sends the next excerpt after the node selected "
        "in the map, where the excerpt before went under the document's node"),
    (8, "map-buttons-sides", "organising beside the document, the map's floating buttons lie "
        "inside the map with the notebook on the left and on the right, and a click reaches them"),
    (9, "map-arrow-keys", "the arrow keys move the map's selection from a node to its parent "
        "and back to a child, and '.' folds and unfolds the branch"),
    (18, "arrange-text-first", "organising the map, Edit ▸ Arrange Selected Notes lays out a "
         "free node made by a double click and the document's node afresh, once both are "
         "selected; View ▸ Excerpt Text before Pictures is checked when chosen and after a new "
         "start, and unchecked when chosen again"),
    (19, "text-links", "organising the map, Study ▸ Text Links draws a word of an excerpt in "
         "the link colour, underlined, once a node bears that word as its title; a second click on the link "
         "in the excerpt's node, and a click on the word on the page, each open a popover "
         "listing the note of that title"),
    (10, "notes-search", "Study ▸ Search Notes lists the note whose words are typed and none "
         "for a word no note holds"),
    (11, "contents-outline", "the organising outline leaves the board for reading and comes "
         "back when organising again; reading, the notes search pane shows the document's "
         "contents when asked, each excerpt under the last section before it"),
    (12, "notes-filter", "the outline's Filter button offers the card filter, and the document "
         "chosen there becomes the outline's search, which lists that document's notes"),
    (13, "search-closed-with-side-notes", "reading, the side notes closed by their switch take "
         "the notes search pane with them, and the next Study ▸ Search Notes shows it again"),
    (14, "outline-with-document-alone", "organising, the outline left open beside the document "
         "leaves the pages when the document shows alone, and comes back beside the notebook"),
    (15, "outline-search-view-change", "organising, the notes outline beside the map stays for "
         "the map and goes when View ▸ Outline shows the notebook's own outline"),
    (16, "search-focus", "a right click on the notes search's bar offers Focus, which narrows "
         "the notebook to the typed words and names them on the focus bar"),
    (17, "view-pdf", "Study ▸ Export the Outline or Map as PDF… shows the outline, then the "
         "map, in pages in a preview, and the file it wrote holds the notes the view showed "
         "(pdftotext); Save to Documents puts that file in the documents folder and opens "
         "it as a document, beside its own notebook named after it, not after the focus of "
         "the notebook it came from"),
    (20, "picture-links", "a picture excerpt cut round a title link on the page marks the word "
         "on its node in the map while Text Links is on, and not once it is off"),
    (21, "all-maps-return", "organising the map with a node chosen, words typed into the search "
         "over all maps and Return list their notes and make no new note in the map behind"),
    (22, "map-menu-shortcut", "the map's menu, opened by a click on its empty space, goes when "
         "Ctrl+3 shows the outline over the map, instead of staying drawn over the outline's "
         "rows"),
]

# Buttons of the notebook side's bar that must be drawn where the accessibility tree lists them.
BAR_BUTTONS = ("Library", "Outline", "Card", "Export")
# The buttons that float over the notebook pane's map: multi-edit, drag and hidden notes.
MAP_BUTTONS = ("Select notes", "Drag and drop", "Hidden notes")


def highlight_share(png, box):
    """Share of the pixels in box (x, y, w, h) that have a highlighter's colour: light and
    clearly warmer than grey (the first excerpt colour is a pale yellow)."""
    x, y, w, h = (int(v) for v in box)
    out = subprocess.run(
        ["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "-format",
         "%c", "histogram:info:-"], check=True, capture_output=True, text=True,
        timeout=60).stdout
    total = tinted = 0
    for line in out.splitlines():
        line = line.strip()
        if ":" not in line or "#" not in line:
            continue
        n = int(line.split(":", 1)[0])
        colour = line.split("#", 1)[1][:6]
        r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
        total += n
        if r > 190 and g > 180 and r - b > 40:
            tinted += n
    return tinted / total if total else 0.0


class Views(study_loop.Loop):
    def prepare(self):
        # The study loop's helpers are this journey's too: they use the same desktop module.
        study_loop.D = D
        super().prepare()
        os.makedirs(self.temp_folder(), exist_ok=True)

    def temp_folder(self):
        return os.path.join(self.home, "tmp")

    def environment(self):
        # A temporary folder of the journey's own, where the views exported as PDF are found.
        env = super().environment()
        env["TMPDIR"] = self.temp_folder()
        return env

    # -- what is on screen ------------------------------------------------------------------

    def excerpt_box_on_screen(self):
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        return (x + x0 * scale, y + y0 * scale, (x1 - x0) * scale, max(4, (y1 - y0) * scale))

    def wait_highlight(self, what, timeout=10):
        """The excerpt's line on page 1 shows its highlight (pixels), without any click."""
        shares = []

        def drawn():
            png = self.shot(what)
            shares.append(highlight_share(png, self.excerpt_box_on_screen()))
            return shares[-1] > 0.2
        try:
            D.wait_for(f"the excerpt's highlight on page 1 ({what})", drawn, timeout, 0.5)
        except D.StepFailed:
            share = shares[-1] if shares else 0
            raise D.StepFailed(f"{what}: the excerpt's line shows no highlight "
                               f"({share:.0%} of its pixels are tinted)") from None

    def wait_map_note(self, what, timeout=10):
        """The note is a node of the notebook's map, as a screen reader finds it, and the node
        is drawn (its pixels are not all the map's background)."""
        mind_map = D.find(self.app(), "the notebook pane's mind map", timeout=timeout,
                          name="Mind map view")
        node = D.find(mind_map, f"the note's node in the mind map ({what})", timeout=timeout,
                      role="list item", contains=D.normalised(self.note_text)[:30])
        mx, my, mw, mh = D.extents(mind_map)
        shares = []

        def drawn():
            x, y, w, h = D.extents(node)
            left, top = max(x, mx), max(y, my)
            right, bottom = min(x + w, mx + mw), min(y + h, my + mh)
            if right - left < 10 or bottom - top < 10:
                return False
            shares.append(D.pixels_differing(self.shot(what),
                                             (left, top, right - left, bottom - top)))
            return shares[-1] > 0.05
        try:
            D.wait_for(f"the note's node drawn in the map ({what})", drawn, timeout, 0.5)
        except D.StepFailed:
            share = shares[-1] if shares else 0
            raise D.StepFailed(f"{what}: the note's node is not drawn in the map at "
                               f"{D.extents(node)} ({share:.1%} of its pixels drawn)") from None

    def bar_buttons_drawn(self, what):
        png = self.shot(what)
        blank = []
        for name in BAR_BUTTONS:
            shown = self.shown_enabled(self.app(), "push button", name)
            if not shown:
                raise D.StepFailed(f"{what}: the notebook bar's '{name}' button is not listed")
            x, y, w, h = D.extents(shown[0])
            if w < 10 or h < 10 or D.pixels_differing(png, (x, y, w, h)) < 0.02:
                blank.append((name, (x, y, w, h)))
        if blank:
            raise D.StepFailed(f"{what}: the notebook bar's buttons are listed but not drawn: "
                               f"{blank}")

    # -- the steps --------------------------------------------------------------------------

    def step_1(self):
        study_loop.Loop.step_1(self)
        study_loop.Loop.open_in_new_notebook(self)

    def step_2(self):
        # The side-notes column has not been opened in this window.
        self.tap_excerpt(self.body_box)
        D.press(D.find(self.app(), "the note menu's 'Note' command", timeout=5,
                       role="push button", name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=5, role="filler",
                        name="Note editor")
        time.sleep(0.8)
        self.shot("02-note-editor")
        D.find(editor, "the card's 'Add a comment' row", timeout=5, name="Add a comment")
        closers = self.shown_enabled(editor, "push button", "Close")
        if not closers:
            raise D.StepFailed("the note editor has no Close button")
        D.press(closers[0])
        D.absent(self.app(), "the note editor", role="filler", name="Note editor")

    def step_3(self):
        self.menu_item("View", "Document")
        time.sleep(1.0)
        self.wait_highlight("03-document-alone")
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        # The page is laid out again beside the notebook: its highlight is drawn with it,
        # without a click on the excerpt.
        self.wait_highlight("03-back-beside-the-notebook")
        self.bar_buttons_drawn("03-back-beside-the-notebook")
        # A click on the bar's Library button reaches it, not the map under it.
        D.click_centre(self.shown_enabled(self.app(), "push button", "Library")[0])
        D.wait_for("the library after a click on the bar's Library button",
                   lambda: D.find_all(self.app(), role="filler", name="Library"), 10)
        self.shot("03-library-from-the-bar")

    def open_notebook(self):
        """Opens the notebook from the library's grid, as a person clicks its card."""
        # The library may still be sliding in: its Notebooks button, or the board's Library
        # button, whichever the window shows.
        D.wait_for("the library's Notebooks button or the board's Library button", lambda: [
            b for name in ("Notebooks", "Library")
            for b in self.shown_enabled(self.app(), "push button", name)], 10)
        if not self.shown_enabled(self.app(), "push button", "Notebooks"):
            self.open_from_library("Notebooks", study_loop.NOTEBOOK_TITLE)
        else:
            D.press(self.shown_enabled(self.app(), "push button", "Notebooks")[0])
            time.sleep(0.5)
            entry = D.find(self.app(), f"'{study_loop.NOTEBOOK_TITLE}' in the library",
                           timeout=10, role="filler", name=study_loop.NOTEBOOK_TITLE,
                           description="Notebook")
            D.click_centre(entry)
            D.find(self.app(), "the study board", timeout=15, role="filler",
                   name="Study board")
        D.find(self.app(), "the document's page 1", timeout=15, role="image", name="Page 1")

    def step_4(self):
        self.open_notebook()
        self.quit_from_menu()
        self.restart_to_board()
        self.wait_map_note("04-after-start")
        self.wait_highlight("04-after-start")

    def step_5(self):
        self.open_notebook()
        self.wait_map_note("05-from-the-library")
        self.wait_highlight("05-from-the-library")
        self.bar_buttons_drawn("05-from-the-library")

    def selection_bubble(self):
        return [n for n in D.find_all(self.app(), name="Text selection mode")
                if D.extents(n)[2] > 5]

    def open_selection_bubble(self):
        # The text tool chosen twice: the second time it offers its selection modes.
        for _ in range(2):
            self.menu_item("Tools", "Text Excerpt")
            time.sleep(0.8)
            if self.selection_bubble():
                return
        D.wait_for("the text selection bubble", self.selection_bubble, 5)

    def step_6(self):
        self.open_selection_bubble()
        self.shot("06-bubble")
        D.key("Escape")
        D.wait_for("the bubble gone after Escape", lambda: not self.selection_bubble(), 5)
        time.sleep(0.8)
        self.open_selection_bubble()
        # A press on the notebook's map, away from the bubble.
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        x, y, w, h = D.extents(mind_map)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h - 120))
        D.xdotool("click", "1")
        D.wait_for("the bubble gone after a press outside it",
                   lambda: not self.selection_bubble(), 5)
        time.sleep(0.8)
        self.open_selection_bubble()
        # "Select word", the right half of its two choices.
        choice = D.find(self.selection_bubble()[0], "the bubble's two choices",
                        role="page tab list")
        x, y, w, h = D.extents(choice)
        D.xdotool("mousemove", "--sync", str(x + 3 * w // 4), str(y + h // 2))
        D.xdotool("click", "1")
        D.wait_for("the bubble gone after a choice", lambda: not self.selection_bubble(), 5)
        self.shot("06-bubble-closed")

    # -- where a new excerpt goes -------------------------------------------------------------

    def map_node(self, text, timeout=5):
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        return D.find(mind_map, f"the node '{text}' in the mind map", timeout=timeout,
                      role="list item", contains=text)

    @staticmethod
    def selected(acc):
        try:
            return acc.getState().contains(D.pyatspi.STATE_SELECTED)
        except Exception:  # the node went away as the map reloaded
            return False

    def empty_point(self):
        """A point of the map view clear of every node (with a margin) and of the document
        pane beside it."""
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        mx, my, mw, mh = D.extents(mind_map)
        page = D.extents(D.find(self.app(), "page 1 of the document", role="image",
                                name="Page 1"))
        boxes = [D.extents(n) for n in D.find_all(mind_map, role="list item")]
        for fx, fy in ((0.1, 0.9), (0.5, 0.95), (0.1, 0.2), (0.3, 0.7)):
            x, y = int(mx + mw * fx), int(my + mh * fy)
            if x < page[0] and not any(bx - 30 <= x <= bx + bw + 30 and by - 30 <= y <= by + bh + 30
                                       for bx, by, bw, bh in boxes):
                return x, y
        raise D.StepFailed("the map has no empty space to click")

    def zoom_to_fit(self):
        """The map's Zoom To Fit, from the menu a click on its empty space opens (a first click
        may only end the selection or close a menu)."""
        for _ in range(3):
            x, y = self.empty_point()
            D.xdotool("mousemove", "--sync", str(x), str(y))
            D.xdotool("click", "1")
            time.sleep(1.0)  # apart: two clicks in a row would make a new node
            shown = self.shown_enabled(self.app(), "push button", "Zoom To Fit")
            if shown:
                D.press(shown[0])
                time.sleep(1.2)
                return
        raise D.StepFailed("a click on the map's empty space offers no Zoom To Fit")

    def select_node(self, text):
        """Selects the node with a click, unless it is selected: a click on the selected node
        opens its menu, which the next press elsewhere only closes."""
        node = self.map_node(text)
        if self.selected(node):
            return
        page = D.extents(D.find(self.app(), "page 1 of the document", role="image",
                                name="Page 1"))
        if D.extents(node)[0] + D.extents(node)[2] // 2 >= page[0]:
            self.zoom_to_fit()  # the node lies under the document beside the map
            node = self.map_node(text)
        x, y, w, h = D.extents(node)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        D.wait_for(f"the node '{text}' selected", lambda: self.selected(self.map_node(text)), 5)
        time.sleep(0.8)  # apart: a second click soon after would be a double click

    def stored_children(self, noteid):
        rows = self.query_store("SELECT mindlinks FROM BookNote WHERE noteid = ?", (noteid,))
        return [i for i in (rows[0][0] or "").split("|") if i] if rows else []

    def excerpt_line(self, line, colour):
        """Highlights a line of page 1; the new excerpt's note id."""
        _, box = study_loop.line_text(self.pdf, line)
        before = set(self.excerpt_notes())
        self.select_line(box)
        menu = D.find(self.app(), "the selection menu", role="filler", name="Selection menu")
        D.press(D.find(menu, "the highlight command", role="push button", name=colour))
        added = D.wait_for("the new excerpt note", lambda: set(self.excerpt_notes()) - before,
                           10)
        return next(iter(added))

    def insert_button(self, title):
        """The insert button, once it reads `title` (its description, as a screen reader reads
        the place it shows)."""
        return D.wait_for(f"the insert button reading '{title}'", lambda: next(
            (b for b in self.shown_enabled(self.app(), "push button", "Insert position")
             if D.showing(b) and b.description == title), None), 10)

    def step_7(self):
        self.menu_item("Tools", "Select")
        time.sleep(0.8)
        document = study_loop.Loop.in_map_under_parent(self, self.noteid)
        if not document:
            raise D.StepFailed("the first excerpt is not under the document's node in the map")
        # A child of the first excerpt, made in the map from the keyboard.
        self.select_node(D.normalised(self.note_text)[:20])
        D.key("Tab")
        time.sleep(1.0)
        D.type_text("Insert here")
        time.sleep(0.3)
        D.key("Return")
        child = D.wait_for("the new child in the store",
                           lambda: self.stored_children(self.noteid), 10)[0]
        # As it stands, a new excerpt goes under the document's node, whatever is selected.
        self.select_node("Insert here")
        second = self.excerpt_line(self.body_lines[1], "Color 2")
        D.wait_for("the second excerpt under the document's node",
                   lambda: second in self.stored_children(document), 10)
        # The button the new excerpt brought up: its menu, and the selected node's row.
        D.press(self.insert_button("Under the document"))
        D.wait_for("the insert button's menu", lambda: D.find_all(
            self.app(), name="Insert new excerpt at"), 10)
        self.shot("07-insert-menu")
        row = D.wait_for("the menu's 'Selected Node' row", lambda: next(
            (r for r in D.find_all(self.app(), name="Selected Node") if D.showing(r)), None), 5)
        D.press(row)
        self.insert_button("After the selection")
        D.wait_for("the insert menu closed", lambda: not [
            m for m in D.find_all(self.app(), name="Insert new excerpt at") if D.showing(m)], 5)
        self.select_node("Insert here")
        third = self.excerpt_line(self.body_lines[2], "Color 1")
        D.wait_for("the third excerpt right after the selected node",
                   lambda: self.stored_children(self.noteid) == [child, third], 10)
        if third in self.stored_children(document):
            raise D.StepFailed("the third excerpt went under the document's node as well")
        # The map shows it there too, beside the node it follows.
        text, _ = study_loop.line_text(self.pdf, self.body_lines[2])
        self.map_node(D.normalised(text)[:20], timeout=10)
        self.shot("07-after-the-selection")

    # -- the map's floating buttons on either side of the document ----------------------------

    def map_button(self, name):
        return next((b for b in self.shown_enabled(self.app(), "push button", name)
                     if D.showing(b)), None)

    def map_buttons_inside(self, what):
        """Each floating button lies wholly inside the map's view, which lies on the notebook's
        side of the page; answers the map's extents."""
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        mx, my, mw, mh = D.extents(mind_map)
        outside = []
        for name in MAP_BUTTONS:
            button = D.wait_for(f"the map's '{name}' button ({what})",
                                lambda: self.map_button(name), 10)
            x, y, w, h = D.extents(button)
            if w < 10 or h < 10 or not (mx <= x and x + w <= mx + mw and my <= y
                                        and y + h <= my + mh):
                outside.append((name, (x, y, w, h)))
        self.shot(f"08-{what}")
        if outside:
            raise D.StepFailed(f"{what}: floating buttons outside the map {(mx, my, mw, mh)}: "
                               f"{outside}")
        return mx, my, mw, mh

    def hidden_notes_by_pointer(self, what):
        """A pointer click on the Hidden notes button opens the hidden notes list."""
        def listed():
            return [n for n in D.find_all(self.app(), name="Hidden notes")
                    if D.role_name(n) != "push button" and D.showing(n)]
        D.click_centre(self.map_button("Hidden notes"))
        try:
            D.wait_for(f"the hidden notes list ({what})", listed, 10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: a click on the map's Hidden notes button opened "
                               "nothing") from None
        closers = [b for b in self.shown_enabled(self.app(), "push button", "Close")
                   if D.showing(b)]
        if closers:
            D.press(closers[-1])
        else:
            D.key("Escape")
        D.wait_for(f"the hidden notes list closed ({what})", lambda: not listed(), 10)

    def book_on_left(self):
        """The document menu's "Book on Left" switch, from the document's More button."""
        def document_more():
            # The document's bar runs along the top beside the map; other panes have a More too.
            mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
            mx, my, mw, _ = D.extents(mind_map)
            for b in self.shown_enabled(self.app(), "push button", "More"):
                x, y, w, h = D.extents(b)
                if D.showing(b) and y < my + 100 and not mx <= x + w / 2 <= mx + mw:
                    return b
            return None
        D.press(D.wait_for("the document bar's More button", document_more, 10))
        row = D.wait_for("the 'Book on Left' row", lambda: next(
            (r for r in D.find_all(self.app(), role="menu item", name="Book on Left")
             if D.showing(r)), None), 10)
        D.click_centre(D.find(row, "the row's switch", role="check box"))

    def step_8(self):
        self.menu_item("Study", "Organise")
        D.wait_for("the map's floating buttons",
                   lambda: all(self.map_button(n) for n in MAP_BUTTONS), 15)
        page = D.extents(D.find(self.app(), "page 1 of the document", role="image",
                                name="Page 1"))
        mx, _, mw, _ = self.map_buttons_inside("notebook-left")
        if mx + mw / 2 > page[0] + page[2] / 2:
            raise D.StepFailed(f"the map {D.extents(self.map_button('Hidden notes'))} does not "
                               f"start left of the page {page}")
        self.hidden_notes_by_pointer("notebook on the left")
        self.book_on_left()

        def moved_right():
            m = D.find_all(self.app(), name="Mind map view")
            p = D.find_all(self.app(), role="image", name="Page 1")
            if not m or not p:
                return False
            x, _, w, _ = D.extents(m[0])
            px, _, pw, _ = D.extents(p[0])
            return x + w / 2 > px + pw / 2
        D.wait_for("the map on the right of the document", moved_right, 15)
        time.sleep(1.0)  # the panes slide into place
        self.map_buttons_inside("notebook-right")
        self.hidden_notes_by_pointer("notebook on the right")
        # Back to the notebook on the left, as the journey found it.
        self.book_on_left()
        D.wait_for("the map on the left again", lambda: not moved_right(), 15)

    def selected_nodes(self):
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        return [D.normalised(n.name) for n in D.find_all(mind_map, role="list item")
                if self.selected(n)]

    def step_9(self):
        if not getattr(self, "noteid", None):
            raise D.StepSkipped("no excerpt was made (step 1)")
        first = D.normalised(self.note_text)[:20]
        self.select_node("Insert here")
        D.key("Left")
        try:
            D.wait_for("the parent selected after Left", lambda: any(
                first in n for n in self.selected_nodes()), 5)
        except D.StepFailed:
            self.shot("09-left")
            raise D.StepFailed(f"after Left the map selects {self.selected_nodes()}, not the "
                               "node's parent") from None
        self.shot("09-parent-selected")
        # "." folds the selected branch and unfolds it again.
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")

        def child_shown():
            return any("Insert here" in D.normalised(n.name)
                       for n in D.find_all(mind_map, role="list item"))
        D.key("period")
        try:
            D.wait_for("the branch folded after '.'", lambda: not child_shown(), 5)
        except D.StepFailed:
            self.shot("09-not-folded")
            raise D.StepFailed("'.' on the selected node left its child on the map") from None
        self.shot("09-folded")
        D.key("period")
        try:
            D.wait_for("the branch unfolded after '.' again", child_shown, 5)
        except D.StepFailed:
            raise D.StepFailed("'.' a second time left the branch folded") from None
        D.key("Right")
        try:
            D.wait_for("a child selected after Right", lambda: (lambda s: len(s) == 1 and
                       first not in s[0])(self.selected_nodes()), 5)
        except D.StepFailed:
            raise D.StepFailed(f"after Right the map selects {self.selected_nodes()}") from None
        self.shot("09-child-selected")

    def search_rows(self, pane):
        return [D.normalised(n.name) for n in D.find_all(pane, role="list item")
                if D.showing(n) and D.extents(n)[2] > 100]

    def step_10(self):
        self.menu_item("Study", "Search Notes")
        pane = D.find(self.app(), "the notes search pane", timeout=10, name="Notes search")
        field = D.find(pane, "its search field", timeout=10, name="Search notes")
        self.shot("10-notes-search")
        text, _ = study_loop.line_text(self.pdf, self.body_lines[2])
        word = next((w for w in D.normalised(text).split() if len(w) >= 6 and w.isalpha()),
                    None)
        if not word:
            raise D.StepSkipped(f"no plain word of six letters in the third excerpt {text!r}")
        for typed, wanted in ((word, True), ("zqxjvk", False)):
            D.click_centre(field)
            D.key("ctrl+a")
            D.type_text(typed)
            D.key("Return")
            if wanted:
                # The list is filtered half a second after the typing: until then it shows
                # every note.
                def filtered():
                    rows = self.search_rows(pane)
                    return (any(typed.lower() in r.lower() for r in rows)
                            and not any("Insert here" in r for r in rows))
                try:
                    D.wait_for(f"the rows of '{typed}' alone", filtered, 10)
                except D.StepFailed:
                    self.shot("10-not-filtered")
                    raise D.StepFailed(f"the notes search for '{typed}' lists "
                                       f"{self.search_rows(pane)}") from None
                self.shot("10-found")
            else:
                try:
                    D.wait_for("no row for a word no note holds",
                               lambda: not any("Insert here" in r or word.lower() in r.lower()
                                               for r in self.search_rows(pane)), 10)
                except D.StepFailed:
                    raise D.StepFailed(f"the search for '{typed}' lists "
                                       f"{self.search_rows(pane)}") from None
        D.key("Escape")

    def indented_rows(self, pane):
        """The pane's rows from the top, each with its indent (the fold control's width grows
        with the row's level)."""
        rows = []
        for item in D.find_all(pane, role="list item"):
            if not D.showing(item) or D.extents(item)[2] < 100:
                continue
            folds = [c for c in D.walk(item) if D.role_name(c) == "push button"
                     and "Fold" in D.name_of(c)]
            if folds:
                rows.append((D.normalised(D.name_of(item)), D.extents(folds[0])[2],
                             D.extents(item)[1]))
        rows.sort(key=lambda r: r[2])
        return [(name, indent) for name, indent, _ in rows]

    def step_11(self):
        # Reading the document: the notes search pane lists the document's own notes. The
        # notebook's outline that the last step searched in is left open: going to read the
        # document takes it away, and Search Notes brings the pane back in the side-notes
        # column over the document's notes.
        def searching():
            return any(D.showing(p) for p in D.find_all(self.app(), name="Notes search"))

        def reading_pane():
            for p in D.find_all(self.app(), name="Notes search"):
                if D.showing(p) and any(D.showing(b) for b in D.find_all(
                        p, role="push button", name="Structure")):
                    return p
            return None
        item = self.open_menu("Study", "Read the Document")
        organising = item.getState().contains(D.pyatspi.STATE_ENABLED)
        D.key("Escape")
        time.sleep(0.3)
        self.close_stray_menu()
        if not organising:
            raise D.StepFailed("Study ▸ Read the Document is not offered while organising")
        if not searching():
            self.menu_item("Study", "Search Notes")
            D.wait_for("the notebook's outline open to search in", searching, 10)
        self.menu_item("Study", "Read the Document")
        try:
            D.wait_for("the organising outline gone after Read the Document",
                       lambda: not searching(), 10)
        except D.StepFailed:
            self.shot("11-outline-stayed")
            raise D.StepFailed("after Study ▸ Read the Document the notes search pane stays in "
                               "its outline form over the board") from None
        self.menu_item("View", "Document")
        self.menu_item("Study", "Search Notes")
        try:
            pane = D.wait_for("the notes search pane over the document's notes",
                              reading_pane, 10)
        except D.StepFailed:
            self.shot("11-no-reading-pane")
            raise D.StepFailed("Study ▸ Search Notes shows no pane of the document's notes") \
                from None
        field = D.find(pane, "its search field", timeout=10, name="Search notes")
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.key("Return")
        excerpt = D.normalised(self.note_text)[:30]
        D.wait_for("the first excerpt listed", lambda: any(
            n.startswith(excerpt) for n, _ in self.indented_rows(pane)), 10)
        D.press(D.find(pane, "the pane's Structure button", timeout=5, role="push button",
                       name="Structure"))
        row = D.find(self.app(), "the 'View Notes with Table of Contents' row", timeout=10,
                     role="menu item", name="View Notes with Table of Contents")
        D.click_centre(D.find(row, "the row's switch", role="check box"))
        # The contents' notes are made in the notebook, one a section, each at its page's
        # corner.
        sections = D.wait_for("the sections' notes in the store", lambda: [
            r[0] for r in self.query_store(
                "SELECT notetitle FROM BookNote WHERE topicid = ? AND startpos = '0,0' "
                "AND startpage = 1 AND notetitle != ''", (self.topicid,))], 15)
        wanted = {D.normalised(t) for t in sections}

        def listed():
            rows = self.indented_rows(pane)
            names = [n for n, _ in rows]
            at = next((i for i, n in enumerate(names) if n.startswith(excerpt)), None)
            return rows if at is not None and wanted <= set(names[:at]) else None
        try:
            rows = D.wait_for("page 1's sections listed above the excerpt", listed, 15)
        except D.StepFailed:
            self.shot("11-not-listed")
            raise D.StepFailed(f"with the contents shown the pane lists "
                               f"{self.indented_rows(pane)}; page 1's sections are {sections}") \
                from None
        self.shot("11-contents")
        indent = dict(rows)
        excerpt_indent = next(i for n, i in rows if n.startswith(excerpt))
        if not all(excerpt_indent > indent[D.normalised(t)] for t in sections):
            raise D.StepFailed(f"the excerpt is not under a section: {rows}")
        D.key("Escape")
        D.wait_for("the Structure menu closed", lambda: not [
            r for r in D.find_all(self.app(), role="menu item",
                                  name="View Notes with Table of Contents") if D.showing(r)], 10)
        # Organising again, the outline left open there comes back over the board, in its own
        # form: no document contents button, the column's pane gone. Chosen while the search
        # field has the keys, as after typing a search: a menu's command is no typed key.
        self.close_stray_menu()
        D.click_centre(D.find(pane, "its search field", timeout=10, name="Search notes"))
        time.sleep(0.3)
        self.menu_item("Study", "Organise")

        def organising_pane():
            shown = [p for p in D.find_all(self.app(), name="Notes search") if D.showing(p)]
            return shown if len(shown) == 1 and not any(
                D.showing(b) for b in D.find_all(shown[0], role="push button",
                                                 name="Structure")) else None
        try:
            D.wait_for("the organising outline back", organising_pane, 10)
        except D.StepFailed:
            self.shot("11-outline-not-back")
            raise D.StepFailed("back to Study ▸ Organise the outline left open there is not "
                               "shown in its own form") from None
        self.shot("11-organising-again")

    def step_12(self):
        def pane():
            return next((p for p in D.find_all(self.app(), name="Notes search") if D.showing(p)),
                        None)
        if not pane():
            self.menu_item("Study", "Search Notes")
        outline = D.wait_for("the notebook's outline", pane, 10)
        field = D.find(outline, "its search field", timeout=10, name="Search notes")
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        excerpt = D.normalised(self.note_text)[:30]
        D.wait_for("the excerpt listed unfiltered", lambda: any(
            D.normalised(n).startswith(excerpt) for n in self.search_rows(outline)), 10)
        D.press(D.find(outline, "the outline's Filter button", timeout=5, role="push button",
                       name="Filter"))
        panel = D.find(self.app(), "the card filter", timeout=10, role="filler",
                       name="Card filter")
        row = D.wait_for("the document's row in the card filter", lambda: next(
            (r for r in D.find_all(panel, role="list item", contains="ltnews20")
             if D.showing(r)), None), 10)
        self.shot("12-card-filter")
        D.click_centre(row)
        try:
            D.wait_for("the document's filter in the search field",
                       lambda: D.text_of(field) == "###BOOK0", 10)
        except D.StepFailed:
            self.shot("12-not-filtered")
            raise D.StepFailed("choosing the document in the card filter put "
                               f"{D.text_of(field)!r} into the outline's search") from None
        try:
            D.wait_for("the document's excerpt listed under its filter", lambda: any(
                D.normalised(n).startswith(excerpt) for n in self.search_rows(outline)), 10)
        except D.StepFailed:
            raise D.StepFailed(f"filtered by its document the outline lists "
                               f"{self.search_rows(outline)}") from None
        self.shot("12-filtered")
        D.key("Escape")
        D.absent(self.app(), "the card filter", timeout=5, role="filler", name="Card filter")

    def step_13(self):
        def reading_pane():
            return next((p for p in D.find_all(self.app(), name="Notes search") if D.showing(p)
                         and any(D.showing(b) for b in D.find_all(p, role="push button",
                                                                 name="Structure"))), None)
        self.menu_item("Study", "Read the Document")
        self.menu_item("View", "Document")
        if not reading_pane():
            self.menu_item("Study", "Search Notes")
        D.wait_for("the notes search pane in the side notes", reading_pane, 10)
        switch = D.wait_for("the side notes' switch", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Side notes")
             if D.showing(b)), None), 5)
        D.press(switch)
        D.wait_for("the notes search pane gone with the side notes",
                   lambda: reading_pane() is None, 10)
        self.menu_item("Study", "Search Notes")
        try:
            D.wait_for("the notes search pane again at the first Search Notes", reading_pane, 10)
        except D.StepFailed:
            self.shot("13-search-not-back")
            raise D.StepFailed("after the side notes closed, Study ▸ Search Notes does not show "
                               "the notes search pane") from None
        self.shot("13-search-again")

    def step_14(self):
        def searching():
            return [D.extents(p) for p in D.find_all(self.app(), name="Notes search")
                    if D.showing(p)]
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Document and Notebook")
        if not searching():
            self.menu_item("Study", "Search Notes")
        D.wait_for("the organising outline beside the document", searching, 10)
        self.menu_item("View", "Document")
        try:
            D.wait_for("the outline gone from over the pages", lambda: not searching(), 10)
        except D.StepFailed:
            self.shot("14-outline-over-pages")
            raise D.StepFailed(f"with the document alone the organising outline still covers "
                               f"the pages at {searching()}") from None
        self.shot("14-document-alone")
        self.menu_item("View", "Document and Notebook")
        D.wait_for("the outline back beside the document", searching, 10)

    def shown_search_panes(self):
        return [p for p in D.find_all(self.app(), name="Notes search") if D.showing(p)]

    def step_15(self):
        def wait_search(what):
            if not self.shown_search_panes():
                self.menu_item("Study", "Search Notes")
            try:
                D.wait_for(f"the notes search {what}", self.shown_search_panes, 10)
            except D.StepFailed:
                self.shot("15-no-search")
                raise

        def wait_gone(view):
            self.menu_item("View", view)
            try:
                D.wait_for(f"the notes search gone after View ▸ {view}",
                           lambda: not self.shown_search_panes(), 10)
            except D.StepFailed:
                self.shot(f"15-search-stayed-{view}")
                raise D.StepFailed(f"after View ▸ {view} the notes search stays over the "
                                   f"notebook at {[D.extents(p) for p in self.shown_search_panes()]}") \
                    from None
        # Organising, the notes outline floats beside the map and stays for the map; the
        # notebook's own outline chosen, it would lie over that outline's rows.
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Notebook")
        self.menu_item("View", "Mind Map")
        wait_search("beside the map")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        if not self.shown_search_panes():
            raise D.StepFailed("View ▸ Mind Map with the map shown took the notes outline away")
        self.shot("15-outline-beside-map")
        wait_gone("Outline")
        self.shot("15-notebook-outline")

    def step_16(self):
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Document and Notebook")
        if not self.shown_search_panes():
            self.menu_item("Study", "Search Notes")
        pane = D.wait_for("the notes search pane", lambda: next(iter(self.shown_search_panes()),
                                                                None), 10)
        text, _ = study_loop.line_text(self.pdf, self.body_lines[2])
        word = next((w for w in D.normalised(text).split() if len(w) >= 6 and w.isalpha()), None)
        if not word:
            raise D.StepSkipped(f"no plain word of six letters in the third excerpt {text!r}")
        field = D.find(pane, "its search field", timeout=10, name="Search notes")
        D.click_centre(field)
        D.key("ctrl+a")
        D.type_text(word)
        D.wait_for(f"the rows of '{word}' alone", lambda: (lambda rows: rows and all(
            word.lower() in r.lower() for r in rows))(self.search_rows(pane)), 10)
        # The bars' buttons pass a right click on to the pane, which offers its more menu.
        D.click_centre(D.find(pane, "the pane's Filter button", timeout=5, role="push button",
                              name="Filter"), button=3)
        try:
            focus = D.wait_for("the more menu's Focus row", lambda: next(
                (r for r in D.find_all(self.app(), role="menu item", name="Focus")
                 if D.showing(r)), None), 10)
        except D.StepFailed:
            self.shot("16-no-more-menu")
            raise D.StepFailed("a right click on the notes search's bar offers no Focus") \
                from None
        self.shot("16-more-menu")
        D.click_centre(focus)
        wanted = f"Focus: {word}"
        try:
            D.wait_for(f"the focus bar naming '{word}'", lambda: any(
                D.showing(b) for b in D.find_all(self.app(), role="push button", name=wanted)), 10)
        except D.StepFailed:
            self.shot("16-not-focused")
            raise D.StepFailed(f"after Focus no '{wanted}' shows on the notebook's focus bar") \
                from None
        D.wait_for("the notes search closed by the focus",
                   lambda: not self.shown_search_panes(), 10)
        self.shot("16-focused")

    def step_17(self):
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Document and Notebook")
        text, _ = study_loop.line_text(self.pdf, self.body_lines[2])
        word = next((w for w in D.normalised(text).split() if len(w) >= 6 and w.isalpha()), None)
        if not word:
            raise D.StepSkipped(f"no plain word of six letters in the third excerpt {text!r}")

        def words_of(path):
            return D.normalised(subprocess.run(["pdftotext", path, "-"], check=True,
                                               capture_output=True, text=True,
                                               timeout=60).stdout).lower()

        def written(prefix, since):
            found = []
            for folder, _, files in os.walk(self.temp_folder()):
                for f in files:
                    path = os.path.join(folder, f)
                    if (f.startswith(prefix) and f.endswith(".pdf")
                            and os.path.getmtime(path) >= since and os.path.getsize(path) > 0):
                        found.append(path)
            return max(found, key=os.path.getmtime) if found else None

        docs = os.path.join(self.home, "data", "Ambrel.CorvanelleMac", "Documents")
        for view, prefix, last in (("Outline", "Outline_", False), ("Mind Map", "MindMap_", True)):
            self.menu_item("View", view)
            time.sleep(1.0)
            since = time.time() - 1
            self.menu_item("Study", "Export the Outline or Map as PDF…")
            shot = prefix[:-1].lower()
            try:
                preview = D.find(self.app(), f"the preview of the {view.lower()} as PDF",
                                 timeout=20, role="dialog", name="PDF preview")
                D.find(preview, "its first page", timeout=10, name="Page 1")
            except D.StepFailed:
                self.shot(f"17-no-preview-{shot}")
                raise D.StepFailed(f"exporting the {view.lower()} as PDF shows no preview "
                                   "with its pages") from None
            self.shot(f"17-preview-{shot}")
            path = D.wait_for(f"the file {prefix}….pdf written", lambda: written(prefix, since), 5)
            if word.lower() not in words_of(path):
                raise D.StepFailed(f"the {view.lower()} exported as {os.path.basename(path)} "
                                   f"does not hold '{word}': {words_of(path)[:200]!r}")
            if not last:
                D.press(D.find(preview, "the preview's Close", role="push button", name="Close"))
                D.absent(self.app(), "the preview after Close", role="dialog", name="PDF preview")
                continue
            # Kept, the file goes into the documents folder as it was written.
            before = set(os.listdir(docs)) if os.path.isdir(docs) else set()
            D.press(D.find(preview, "the preview's Save to Documents", role="push button",
                           name="Save to Documents"))
            kept = D.wait_for("the file kept in the documents folder", lambda: next(
                (f for f in sorted(set(os.listdir(docs)) - before)
                 if f == os.path.basename(path)), None) if os.path.isdir(docs) else None, 15)
            if words_of(os.path.join(docs, kept)) != words_of(path):
                raise D.StepFailed(f"{kept} in the documents folder is not the file exported")
            # ...and the window opens it as a document, its page shown beside its notebook.
            stem = os.path.splitext(kept)[0]
            tabs = D.find(self.app(), "the board's document tabs", timeout=15,
                          name="Documents of the notebook")
            try:
                D.wait_for(f"a document tab for {kept}", lambda: any(
                    (D.name_of(n) or "").startswith(stem[:20]) for n in D.find_all(tabs)), 15)
                D.find(self.app(), f"page 1 of {kept}", timeout=15, role="image", name="Page 1")
            except D.StepFailed:
                self.shot("17-kept-not-shown")
                raise D.StepFailed(f"{kept} saved to Documents is not shown as a document: the "
                                   f"tabs read {sorted(D.name_of(n) for n in D.find_all(tabs))}"
                                   ) from None
            # The notebook beside it is named as its own, not after the focus the notebook
            # of the map had when it was saved (this notebook has no focus).
            def idea_title():
                return next((D.description_of(b) for b in D.find_all(
                    self.app(), role="push button", name="Idea box") if D.showing(b)), None)
            try:
                D.wait_for(f"the notebook beside {kept} named after it", lambda: (
                    idea_title() or "").startswith(stem[:20]) or None, 10)
            except D.StepFailed:
                raise D.StepFailed(f"the notebook beside {kept} is named {idea_title()!r}") \
                    from None
            finally:
                self.shot("17-kept-shown")

    def view_checked(self, item):
        node = self.open_menu("View", item)
        on = node.getState().contains(D.pyatspi.STATE_CHECKED)
        D.key("Escape")
        time.sleep(0.3)
        return on

    def clear_point(self):
        """A point of the map view clear of its nodes and of every button floating over it (a
        double click there makes a node), left of the document."""
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        mx, my, mw, mh = D.extents(mind_map)
        page = D.extents(D.find(self.app(), "page 1 of the document", role="image",
                                name="Page 1"))
        boxes = [D.extents(n) for n in D.find_all(mind_map, role="list item")]
        boxes += [D.extents(b) for b in D.find_all(self.app(), role="push button")
                  if D.showing(b)]
        for fy in (0.15, 0.2, 0.35, 0.5, 0.65, 0.8):
            for fx in (0.1, 0.3, 0.5, 0.7, 0.85):
                x, y = int(mx + mw * fx), int(my + mh * fy)
                if x < page[0] - 30 and not any(
                        bx - 25 <= x <= bx + bw + 25 and by - 25 <= y <= by + bh + 25
                        for bx, by, bw, bh in boxes if bw < 2000):
                    return x, y
        raise D.StepFailed("the map has no clear space for a new node")

    def new_free_node(self, title):
        """A node made by two clicks on clear space, titled `title`; its note id."""
        D.key("Escape")
        time.sleep(0.5)
        x, y = self.clear_point()
        D.xdotool("mousemove", "--sync", str(x), str(y))
        D.xdotool("click", "--repeat", "2", "--delay", "120", "1")
        time.sleep(1.0)
        D.type_text(title)
        D.key("Return")
        try:
            return D.wait_for(f"the free node '{title}' stored", lambda: next(
                (r[0] for r in self.query_store(
                    "SELECT noteid FROM BookNote WHERE notetitle = ?", (title,))), None), 10)
        except D.StepFailed:
            self.shot("FAILED-new-node")
            raise

    def free_positions(self):
        """The stored map places of the notebook's notes that stand free in the map."""
        return dict(self.query_store(
            "SELECT noteid, mindpos FROM BookNote WHERE topicid = (SELECT topicid FROM BookNote "
            "WHERE noteid = ?) AND ifnull(mindpos, '') != ''", (self.noteid,)))

    def step_18(self):
        if not getattr(self, "noteid", None):
            raise D.StepSkipped("no excerpt was made (step 1)")
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        if self.menu_enabled("Edit", "Arrange Selected Notes"):
            raise D.StepFailed("Arrange Selected Notes is offered with nothing selected")
        # Two clicks in a row on clear space make a free node there, its title being edited.
        made = [self.new_free_node("Free idea")]
        D.wait_for("the free node stored with its place",
                   lambda: made[0] in self.free_positions() or None, 10)
        time.sleep(0.5)
        self.shot("18-free-node")
        D.key("Escape")
        time.sleep(0.5)
        self.menu_item("Edit", "Select All")
        D.wait_for("Arrange Selected Notes offered once the map's nodes are selected",
                   lambda: self.menu_enabled("Edit", "Arrange Selected Notes"), 10)
        placed = self.free_positions()
        self.menu_item("Edit", "Arrange Selected Notes")
        try:
            D.wait_for("the free nodes stored at new places", lambda: all(
                self.free_positions().get(n) != placed.get(n) for n in made) or None, 10)
        except D.StepFailed:
            self.shot("18-FAILED-arrange")
            raise D.StepFailed(f"after Arrange Selected Notes the free nodes stand at "
                               f"{self.free_positions()}, as before ({placed})") from None
        time.sleep(0.8)
        self.shot("18-arranged")
        D.key("Escape")
        time.sleep(0.5)

        item = "Excerpt Text before Pictures"
        if self.view_checked(item):
            raise D.StepFailed(f"{item} is checked before it was chosen")
        self.menu_item("View", item)
        D.wait_for(f"{item} checked once chosen", lambda: self.view_checked(item) or None, 10)
        self.open_notebook()
        self.quit_from_menu()
        self.restart_to_board()
        D.find(self.app(), "the document's page 1", timeout=20, role="image", name="Page 1")
        if not self.view_checked(item):
            raise D.StepFailed(f"after a new start {item} is no longer checked")
        self.menu_item("View", item)
        D.wait_for(f"{item} unchecked when chosen again",
                   lambda: not self.view_checked(item) or None, 10)

    @staticmethod
    def link_box(png, box):
        """The box (x, y, w, h) on screen around the title-link blue inside `box`, or None:
        every other colour made white, and what is left trimmed, by ImageMagick."""
        x, y, w, h = box
        out = subprocess.run(
            ["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "22%",
             "-fill", "white", "+opaque", "#007aff", "-format", "%@ %[fx:mean]", "info:"],
            check=True, capture_output=True, text=True, timeout=60).stdout.split()
        geometry = out[0] if out else ""
        if "x" not in geometry or float(out[1]) > 0.9995:
            return None
        size, _, rest = geometry.partition("+")
        tw, th = (int(v) for v in size.split("x"))
        tx, ty = (int(v) for v in rest.split("+"))
        return (x + tx, y + ty, tw, th) if tw > 3 and th > 3 else None

    @staticmethod
    def underlined(png, box):
        """Whether a row of bluish pixels runs under most of the width of `box` (x, y, w, h),
        the word's link box, or just below it: a smoothed underline is paler than the word."""
        x, y, w, h = box
        out = subprocess.run(
            ["convert", png, "-crop", f"{w}x{h + 4}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
            check=True, capture_output=True, text=True, timeout=60).stdout
        rows = {}
        for m in re.finditer(r"^\d+,(\d+): \((\d+),(\d+),(\d+)", out, re.M):
            row, r, _, b = (int(v) for v in m.groups())
            rows.setdefault(row, []).append(b - r > 50)
        return any(sum(p) > 0.75 * len(p) for p in rows.values())

    def step_19(self):
        if not getattr(self, "noteid", None):
            raise D.StepSkipped("no excerpt was made (step 1)")
        text, _ = study_loop.line_text(self.pdf, self.body_lines[2])
        word = next((w for w in D.normalised(text).split() if len(w) >= 6 and w.isalpha()), None)
        if not word:
            raise D.StepSkipped(f"no plain word of six letters in the third excerpt {text!r}")
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        # A free node titled with the word: the notebook's own notes are its dictionary.
        self.new_free_node(word)
        D.key("Escape")
        time.sleep(0.5)
        x, y = self.clear_point()
        D.xdotool("mousemove", "--sync", str(x), str(y))
        D.xdotool("click", "1")  # no node selected: a selection's frame is blue too
        time.sleep(1.2)
        excerpt = D.extents(self.map_node(D.normalised(text)[:20]))
        before = self.shot("19-before-links")
        if self.link_box(before, excerpt):
            raise D.StepFailed("the excerpt's node shows link blue before Text Links is on")
        self.menu_item("Study", "Text Links")
        try:
            found = D.wait_for("the word drawn as a link in the excerpt's node", lambda: self.link_box(
                self.shot("19-links"), D.extents(self.map_node(D.normalised(text)[:20]))), 10)
        except D.StepFailed:
            raise D.StepFailed(f"with Text Links on, '{word}' in the excerpt's node is not drawn "
                               "as a link") from None
        if found[2] < 8 * len(word) * 0.5:
            raise D.StepFailed(f"the link drawn in the excerpt's node, {found}, is too narrow "
                               f"for '{word}'")
        if not self.underlined(self.shot("19-links"), found):
            raise D.StepFailed(f"'{word}' in the excerpt's node is drawn in the link colour but "
                               "not underlined")
        # The first click on the node selects it and opens its menu; the second, on the link,
        # opens the word's popover.
        x, y, w, h = found
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        time.sleep(0.8)  # apart: not a double click
        D.xdotool("click", "1")
        self.wait_hot_word_popover(word, "19-popover-from-the-map")
        D.key("Escape")
        D.wait_for("the popover closed by Escape", lambda: not self.hot_word_popovers(word), 5)
        # On the page, the word outside the excerpts: one click opens it.
        x0, y0, x1, y1 = self.word_on_page(word)
        D.xdotool("mousemove", "--sync", str((x0 + x1) // 2), str((y0 + y1) // 2))
        D.xdotool("click", "1")
        self.wait_hot_word_popover(word, "19-popover-from-the-page")
        D.key("Escape")
        D.wait_for("the popover closed by Escape", lambda: not self.hot_word_popovers(word), 5)
        self.linked_word = word

    def step_20(self):
        word = getattr(self, "linked_word", None)
        if not word:
            raise D.StepSkipped("no word was made a title link (step 19)")
        # The notebook again from the library, its document beside it.
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        self.open_from_library("Notebooks", study_loop.NOTEBOOK_TITLE)
        D.find(self.app(), "the document's page 1", timeout=15, role="image", name="Page 1")
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        x0, y0, x1, y1 = self.word_on_page(word)
        # A picture excerpt cut round the word on the page: its node marks the word on the
        # picture, which Text Links switched off takes away.
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        names = {D.name_of(n) for n in D.find_all(mind_map, role="list item")}
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.8)
        D.drag(x0 - 40, y0 - 4, x1 + 50, y1 + 4, steps=10)
        try:
            picture = D.wait_for("the picture excerpt's node in the map", lambda: next(
                (n for n in D.find_all(mind_map, role="list item")
                 if D.name_of(n) not in names), None), 10)
        finally:
            self.menu_item("Tools", "Select")
        time.sleep(0.8)
        cx, cy = self.clear_point()
        D.xdotool("mousemove", "--sync", str(cx), str(cy))
        D.xdotool("click", "1")  # no node selected: the selection's frame would change too
        time.sleep(1.2)
        box = D.extents(picture)
        marked = self.shot("20-picture-excerpt-links")
        self.menu_item("Study", "Text Links")
        try:
            D.wait_for("the word's marks gone from the picture node with Text Links off",
                       lambda: D.extents(picture) == box and D.pixels_changed(
                           marked, self.shot("20-picture-excerpt-no-links"), box) > 20, 10)
        except D.StepFailed:
            raise D.StepFailed(f"the picture excerpt's node at {box} looks the same with Text "
                               f"Links on and off: '{word}' is not marked on its picture") from None
        finally:
            self.menu_item("Study", "Text Links")

    def hot_word_popovers(self, word):
        """The shown popovers of a hot word: a panel named by the word that lists notes."""
        return [p for p in D.find_all(self.app(), role="filler")
                if D.name_of(p).lower() == word.lower() and D.showing(p)
                and D.find_all(p, name="List")]

    def wait_hot_word_popover(self, word, shot):
        """Waits for the word's popover, listing the note titled with it, drawn on screen."""
        try:
            popover = D.wait_for(f"the popover of '{word}'",
                                 lambda: next(iter(self.hot_word_popovers(word)), None), 10)
        except D.StepFailed:
            self.shot(f"{shot}-FAILED")
            raise D.StepFailed(f"a click on the link '{word}' opened no popover") from None
        rows = [r for r in D.find_all(popover, role="filler") if D.name_of(r) == word]
        if not rows:
            raise D.StepFailed(f"the popover of '{word}' does not list the note of that title")
        time.sleep(0.5)
        png = self.shot(shot)
        box = D.extents(popover)
        if box[2] < 200 or box[3] < 150 or D.pixels_differing(png, D.extents(rows[0])) < 0.02:
            raise D.StepFailed(f"the popover of '{word}' is listed at {box} but not drawn")

    def word_on_page(self, word):
        """The screen box (x0, y0, x1, y1) of `word` on page 1 away from the excerpts made, as
        pdftotext places its words."""
        out = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", self.pdf, "-"],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        excerpts = [tuple(float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
                    for line in self.body_lines[:3]]
        frame, scale = self.page_frame(1)
        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                             r'yMax="([\d.]+)">([^<]*)</word>', out):
            x0, y0, x1, y1 = (float(v) for v in m.groups()[:4])
            if m.group(5).strip(".,;:").lower() != word.lower():
                continue
            cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
            if any(l <= cx <= r and t <= cy <= b for l, t, r, b in excerpts):
                continue
            return tuple(int(frame[i % 2] + v * scale) for i, v in enumerate((x0, y0, x1, y1)))
        raise D.StepSkipped(f"'{word}' is nowhere on page 1 but in the excerpts")

    def step_21(self):
        def notes():
            return self.query_store("SELECT count(*) FROM BookNote "
                                    "WHERE noteid NOT LIKE 'DELETED_%'")[0][0]
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Notebook")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        # An excerpt's node, under the document's: Return there makes a sibling note.
        node = D.wait_for("an excerpt's node in the map", lambda: next(
            (n for n in reversed(D.find_all(mind_map, role="list item")) if D.showing(n)
             and D.extents(n)[2] > 20), None), 10)
        D.click_centre(node)
        time.sleep(0.8)
        D.key("Escape")  # the node's menu; the node stays chosen
        time.sleep(0.5)
        self.menu_item("Reading", "Search in Documents")
        D.click_centre(D.find(self.app(), "the search's All MindMaps tab", timeout=10,
                              role="page tab", name="All MindMaps"))
        field = D.wait_for("the search field over all maps", lambda: next(
            (t for t in D.find_all(self.app(), role="text", name="Search notes")
             if D.showing(t)), None), 10)
        D.click_centre(field)
        time.sleep(0.3)
        before = notes()
        D.type_text("note")
        D.key("Return")
        time.sleep(2.0)
        self.shot("21-all-maps-return")
        if notes() != before:
            raise D.StepFailed(f"Return in the search over all maps made a note in the map "
                               f"behind: {before} notes, then {notes()}")
        self.menu_item("Reading", "Search in Documents")

    def step_22(self):
        self.menu_item("View", "Document and Notebook")
        D.find(self.app(), "the document's page 1", timeout=15, role="image", name="Page 1")
        time.sleep(1.0)
        for _ in range(3):
            x, y = self.empty_point()
            D.xdotool("mousemove", "--sync", str(x), str(y))
            D.xdotool("click", "1")
            time.sleep(1.0)  # apart: two clicks in a row would make a new node
            if self.shown_enabled(self.app(), "push button", "Zoom To Fit"):
                break
        else:
            raise D.StepFailed("a click on the map's empty space opens no menu")
        D.key("ctrl+3")
        try:
            D.wait_for("the notes outline over the map", self.shown_search_panes, 10)
            time.sleep(1.0)
            if self.shown_enabled(self.app(), "push button", "Zoom To Fit"):
                raise D.StepFailed("the map's menu stays over the outline Ctrl+3 showed")
        finally:
            self.shot("22-outline-over-map")


if __name__ == "__main__":
    sys.exit(run(Views, STEPS))
