# SPDX-License-Identifier: AGPL-3.0-or-later
"""The mind map of a notebook taken on an EPUB, beside the chapter it was taken on: the new
notebook's map shows its document node, a highlight in the chapter shows as the excerpt's
node, and both are there again after a restart; an excerpt deleted by its key is gone from the
store at once and after a Quit made right after.

A journey (see journey.py) run by run-journey inside its own virtual display, session bus and
runtime folder. What the chapter shows is read through the page bridge (page_bridge.py)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import epub_journey  # noqa: E402
import journey  # noqa: E402
import page_bridge  # noqa: E402

D = None  # the desktop helpers, set by journey.run

STEPS = [
    (1, "open", "the book opens on its first page"),
    (2, "notebook", "a notebook taken on the book shows its document node in the map"),
    (3, "excerpt", "a highlight in the chapter shows as the excerpt's node in the map"),
    (4, "restart", "after a restart the map shows both nodes again"),
    (10, "node-to-chapter", "from another chapter, a click on the excerpt's node in the map "
         "brings its chapter back with the excerpt's words"),
    (14, "document-and-back", "a later screen of the excerpt's chapter, shown by View ▸ Document "
         "alone and then beside the notebook again, is the screen shown again, and a click on the "
         "excerpt's node then brings the excerpt back into view with its highlight"),
    (16, "two-columns-to-one", "a later screen of two columns, turned to with the document "
         "alone and its side notes open, shows its first column's text once beside the "
         "notebook in one column, and the document alone again shows that screen"),
    (15, "chapter-end-and-back", "the last screen of a chapter, gone to by End and shown by View "
         "▸ Document alone and then beside the notebook again, is the screen the slider says, "
         "once the book has been counted at each size"),
    (5, "selection-menu", "words selected with the Select tool become an excerpt by their menu's "
        "second colour, its node in the map"),
    (6, "undo", "Edit ▸ Undo takes the new excerpt back: its note, its node in the map, its "
        "highlight on the page and its menu go together; Redo draws it again"),
    (11, "delete", "Control-Backspace on an excerpt's highlight deletes its note from the store "
         "at once, and one deleted just before Quit, or with Quit's keys straight after, stays "
         "deleted after a new start"),
    (12, "speak", "an excerpt's note menu Speak reads the notebook's cards aloud from it (its "
         "speech bar showing, or, with no sound output, the program saying nothing can be "
         "heard) and is never refused as not available"),
    (7, "comment-from-page", "with an excerpt open in the note editor, words selected on the "
        "page become its comment by their menu's Comment"),
    (8, "drag-to-node", "words selected on the page and dragged onto an excerpt's node in the "
        "map become an excerpt of their own under it, not a comment"),
    (9, "drag-from-browser", "with Attach source URL on dragging ticked, words dragged from the "
        "in-app browser's page onto an excerpt's node become its comment with the page's address"),
    (13, "clone", "Edit ▸ Clone Note on a focused excerpt opens the notebook picker, and the "
         "notebook chosen there holds a copy of the excerpt"),
    (17, "search-beside-notebook", "with the notebook beside the book and its side notes not "
         "shown, the document search's panel narrowing the page and a hit of another chapter "
         "chosen leave no note number on the page"),
]

# What the program says when a reading has no sound output to play into.
NO_SOUND = "No sound output is available"


def sound_device_present():
    """Whether this machine has a sound card the program could reach without a server."""
    try:
        with open("/proc/asound/cards") as f:
            return "no soundcards" not in f.read()
    except OSError:
        return False


BOOK_NODE = "Live Systems Manual"
NEEDLE = "About this manual"
# The notebook every first start makes, where the excerpt is cloned to.
OTHER_NOTEBOOK = "Corvanelle Notebook Sample"
SELECTED = "About the Live Systems Project"
# A word of the title that the note editor floating over the page leaves in sight.
COMMENTED = "Manual"
# Words of the title page that no step highlights (the first place they stand on the page).
DRAGGED = "Live Systems Project"


class EpubMap(epub_journey.EpubJourney):
    def prepare(self):
        # The EPUB journey's helpers are this journey's too.
        epub_journey.D = D
        super().prepare()

    def map_nodes(self):
        """The names of the nodes of the notebook pane's map, as a screen reader finds them."""
        names = []
        for view in D.find_all(self.app(), name="Mind map view"):
            if D.showing(view):
                names += [D.name_of(n) or "" for n in D.find_all(view, role="list item")]
        return names

    def wait_node_drawn(self, text, what, timeout=15):
        """A node whose name holds text is listed in the map and drawn (its pixels are not all
        the map's background)."""
        shares = []

        def drawn():
            views = [v for v in D.find_all(self.app(), name="Mind map view") if D.showing(v)]
            for view in views:
                mx, my, mw, mh = D.extents(view)
                for node in D.find_all(view, role="list item"):
                    if D.normalised(text) not in D.normalised(D.name_of(node) or ""):
                        continue
                    x, y, w, h = D.extents(node)
                    left, top = max(x, mx), max(y, my)
                    right, bottom = min(x + w, mx + mw), min(y + h, my + mh)
                    if right - left < 10 or bottom - top < 10:
                        continue
                    shares.append(D.pixels_differing(self.shot(what), (left, top, right - left,
                                                                      bottom - top)))
                    if shares[-1] > 0.05:
                        return True
            return False
        try:
            D.wait_for(f"the node '{text}' drawn in the map ({what})", drawn, timeout, 0.5)
        except D.StepFailed:
            share = shares[-1] if shares else 0
            raise D.StepFailed(f"{what}: the map shows no node '{text}' (its nodes: "
                               f"{self.map_nodes()}, {share:.1%} of the last one's pixels "
                               "drawn)") from None

    def step_1(self):
        epub_journey.EpubJourney.step_1(self)

    def step_2(self):
        self.make_notebook()
        self.wait_node_drawn(BOOK_NODE, "02-new-notebook")

    def step_3(self):
        # Opening the notebook lays the book out again: its pages are counted anew.
        self.counted()
        def needle_rect():
            # The notebook's opening lays the chapter out once more in a page of its own for a
            # moment: the reader's page is the one left.
            try:
                return page_bridge.text_rect(self.port, self.reader_page(), NEEDLE)
            except D.StepFailed:
                return None
        rect = D.wait_for(f"'{NEEDLE}' shown on the page", needle_rect, 20)
        self.excerpt_tool()
        x, y, w, h = self.on_screen(rect)
        D.drag(x + 2, y + h / 2, x + w - 2, y + h / 2)
        D.wait_for("the highlight stored as a note", lambda: [
            n for n in self.query_store("select noteid, highlight_text from BookNote where "
                                        "startpos like '%|%' and startpos != endpos")
            if NEEDLE in (n[1] or "")], 15)
        self.wait_node_drawn(NEEDLE, "03-excerpt")
        self.wait_node_drawn(BOOK_NODE, "03-excerpt")

    def step_4(self):
        self.quit_from_menu()
        self.start()
        self.chapter_page(timeout=30)
        self.wait_node_drawn(BOOK_NODE, "04-after-restart", timeout=30)
        self.wait_node_drawn(NEEDLE, "04-after-restart")

    def page_numbers(self):
        """The note numbers showing on the page."""
        return [D.name_of(n) for n in D.find_all(self.app(), role="label")
                if D.name_of(n).endswith(" on the page") and D.extents(n)[2] > 0]

    def expect_no_page_numbers(self, when, shot):
        time.sleep(1.0)
        numbers = self.page_numbers()
        if numbers:
            self.shot(shot)
            raise D.StepFailed(f"{when}, with no side notes shown, the page carries {numbers}")

    def step_17(self):
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.5)
        if any(D.showing(c) for c in D.find_all(self.app(), role="filler", name="Side notes")):
            raise D.StepFailed("the side notes show beside the notebook")
        self.expect_no_page_numbers("beside the notebook", "17-numbers-beside-notebook")
        field = self.search_field()
        D.click_centre(field)
        D.wait_for("the search field focused", lambda: D.focused(field), 10)
        D.type_text(epub_journey.SEARCH_WORD)
        D.wait_for("the word in the search field",
                   lambda: D.text_of(field) == epub_journey.SEARCH_WORD, 10)
        D.key("Return")
        results = D.wait_for("search results listed", lambda: (
            lambda rows: rows if len(rows) >= 2 else None)(self.listed_results()), 90, interval=0.5)
        self.expect_no_page_numbers("with the search's panel open", "17-numbers-beside-search")
        before = (self.shown() or {}).get("text", "")
        D.click_centre(results[-1])
        D.wait_for("the hit's page shown", lambda: (lambda t: t and t != before)(
            (self.shown() or {}).get("text", "")), 15)
        self.expect_no_page_numbers("on the hit's page", "17-numbers-on-hit")
        self.shot("17-hit-beside-notebook")
        D.click_centre(next(b for b in D.find_all(self.app(), role="push button", name="Done")
                            if D.showing(b)))
        D.wait_for("the search's panel closed", lambda: not any(
            D.showing(t) and D.name_of(t) != "Search notebook" and "earch" in D.name_of(t)
            for t in D.find_all(self.app(), role="text")) or None, 10)

    def said(self, words):
        return [D.name_of(n) for n in D.find_all(self.app(), role="label", contains=words)
                if D.showing(n)]

    def speak_from_menu(self):
        """A click on the excerpt's highlight, then its note menu's Speak."""
        x, y, w, h = self.on_screen(D.wait_for(f"'{NEEDLE}' on the page", lambda: page_bridge.text_rect(
            self.port, self.reader_page(), NEEDLE), 15))
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        menu = D.find(self.app(), "the excerpt's note menu", 10, role="filler", name="Note menu")
        D.press(D.find(menu, "the note menu's Speak", 5, role="push button", name="Speak"))

    def step_12(self):
        sound = sound_device_present()
        refused = []

        def reading():
            refused.extend(self.said("not available"))
            if refused:
                return True
            if sound:  # the board's speech bar shows while the cards are read
                return [b for b in D.find_all(self.app(), name="Speech") if D.showing(b)]
            # Without a sound output the reading starts and says, once, that nothing can be heard.
            return self.said(NO_SOUND)
        self.speak_from_menu()
        D.wait_for("the notebook's cards read aloud from the excerpt", reading, 10, 0.05)
        self.shot("12-speaking")
        if refused:
            raise D.StepFailed(f"Speak on the excerpt was refused: {refused}")
        if sound:
            # Speak again while reading stops it, as the notebook's own speech button does.
            self.speak_from_menu()
            D.wait_for("the speech bar gone once the reading stopped", lambda: not [
                b for b in D.find_all(self.app(), name="Speech") if D.showing(b)], 10, 0.1)
        if [m for m in D.find_all(self.app(), role="filler", name="Note menu") if D.showing(m)]:
            D.key("Escape")
            D.absent(self.app(), "the note menu", 10, role="filler", name="Note menu")

    def step_13(self):
        # The browser of the step before closed, and the book back at its start, where the
        # excerpt is.
        for done in [b for b in D.find_all(self.app(), role="push button", name="Done")
                     if D.showing(b)]:
            D.press(done)
        self.drag_slider_to(0.0)
        D.wait_for("the excerpt's chapter", lambda: (lambda s: s and NEEDLE in
                   s.get("text", ""))(self.shown()), 15)
        # The document alone, so its focused excerpt takes the command (with the map beside
        # it, the map's focused node takes it, cloned as the copy it pastes).
        self.menu_item("View", "Document")
        # The excerpt focused by a click on its highlight, its note menu closed again.
        x, y, w, h = self.on_screen(D.wait_for(f"'{NEEDLE}' on the page", lambda: page_bridge.text_rect(
            self.port, self.reader_page(), NEEDLE), 15))
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        D.find(self.app(), "the excerpt's note menu", 10, role="filler", name="Note menu")
        D.key("Escape")
        D.absent(self.app(), "the note menu", 10, role="filler", name="Note menu")
        self.menu_item("Edit", "Clone Note")
        def row_button():
            return [b for r in D.find_all(self.app(), role="filler", name=OTHER_NOTEBOOK)
                    if D.showing(r) for b in D.find_all(r, role="push button", name="Export To")
                    if D.showing(b)]
        add = D.wait_for(f"the notebook picker's row '{OTHER_NOTEBOOK}' with its button",
                         row_button, 10)
        self.shot("13-picker")
        D.press(add[0])
        D.wait_for(f"a copy of the excerpt in '{OTHER_NOTEBOOK}'", lambda: self.query_store(
            "SELECT n.noteid FROM BookNote n JOIN Topic t ON n.topicid = t.topicid "
            "WHERE t.title = ? AND n.highlight_text LIKE ?",
            (OTHER_NOTEBOOK, f"%{NEEDLE}%")) or None, 15)
        self.shot("13-cloned")

    def step_10(self):
        first = self.shown()
        if not first or NEEDLE not in first.get("text", ""):
            raise D.StepFailed(f"the page does not show '{NEEDLE}' before the step")
        # On to the middle of the book by the slider. (Each chapter shown is a copy under a
        # name of its own: chapters are told by their text.)
        self.drag_slider_to(0.5)
        middle = D.wait_for("a chapter of the middle of the book", lambda: (
            lambda s: s if s and s.get("text") and NEEDLE not in s["text"] else None)(
            self.shown()), 15)
        self.shot("10-other-chapter")
        node = D.wait_for(f"the node '{NEEDLE}' in the map", lambda: self.node_named(NEEDLE), 10)
        D.click_centre(node)
        try:
            D.wait_for("the excerpt's chapter back", lambda: (lambda s: s and NEEDLE in
                       s.get("text", ""))(self.shown()), 15)
        except D.StepFailed:
            self.shot("10-not-back")
            raise D.StepFailed(f"after a click on the node the page still reads "
                               f"{(self.shown() or {}).get('text', '')[:80]!r}, of the "
                               f"middle chapter {middle.get('text', '')[:80]!r}") from None
        self.shot("10-back")
        D.key("Escape")  # the node's menu
        time.sleep(0.5)

    def laid_out_at(self, width, what):
        """What the page shows once it has the width and has rested there (each layout puts
        the place back a moment after the page reports its new size)."""
        D.wait_for(f"the page {width} pixels wide ({what})", lambda: (
            lambda s: s and abs(s["width"] - width) <= 2)(self.shown()), 20, 0.5)
        time.sleep(1.0)
        return self.settled_page()

    def step_14(self):
        D.wait_for("the excerpt's words in view", lambda: page_bridge.text_rect(
            self.port, self.reader_page(), NEEDLE), 15)
        beside = self.settled_page()
        # Screens on in the chapter, away from the excerpt.
        self.turn_by_keys("Page_Down", 2)
        read = self.settled_page()
        if read["scrollX"] <= beside["scrollX"] or read["file"] != beside["file"]:
            raise D.StepFailed(f"Page Down did not turn the chapter's screens: {read['scrollX']}")
        if page_bridge.text_rect(self.port, self.reader_page(), NEEDLE):
            raise D.StepFailed(f"'{NEEDLE}' still in view two screens on")
        self.shot("14-read")
        self.menu_item("View", "Document")
        alone = D.wait_for("the page wider with the document alone", lambda: (
            lambda s: s if s and s["width"] > read["width"] + 100 else None)(self.shown()), 20, 0.5)
        self.laid_out_at(alone["width"], "the document alone")
        self.shot("14-document")
        self.menu_item("View", "Document and Notebook")
        back = self.laid_out_at(read["width"], "beside the notebook again")
        self.shot("14-back")
        if back["scrollX"] != read["scrollX"] or back["text"] != read["text"]:
            raise D.StepFailed(f"back beside the notebook the page shows screen "
                               f"{back['scrollX'] / back['width']:.0f} ({back['text'][:60]!r}) "
                               f"where screen {read['scrollX'] / read['width']:.0f} "
                               f"({read['text'][:60]!r}) was read")
        D.click_centre(D.wait_for(f"the node '{NEEDLE}' in the map",
                                  lambda: self.node_named(NEEDLE), 10))
        try:
            D.wait_for("the excerpt back in view with its highlight",
                       lambda: self.highlights_over(NEEDLE), 15, interval=0.5)
        except D.StepFailed:
            self.shot("14-not-back")
            raise D.StepFailed(f"after a click on the node the page still shows screen "
                               f"{(self.shown() or {}).get('scrollX', 0) / read['width']:.0f}, "
                               f"without '{NEEDLE}'") from None
        self.shot("14-excerpt")
        D.key("Escape")  # the node's menu
        time.sleep(0.5)

    def first_column_words(self):
        """A few words at the middle of the first of the two columns of the screen shown (a
        quarter of its width in, half its height down), as the page has them, or None."""
        return page_bridge.evaluate(self.port, self.reader_page(), r"""(function () {
  var c = document.caretRangeFromPoint(innerWidth / 4, innerHeight / 2);
  if (!c || c.startContainer.nodeType !== Node.TEXT_NODE) return null;
  var text = c.startContainer.data, at = c.startOffset;
  while (at > 0 && /\S/.test(text[at - 1])) --at;
  var words = text.slice(at).match(/^\S+(\s+\S+){0,3}/);
  return words && /[A-Za-z]/.test(words[0]) ? words[0] : null;
})()""")

    def side_notes_handle(self):
        return next((b for b in D.find_all(self.app(), role="push button", name="Side notes")
                     if D.showing(b)), None)

    def step_16(self):
        beside = self.settled_page()
        self.menu_item("View", "Document")
        alone = D.wait_for("the page wider with the document alone", lambda: (
            lambda s: s if s and s["width"] > beside["width"] + 100 else None)(self.shown()),
            20, 0.5)
        alone = self.laid_out_at(alone["width"], "the document alone")
        D.click_centre(D.wait_for("the side notes' handle", self.side_notes_handle, 5))
        narrowed = D.wait_for("the page narrowed by the side notes", lambda: (
            lambda s: s if s and s["width"] < alone["width"] - 100 else None)(self.shown()),
            20, 0.5)
        opened = self.laid_out_at(narrowed["width"], "the document alone with its side notes")
        if opened["width"] < 1.33 * opened["height"]:
            raise D.StepFailed(f"the page {opened['width']}×{opened['height']} with the side "
                               "notes open is not wide enough for two columns")
        self.turn_by_keys("Page_Down", 1)
        read = self.settled_page()
        if read["scrollX"] <= opened["scrollX"] or read["file"] != opened["file"]:
            raise D.StepFailed(f"Page Down did not turn the chapter's screens: {read['scrollX']}")
        words = D.wait_for("words in the screen's first column", self.first_column_words, 10)
        self.shot("16-two-columns")
        self.menu_item("View", "Document and Notebook")
        back = self.laid_out_at(beside["width"], "beside the notebook again")
        self.shot("16-one-column")
        if not page_bridge.text_rect(self.port, self.reader_page(), words):
            raise D.StepFailed(f"beside the notebook the page shows {back['text'][:80]!r}, "
                               f"without the first column's {words!r} read with the document "
                               f"alone")
        self.menu_item("View", "Document")
        again = self.laid_out_at(read["width"], "the document alone with its side notes again")
        self.shot("16-two-columns-again")
        if again["scrollX"] != read["scrollX"]:
            raise D.StepFailed(f"with the document alone again the page shows screen "
                               f"{again['scrollX'] / again['width']:.0f}, where screen "
                               f"{read['scrollX'] / read['width']:.0f} was read")
        # Left as the step found it: the side notes closed, beside the notebook.
        D.click_centre(D.wait_for("the side notes' handle", self.side_notes_handle, 5))
        D.wait_for("the side notes closed", lambda: (
            lambda s: s and s["width"] > again["width"] + 100)(self.shown()), 20, 0.5)
        self.menu_item("View", "Document and Notebook")
        self.laid_out_at(beside["width"], "beside the notebook at the step's end")

    def step_15(self):
        # A chapter of many screens, in the middle of the book: at each width its own count.
        self.drag_slider_to(0.5)
        D.wait_for("a chapter of the middle of the book", lambda: (
            lambda s: s if s and s.get("text") and NEEDLE not in s["text"] else None)(
            self.shown()), 15)
        self.settled_page()
        D.key("End")
        end = self.settled_page()
        self.counted()
        if end["scrollX"] + end["width"] < end["scrollWidth"] - 2:
            raise D.StepFailed(f"End shows screen {end['scrollX'] / end['width']:.0f}, not the "
                               "chapter's last")
        D.wait_for("the slider at the screen End went to", lambda: self.slider_value(), 10)
        before = self.slider_value()
        self.menu_item("View", "Document")
        wide = D.wait_for("the page wider with the document alone", lambda: (
            lambda s: s if s and s["width"] > end["width"] + 100 else None)(self.shown()), 20, 0.5)
        self.laid_out_at(wide["width"], "the document alone")
        self.counted()
        self.menu_item("View", "Document and Notebook")
        back = self.laid_out_at(end["width"], "beside the notebook again")
        self.counted()
        self.shot("15-back")
        if back["scrollX"] != end["scrollX"]:
            raise D.StepFailed(f"back beside the notebook the page shows screen "
                               f"{back['scrollX'] / back['width']:.0f}, not the chapter's last "
                               f"({end['scrollX'] / end['width']:.0f})")
        try:
            D.wait_for("the slider where it was before the switch",
                       lambda: self.slider_value() == before, 15, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the page shows the screen the slider read {before[0]} of "
                               f"{before[1]} at, and the slider now reads {self.slider_value()}"
                               ) from None
        # Back to the excerpt for the steps after, by its node.
        D.click_centre(D.wait_for(f"the node '{NEEDLE}' in the map",
                                  lambda: self.node_named(NEEDLE), 10))
        D.wait_for("the excerpt back in view", lambda: self.highlights_over(NEEDLE), 15,
                   interval=0.5)
        D.key("Escape")  # the node's menu
        time.sleep(0.5)

    def step_5(self):
        self.menu_item("Tools", "Select")
        self.counted()
        self.select_words(SELECTED)
        menu = D.find(self.app(), "the selection's menu", 10, role="filler",
                      name="Selection menu")
        self.shot("05-selection-menu")
        D.press(D.find(menu, "the menu's second colour", role="push button", name="Color 2"))
        made = D.wait_for("the selection stored as an excerpt", lambda: [
            n for n in self.query_store("select highlight_text, highlight_style from BookNote "
                                        "where startpos like '%|%' and startpos != endpos")
            if n[0] == SELECTED], 15)
        # The second place of the colour queue, which starts as the colours in their order.
        if made[0][1] != "quills-annotation1":
            raise D.StepFailed(f"the excerpt of the second colour has the style {made[0][1]!r}")
        self.wait_node_drawn(SELECTED, "05-excerpt")

    def highlights_over(self, needle):
        """The highlight boxes drawn over the words `needle` on the reader's page (None while
        the words are not shown)."""
        page = self.reader_page()
        text = page_bridge.text_rect(self.port, page, needle)
        if not text:
            return None
        return [b for b in page_bridge.highlight_boxes(self.port, page)
                if abs(b[1] - text[1]) < 12 and b[0] < text[0] + text[2] and b[0] + b[2] > text[0]]

    def step_6(self):
        D.wait_for("the new excerpt's highlight drawn over its words",
                   lambda: self.highlights_over(SELECTED), 15)
        D.find(self.app(), "the new excerpt's menu", 10, role="filler", name="Note menu")
        self.menu_item("Edit", "Undo")
        D.wait_for("the excerpt gone from the store after Undo", lambda: not [
            n for n in self.query_store("select highlight_text from BookNote where startpos "
                                        "like '%|%' and startpos != endpos")
            if n[0] == SELECTED], 15)
        D.wait_for("its node gone from the map",
                   lambda: not any(D.normalised(SELECTED) in D.normalised(n)
                                   for n in self.map_nodes()), 15)
        try:
            D.wait_for("its highlight gone from the page",
                       lambda: self.highlights_over(SELECTED) == [], 15, interval=0.5)
        except D.StepFailed:
            self.shot("06-undone")
            raise D.StepFailed(f"after Undo the page still draws {self.highlights_over(SELECTED)} "
                               f"over '{SELECTED}'") from None
        # The menu of the excerpt taken back goes with it: its commands would act on nothing.
        D.absent(self.app(), "the menu of the excerpt taken back", 10, role="filler",
                 name="Note menu")
        self.shot("06-undone")
        # The excerpt made before the restart stays.
        self.wait_node_drawn(NEEDLE, "06-undone")
        # Redo brings the excerpt back, drawn on the page again.
        self.menu_item("Edit", "Redo")
        D.wait_for("the excerpt back in the store after Redo", lambda: [
            n for n in self.query_store("select highlight_text from BookNote where startpos "
                                        "like '%|%' and startpos != endpos")
            if n[0] == SELECTED], 15)
        D.wait_for("its highlight drawn on the page again",
                   lambda: self.highlights_over(SELECTED), 15, interval=0.5)
        self.shot("06-redone")

    def excerpts_of(self, words):
        """The excerpts of the words in the store; a deleted note is kept for Undo under an
        identity marked deleted."""
        return [n for n in self.query_store("select noteid from BookNote where highlight_text = ? "
                                            "and startpos like '%|%' and startpos != endpos "
                                            "and noteid not like 'DELETED^_%' escape '^'", (words,))]

    def delete_by_keys(self, words, *then):
        """A click on the words' highlight, its menu, then Control-Backspace and the keys
        `then` straight after it."""
        D.wait_for(f"the highlight drawn over '{words}'", lambda: self.highlights_over(words), 15)
        x, y, w, h = self.on_screen(page_bridge.text_rect(self.port, self.reader_page(), words))
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        D.find(self.app(), "the excerpt's note menu", 10, role="filler", name="Note menu")
        D.key("ctrl+BackSpace", *then)

    def excerpt_again(self, words):
        self.excerpt_tool()
        x, y, w, h = self.on_screen(page_bridge.text_rect(self.port, self.reader_page(), words))
        D.drag(x + 2, y + h / 2, x + w - 2, y + h / 2)
        D.wait_for("the words an excerpt again", lambda: self.excerpts_of(words), 15)
        D.key("Escape")  # its menu
        D.absent(self.app(), "the new excerpt's menu", 10, role="filler", name="Note menu")

    def restarted_without(self, words):
        self.start()
        self.chapter_page(timeout=30)
        self.counted()
        D.wait_for(f"'{NEEDLE}' drawn again after the new start", lambda: self.highlights_over(NEEDLE), 20)
        if self.highlights_over(words):
            raise D.StepFailed("after a new start the deleted excerpt is drawn again")

    def step_11(self):
        self.delete_by_keys(SELECTED)
        D.wait_for("the excerpt gone from the store", lambda: not self.excerpts_of(SELECTED), 3,
                   interval=0.2)
        D.wait_for("its highlight gone from the page",
                   lambda: self.highlights_over(SELECTED) == [], 10, interval=0.5)
        # Made again, and deleted just before Quit: the last save has it deleted.
        self.excerpt_again(SELECTED)
        self.delete_by_keys(SELECTED)
        self.quit_from_menu()
        if self.excerpts_of(SELECTED):
            raise D.StepFailed("an excerpt deleted just before Quit is still in the store")
        self.restarted_without(SELECTED)
        # Made once more, and Control-Q with the deletion's keys: the Quit comes while the
        # page still waits to delete, and the deletion is made first.
        self.excerpt_again(SELECTED)
        self.delete_by_keys(SELECTED, "ctrl+q")
        code = self.wait_exit(20)
        if code != 0:
            raise D.StepFailed(f"Control-Q after the deletion ended the program with {code}")
        if self.excerpts_of(SELECTED):
            raise D.StepFailed("an excerpt deleted as the program quits is still in the store")
        self.restarted_without(SELECTED)
        self.shot("11-deleted")
        # The steps after this one select words with the Select tool.
        self.menu_item("Tools", "Select")

    def step_7(self):
        # The first excerpt's menu by a click on its highlight, and from it its note editor.
        def shown():
            try:
                return page_bridge.text_rect(self.port, self.reader_page(), NEEDLE)
            except D.StepFailed:
                return None
        x, y, w, h = self.on_screen(D.wait_for(f"'{NEEDLE}' on the page", shown, 15))
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        menu = D.find(self.app(), "the excerpt's note menu", 10, role="filler", name="Note menu")
        D.press(D.find(menu, "the note menu's 'Note' command", 5, role="push button",
                       name="Note"))
        D.find(self.app(), "the note editor", 10, role="filler", name="Note editor")
        D.absent(self.app(), "the note menu", 10, role="filler", name="Note menu")
        self.shot("07-editor")
        self.select_words(COMMENTED)
        menu = D.find(self.app(), "the selection's menu beside the editor", 10, role="filler",
                      name="Selection menu")
        self.shot("07-selection-menu")
        D.press(D.find(menu, "the menu's 'Comment'", 5, role="push button", name="Comment"))

        def commented():
            rows = self.query_store("select notes from BookNote where highlight_text = ?",
                                    (NEEDLE,))
            blob = bytes(rows[0][0] or b"") if rows and rows[0][0] else b""
            return COMMENTED.encode() in blob
        D.wait_for(f"'{COMMENTED}' a comment of the excerpt in the store", commented, 15)
        self.shot("07-commented")

    def step_8(self):
        D.key("Escape")
        D.absent(self.app(), "the note editor", 10, role="filler", name="Note editor")
        excerpts = "select noteid, highlight_text from BookNote where startpos like '%|%' and " \
            "startpos != endpos"
        before = {n[0] for n in self.query_store(excerpts)}
        self.select_words(DRAGGED)
        D.key("Escape")  # the selection's menu; the words stay selected
        D.absent(self.app(), "the selection's menu", 10, role="filler", name="Selection menu")
        page = self.reader_page()
        x, y, w, h = self.on_screen(page_bridge.text_rect(self.port, page, DRAGGED))
        nx, ny, nw, nh = D.extents(D.wait_for(f"the node '{NEEDLE}' in the map",
                                              lambda: self.node_named(NEEDLE), 10))
        # A press on the words selected drags them (slowly: the page starts its drag only
        # once the pointer has moved a little with the button held).
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("mousedown", "1")
        time.sleep(0.4)
        for i in range(1, 25):
            D.move_pointer(x + w / 2 + (nx + nw / 2 - x - w / 2) * i / 24,
                           y + h / 2 + (ny + nh / 2 - y - h / 2) * i / 24)
            time.sleep(0.08)
        time.sleep(0.5)
        D.xdotool("mouseup", "1")

        def made():
            return [n for n in self.query_store(excerpts) if n[0] not in before]
        try:
            new = D.wait_for("the dragged words stored as an excerpt", made, 15)
        except D.StepFailed:
            self.shot("08-not-made")
            rows = self.query_store("select notes from BookNote where highlight_text = ?",
                                    (NEEDLE,))
            blob = bytes(rows[0][0] or b"") if rows and rows[0][0] else b""
            as_comment = DRAGGED.encode() in blob
            raise D.StepFailed("the words dragged onto the node made no excerpt" +
                               (" but a comment of it" if as_comment else "")) from None
        if len(new) != 1 or new[0][1] != DRAGGED:
            raise D.StepFailed(f"the drag made the excerpts {new}")
        parent = self.query_store("select mindlinks from BookNote where highlight_text = ?",
                                  (NEEDLE,))
        if not parent or new[0][0] not in (parent[0][0] or ""):
            raise D.StepFailed(f"the new excerpt is not a child of '{NEEDLE}': {parent}")
        self.wait_node_drawn(DRAGGED, "08-dragged")

    def node_named(self, text):
        """The node of the map on screen whose name holds the text."""
        for view in D.find_all(self.app(), name="Mind map view"):
            if D.showing(view):
                for n in D.find_all(view, role="list item"):
                    if D.normalised(text) in D.normalised(D.name_of(n) or ""):
                        return n
        return None

    def step_9(self):
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog",
                       name="Preferences")
        tick = D.find(prefs, "Attach source URL on dragging", timeout=10, role="check box",
                      name="Attach source URL on dragging")
        if not tick.getState().contains(D.pyatspi.STATE_CHECKED):
            D.press(tick)
        D.wait_for("Attach source URL on dragging ticked",
                   lambda: tick.getState().contains(D.pyatspi.STATE_CHECKED), 5)
        D.press(D.find(prefs, "the Preferences' Close button", role="push button", name="Close"))
        D.absent(self.app(), "the Preferences window", timeout=10, role="dialog",
                 name="Preferences")
        address = self.serve_page()
        link = None
        for _ in range(40):
            link = page_bridge.web_link_rect(self.port, self.reader_page())
            if link:
                break
            D.key("Page_Down")
            time.sleep(0.5)
        if not link:
            raise D.StepFailed("no link to the web shows in the book")
        x, y, w, h = self.on_screen(link)
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        field = D.find(self.app(), "the browser's address field", 15, role="text", name="Address")
        target = self.browse(field, address)
        rect = D.wait_for("the page's text shown", lambda: page_bridge.text_rect(
            self.port, target, epub_journey.BROWSER_WORDS), 15)
        view = D.find(self.app(), "the browser's page", role="filler", name="Web page")
        vx, vy, _, _ = D.extents(view)
        x0, y0, w0, h0 = vx + rect[0], vy + rect[1], rect[2], rect[3]
        D.drag(x0 + 2, y0 + h0 / 2, x0 + w0 - 2, y0 + h0 / 2)
        D.wait_for("the words selected in the browser", lambda: page_bridge.evaluate(
            self.port, target, "String(getSelection())").strip() == epub_journey.BROWSER_WORDS,
            10)
        time.sleep(1.0)
        D.key("Escape")  # the selection's own menu
        time.sleep(0.7)
        # The map shows the excerpt the last step made, in view since then.
        node = D.wait_for(f"the node '{DRAGGED}' beside the browser",
                          lambda: self.node_named(DRAGGED), 10)
        nx, ny, nw, nh = D.extents(node)
        maps = [v for v in D.find_all(self.app(), name="Mind map view") if D.showing(v)]
        mx, my, mw, mh = D.extents(maps[0]) if maps else (nx, ny, nw, nh)
        if not (mx <= nx + nw / 2 < mx + mw and my <= ny + nh / 2 < my + mh):
            # The map scrolled the node out of sight meanwhile (a busy machine lays it out
            # late): the map's own Zoom To Fit, from its menu, brings its notes back in view.
            D.move_pointer(mx + mw - 20, my + mh / 2)
            D.xdotool("click", "3")
            D.click_centre(D.find(self.app(), "the map's Zoom To Fit", 5, name="Zoom To Fit"))
            time.sleep(1.0)
            node = D.wait_for(f"the node '{DRAGGED}' in view", lambda: self.node_named(DRAGGED), 10)
            nx, ny, nw, nh = D.extents(node)
        D.move_pointer(x0 + w0 / 2, y0 + h0 / 2)
        D.xdotool("mousedown", "1")
        time.sleep(0.4)
        for i in range(1, 25):
            D.move_pointer(x0 + w0 / 2 + (nx + nw / 2 - x0 - w0 / 2) * i / 24,
                           y0 + h0 / 2 + (ny + nh / 2 - y0 - h0 / 2) * i / 24)
            time.sleep(0.08)
        time.sleep(0.5)
        D.xdotool("mouseup", "1")

        def comments():
            rows = self.query_store("select notes from BookNote where highlight_text = ?",
                                    (DRAGGED,))
            return bytes(rows[0][0] or b"") if rows and rows[0][0] else b""
        try:
            D.wait_for("the dragged words a comment of the excerpt", lambda:
                       epub_journey.BROWSER_WORDS.encode() in comments(), 15)
        except D.StepFailed:
            self.shot("09-not-dropped")
            raise
        time.sleep(1.5)
        self.shot("09-dropped")
        if address.encode() not in comments():
            raise D.StepFailed(f"the words came without the page's address {address}")


if __name__ == "__main__":
    sys.exit(journey.run(EpubMap, STEPS))
