# SPDX-License-Identifier: AGPL-3.0-or-later
"""Reading an EPUB through the window: the first page at once, pages turned by keys and by the
slider, a highlight drawn again after a restart, a search hit and a contents entry gone to,
a selection in the in-app browser offered as an excerpt, a larger text size shown and
counted again, the book exported as PDF with the side-notes column beside its screens, and a
screen bookmarked, gone back to after a restart and unmarked; the words read coming back when
the book is opened again in another layout, the reading layout coming back after a quit or
after the window was closed, the slider counting the screens of the width shown once the
book is laid out narrower, and Back from another book coming back at the words read.

What a page shows is read from outside through the page bridge (the engine's debugging port,
page_bridge.py) and checked against the window's pixels; the slider through the accessibility
tree; the notes in the store."""

import functools
import http.server
import json
import os
import re
import struct
import subprocess
import sys
import threading
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
import page_bridge  # noqa: E402

D = None  # the desktop helpers, set by journey.run

STEPS = [
    (1, "open", "the book opens on its first page at once, and the bar takes the book's own "
                "title in place of its file's name"),
    (2, "keys", "ten pages forward and back by keys; End and Home show the chapter's last and "
        "first screen; Space and Shift+Space still turn screens after the side notes' button "
        "was pressed"),
    (3, "slider", "pages forward and back by the slider"),
    (4, "highlight", "a highlight shows in its colour while it is dragged out, not in the "
                     "selection's, and is drawn again after a restart"),
    (5, "search", "a click on a search hit goes to its page"),
    (6, "contents", "the contents go to a chapter, chosen by the pointer and by the arrows and "
        "Return"),
    (7, "browser", "a selection in the browser is copied by Edit ▸ Copy, from a menu opened by the "
        "pointer and by keys, and offers its menu and an excerpt"),
    (8, "saved-page", "Page Down over the browser's page scrolls it; the page saved as a book "
        "turns past its title page, by the keys and by the page buttons beside the page label"),
    (9, "references", "a book's references read as their characters on its page and in its contents"),
    (10, "text-size", "a larger text size shows on the page and the book is counted again; the "
         "keys closing its panel leave no focus on a control the page covers"),
    (11, "copy", "Edit ▸ Copy, Control-C and the selection's menu put the words selected on "
         "the page on the clipboard"),
    (12, "contents-kept-open", "the contents kept open stand in a column beside the page, "
         "which still shows"),
    (13, "tips", "Reading ▸ New Highlight beside a book shows the tips for excerpting from books"),
    (14, "rectangle", "with the Select tool a plain drag makes no note, a drag with Alt held draws a "
         "rectangle whose text becomes a highlight note"),
    (15, "side-by-side", "View ▸ Two Documents Side by Side shows the book twice, each page's text "
         "in columns wide enough to read, and One Document puts one back"),
    (16, "export-pdf", "Reading ▸ Export as PDF… writes the screens of the chapter holding the "
         "highlight with its card in the side-notes column beside them"),
    (17, "bookmark", "Reading ▸ Add Bookmark marks the screen read, which the bookmarks list; "
         "after a restart the list goes back to it, and Remove Bookmark takes it away"),
    (18, "page-notes", "Reading ▸ Comment in the Margin and Reading ▸ Note on This Page each pin "
         "a note with the comment typed at the screen read; after a restart each shows beside "
         "its screen again"),
    (19, "colours", "View ▸ Night Colours shows the book's page dark with light words and "
         "Sepia Colours tinted, the book's own white boxes too, each at the place read; Light "
         "Colours puts it back white"),
    (20, "new-note-card", "a highlight made with the side notes open gets its card beside the "
         "page at once, where the comment goes"),
    (21, "words-after-reopen", "a book read beside its notebook, quit and opened again from its "
         "file, shows alone, laid out for the whole width, at the words read first"),
    (22, "layout-after-restart", "reading with the notebook beside the book, or the book alone, "
         "a restart brings that layout back, at the words read first"),
    (23, "layout-after-close-window", "reading with the notebook beside the book, or the book "
         "alone, File ▸ Close Window and a new start bring that layout back, at the words read "
         "first"),
    (24, "slider-after-resize", "with PDF pages scrolled or turned page by page, the book laid "
         "out narrower beside its notebook counts its screens for that width: the slider reads "
         "as the book's count for that width in the store reads"),
    (25, "history-across-books", "Back and Forward between the manual and another book come "
         "back to the words read in the manual, though the window is narrower since"),
]

BOOK = "live-manual.en.epub"
BOOK_TITLE = "Live Systems Manual"  # the package's own title
TITLE_AUTHOR = "Live Systems Project &lt;debian-live@lists.debian.org&gt;"
NOTEBOOK = "Live manual study"
SEARCH_WORD = "persistence"
CONTENTS_BRANCH = "Installation"
CONTENTS_BRANCH_LEVEL = 2
CONTENTS_ENTRY = "3. Installation"
BROWSER_TEXT = "Loopback sample text that is selected in the browser."
BROWSER_WORDS = "sample text"
BROWSER_KEYS_WORD = "Loopback"
SAVED_TITLE = "Loopback article saved as a book"
BOOKMARKS_NOTEBOOK = "B8A3326A-A857-4C43-9C5D-FF49131DAE4A"
# The small book written with entity and character references: what its title page, its text
# and its contents read once they are decoded, once.
REFERENCES_BOOK = "entities.epub"
REFERENCES_PAGE = ["Caf\u00e9 & Cr\u00e8me", "Quill Writers <quill@example.org>"]
REFERENCES_TEXT = ["<Tags> \u2013 na\u00efve", "Write <b> for bold & <i> for italic; \u00a9 2026 \u2014 \"quoted\"."]
REFERENCES_CONTENTS = ["Title & Author", "<Tags> \u2013 na\u00efve"]
# The book written as HTML tools write one: HTML's named references in its contents.
NAMED_BOOK = "named-references.epub"
NAMED_CONTENTS = ["mdash: \u2014", "eacute: \u00e9", "hellip: \u2026", "rsquo: \u2019"]
# The widest column of a chapter page's text, with the page's size: a page set in strips of a
# few words shows columns far narrower than itself.
TEXT_COLUMNS = r"""(function () {
  var b = document.getElementById('quills-bookinner'), widest = 0;
  if (b) Array.prototype.forEach.call(b.getClientRects(), function (r) {
    widest = Math.max(widest, r.width); });
  return JSON.stringify([innerWidth, innerHeight, widest]);
})()"""
# The tips for excerpting from a book, and the PDF sheet's title, which must not show here.
BOOK_TIPS = "Excerpts from EPUB books"
BOOK_TIP = "Select text, then choose a highlight colour in the menu that appears."
PDF_TIPS = "Excerpts from PDF pages"
# The page's own selection colour, which a highlight being dragged out must not show.
SELECTION_COLOUR = "FFFBB5"
# The keyboard focus ring's colour, the palette's highlight.
RING_COLOUR = "4497CC"


class EpubJourney(journey.Journey):
    def __init__(self, args):
        super().__init__(args)
        self.port = page_bridge.free_port()
        self.book = os.path.join(self.corpus, "epub", BOOK)
        self.first = None  # what the first page showed

    def environment(self):
        env = super().environment()
        env.update({
            "QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{self.port}",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
        })
        return env

    # -- what the reader shows ----------------------------------------------------------------

    def chapter_page(self, timeout=20):
        return D.find(self.app(), "the book's chapter page", timeout, role="filler",
                      name="Book chapter page")

    def measuring(self):
        return bool(D.find_all(self.app(), name="Book chapter being measured"))

    def slider(self):
        return self.page_slider(showing=True)

    def slider_value(self):
        v = self.page_slider().queryValue()
        return int(v.currentValue), int(v.maximumValue)

    def shown(self):
        """What the chapter page shows, read through the page bridge. While the book is counted
        a page of the same size lays chapters out unseen: the one read is the page whose file
        the reader's page loaded last (the counting pages are numbered later than it, but the
        reader's is the one that stays)."""
        return page_bridge.shown(self.port, self.reader_page())

    def counted(self, timeout=180):
        """Waits until the book has been counted: no page lays chapters out unseen any more."""
        D.wait_for("the pages of the book counted", lambda: not self.measuring()
                   and len(page_bridge.pages(self.port)) == 1, timeout, interval=0.5)

    def page_box(self):
        x, y, w, h = D.extents(self.chapter_page())
        return (x, y, w, h)

    def drawn_share(self, name):
        return D.pixels_differing(self.shot(name), self.page_box())

    def mapped_windows(self):
        """The program's windows mapped on the screen straight under the root, with their
        geometry: the main window and any menu or popup open at the time."""
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                              text=True, timeout=10).stdout
        found = []
        for wid in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                                  timeout=10).stdout
            if "IsViewable" not in info:
                continue
            pid = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True,
                                 text=True, timeout=10).stdout
            if str(self.process.pid) not in pid:
                continue
            size = re.search(r"Width: (\d+).*?Height: (\d+)", info, re.S)
            found.append((wid, int(size.group(1)), int(size.group(2))))
        return found

    # -- the steps ------------------------------------------------------------------------------

    def step_1(self):
        self.start(self.book)
        self.chapter_page(timeout=30)
        appeared = time.monotonic()
        shares = []

        def drawn():
            shares.append(self.drawn_share("01-first-page"))
            return shares[-1] > 0.02
        try:
            D.wait_for("the first page drawn", drawn, 30, interval=0.3)
        except D.StepFailed:
            raise D.StepFailed(f"the first page stays blank: {shares[-1] if shares else 0:.2%} "
                               "of its pixels drawn") from None
        took = time.monotonic() - appeared
        # The pages are counted behind the first one, which shows long before they are done.
        if took > 8:
            raise D.StepFailed(f"the first page took {took:.1f} s to show")
        self.counted()
        text = self.shown()["text"]
        if "Live Systems Manual" not in text:
            raise D.StepFailed(f"the first page reads {text[:120]!r}")
        # The title page reads as its markup says, decoded once. Its book wrote the author's
        # address escaped twice ("&amp;lt;"), so it shows "&lt;": decoded twice it would show
        # "<", escaped again "&amp;lt;".
        if TITLE_AUTHOR not in text:
            raise D.StepFailed(f"the title page's author reads {text[:200]!r}")
        if D.extents(self.chapter_page())[2] < 300:
            raise D.StepFailed(f"the chapter page is {D.extents(self.chapter_page())} wide")
        # The book opened under its file's name; the bar takes its own title once the library
        # has read it from the package, without a new start.
        def titled():
            return [n for n in D.find_all(self.app(), role="label", name=BOOK_TITLE)
                    if D.showing(n)]
        try:
            D.wait_for("the book's own title on the bar", titled, 20, interval=0.5)
        except D.StepFailed:
            named = [D.name_of(n) for n in D.find_all(self.app(), role="label")
                     if D.showing(n) and "live" in (D.name_of(n) or "").lower()]
            raise D.StepFailed(f"the bar names the book {named}, not {BOOK_TITLE!r}") from None

    def press_page_button(self, name):
        """Presses a page button beside the page label with the pointer, the controls brought
        back first as a user does, with the pointer over the bar."""
        self.slider()
        button = D.wait_for(f"the {name} button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name=name)
             if D.showing(b) and D.extents(b)[2] > 0), None), 5)
        if not button.getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed(f"the {name} button is disabled at {self.slider_value()}")
        D.click_centre(button)

    def turn_by_keys(self, key, count):
        for _ in range(count):
            D.key(key)
            time.sleep(0.35)

    def side_notes_handle(self):
        """The side notes' handle beside the page, and whether it stands open (the handle moves
        in from the window's edge with the column)."""
        handle = lambda: next((b for b in D.find_all(self.app(), role="push button",
                                                      name="Side notes") if D.showing(b)), None)
        window = D.extents(self.main_window())
        return handle, lambda: (lambda b: b and D.extents(b)[0] < window[0] + window[2] - 150)(handle())

    def step_2(self):
        self.counted()
        self.first = self.settled_page()
        start, maximum = self.slider_value()
        if maximum < 50:
            raise D.StepFailed(f"the slider runs over {maximum} steps: the book's screens are "
                               "not counted")
        before = self.shot("02-before")
        self.turn_by_keys("Right", 10)
        D.wait_for("the slider ten pages on", lambda: self.slider_value()[0] == start + 10, 10)
        ahead = self.shown()
        if ahead["text"] == self.first["text"] or not ahead["text"]:
            raise D.StepFailed("ten pages on, the page shows what it showed before")
        after = self.shot("02-ten-pages-on")
        if D.pixels_differing(after, self.page_box(), None) < 0.02:
            raise D.StepFailed("ten pages on, the page looks blank")
        if open(before, "rb").read() == open(after, "rb").read():
            raise D.StepFailed("the window looks the same ten pages on")
        self.turn_by_keys("Left", 10)
        D.wait_for("the slider back at its start", lambda: self.slider_value()[0] == start, 10)
        back = D.wait_for("the first page again", lambda: (lambda s: s if s["text"] == self.first["text"]
                                                                 else None)(self.shown()), 10)
        if back["file"] != self.first["file"] and back["scrollX"] != self.first["scrollX"]:
            raise D.StepFailed(f"back at the start the page shows {back}")
        self.shot("02-back")
        # End and Home show the last and the first screen of the chapter read.
        first = self.settled_page()
        if first["scrollWidth"] < 3 * first["width"]:
            raise D.StepFailed(f"the first chapter takes no three screens: {first}")
        for key, where, at in (("End", "last", lambda s: s["scrollX"] >= s["scrollWidth"] - 1.5 * s["width"]),
                               ("Home", "first", lambda s: s["scrollX"] == 0)):
            D.key(key)
            try:
                D.wait_for(f"the chapter's {where} screen after {key}", lambda: (
                    lambda s: s and s["file"] == first["file"] and at(s))(self.shown()), 10)
            except D.StepFailed:
                raise D.StepFailed(f"after {key} the page shows {self.shown()}") from None
        D.wait_for("the slider at its start after Home", lambda: self.slider_value()[0] == start, 10)
        # A press of a bar's button leaves the keyboard with the page: Space and Shift+Space
        # turn its screens with the side notes open, rather than pressing the button again.
        handle, open_ = self.side_notes_handle()
        D.click_centre(D.wait_for("the side notes' handle", handle, 5))
        D.wait_for("the side notes open", open_, 10)
        opened = self.settled_page()
        for key, ahead in (("space", True), ("shift+space", False)):
            D.key(key)
            try:
                D.wait_for(f"a screen turned by {key}", lambda: (lambda s: s and (
                    s["scrollX"] > opened["scrollX"] if ahead else s["scrollX"] == opened["scrollX"])
                    and s["width"] == opened["width"])(self.shown()), 10)
            except D.StepFailed:
                self.shot("02-space-FAILED")
                raise D.StepFailed(f"after {key} the side notes are "
                                   f"{'open' if open_() else 'closed'} and the page shows "
                                   f"{self.shown()} (was {opened})") from None
            time.sleep(0.5)
        if not open_():
            raise D.StepFailed("Space closed the side notes")
        D.click_centre(handle())
        D.wait_for("the side notes closed", lambda: not open_(), 10)
        self.counted()

    def drag_slider_to(self, fraction):
        s = self.slider()
        x, y, w, h = D.extents(s)
        value, maximum = self.slider_value()
        handle = 12
        at = x + handle / 2 + (w - handle) * (value - 1) / max(1, maximum - 1)
        to = x + handle / 2 + (w - handle) * fraction
        D.move_pointer(at, y + h / 2)
        D.xdotool("mousedown", "1")
        for i in range(1, 11):
            D.move_pointer(at + (to - at) * i / 10, y + h / 2)
            time.sleep(0.03)
        D.xdotool("mouseup", "1")
        time.sleep(1.5)

    def step_3(self):
        start, maximum = self.slider_value()
        self.drag_slider_to(0.5)
        value, _ = self.slider_value()
        if abs(value - maximum / 2) > maximum / 10:
            raise D.StepFailed(f"the slider let go in the middle reads {value} of {maximum}")
        middle = D.wait_for("a page of the middle of the book", lambda: (
            lambda s: s if s["file"] != self.first["file"] and s["text"] else None)(self.shown()), 15)
        # Once the chapter has loaded the slider still says where the page is.
        time.sleep(1.0)
        now, _ = self.slider_value()
        if abs(now - value) > 1:
            raise D.StepFailed(f"the slider moved from {value} to {now} once the page showed")
        self.shot("03-middle")
        if self.drawn_share("03-middle") < 0.02:
            raise D.StepFailed("the page of the middle looks blank")
        self.drag_slider_to(0.0)
        D.wait_for("the slider back at the start", lambda: self.slider_value()[0] == 1, 10)
        D.wait_for("the first page again", lambda: self.shown()["text"] == self.first["text"], 15)
        self.middle = middle
        self.shot("03-back")

    def select_words(self, needle):
        """Selects `needle` on the reader's page by a drag across it, once its place has settled
        (a panel opened beside the page lays the chapter out again)."""
        boxes = []

        def placed():
            try:
                page = self.reader_page()
            except D.StepFailed:
                return None
            boxes.append(page_bridge.text_rect(self.port, page, needle))
            return boxes[-1] if len(boxes) > 1 and boxes[-1] and boxes[-1] == boxes[-2] else None
        x, y, w, h = self.on_screen(D.wait_for(f"'{needle}' shown in its place on the page",
                                               placed, 60, interval=0.5))
        D.drag(x + 1, y + h / 2, x + w - 1, y + h / 2)
        D.wait_for(f"'{needle}' selected on the page", lambda: page_bridge.evaluate(
            self.port, self.reader_page(), "String(getSelection())").strip() == needle, 10)

    def step_11(self):
        # Read alone, without a notebook, a drag selects the words instead of highlighting them.
        self.counted()
        copies = [("menu", "Live Systems Manual"), ("key", "About this manual"),
                  ("selection menu", "About the Live Systems Project")]
        for how, needle in copies:
            self.select_words(needle)
            # The selection offers its menu, Copy first.
            menu = D.find(self.app(), "the selection's menu", 10, role="filler",
                          name="Selection menu")
            if how == "selection menu":
                self.shot("11-selection-menu")
                D.press(D.find(menu, "the menu's Copy", role="push button", name="Copy"))
                D.absent(self.app(), "the selection's menu after Copy", 5, role="filler",
                         name="Selection menu")
            else:
                # The selection reaches the program a moment after the drag.
                D.wait_for("Edit ▸ Copy enabled by the selection",
                           lambda: self.menu_enabled("Edit", "Copy"), 10, interval=0.5)
                if how == "menu":
                    self.menu_item("Edit", "Copy")
                else:
                    D.key("ctrl+c")
            field = self.search_field()
            D.click_centre(field)
            D.wait_for("the search field focused", lambda: D.focused(field), 10)
            D.key("ctrl+a")
            D.key("ctrl+v")
            pasted = D.wait_for("the copied words pasted", lambda: D.text_of(field), 10)
            self.shot(f"11-copied-by-{how.replace(' ', '-')}")
            D.key("ctrl+a")
            D.key("BackSpace")
            if pasted.strip() != needle:
                raise D.StepFailed(f"'{needle}' copied by the {how} pastes as {pasted!r}")
        done = [b for b in D.find_all(self.app(), role="push button", name="Done") if D.showing(b)]
        if done:
            D.click_centre(done[0])
        D.wait_for("the search panel closed", lambda: not any(
            D.showing(b) for b in D.find_all(self.app(), role="push button", name="Done")), 10)

    def search_field(self):
        """The document pane's search field, its panel opened when it is closed."""
        def field():
            return next((t for t in D.find_all(self.app(), role="text") if D.extents(t)[2] > 50
                         and "earch" in (D.name_of(t) or "") and D.showing(t)
                         and D.name_of(t) != "Search notebook"), None)
        if field() is None:
            buttons = [b for b in D.find_all(self.app(), role="push button",
                                             name="Search in documents") if D.showing(b)]
            if not buttons:
                raise D.StepFailed("no 'Search in documents' button shows")
            D.click_centre(buttons[0])
        return D.wait_for("the search field", field, 10)

    def make_notebook(self):
        self.take_notes_in_new_notebook(NOTEBOOK, book=True)

        def notebook():
            return next((nb for nb in D.Scripting().notebooks()
                         if nb.get("topicTitle") == NOTEBOOK), None)
        return D.wait_for(f"the notebook '{NOTEBOOK}'", notebook, 10)

    def excerpts(self):
        return self.query_store("select noteid, highlight_text from BookNote where startpos "
                                "like '%|%' and startpos != endpos")

    def reader_sized_pages(self):
        """The chapter pages the bridge lists that are not laid out unseen: a search lays
        chapters out unseen in pages of its own size, a count of the book's screens in pages
        of the reader's size, each marked as such in its own scripts' world."""
        def asked(question, page, gone):
            # A counting page may be let go of between the listing and the question: the
            # bridge then knows no such target, and the page is no longer a candidate.
            try:
                return question(page)
            except (RuntimeError, OSError):
                return gone

        pages = page_bridge.pages(self.port)
        if len(pages) > 1:
            _, _, w, h = self.page_box()
            pages = [p for p in pages if (lambda size: size and abs(size[0] - w) <= 2
                                          and abs(size[1] - h) <= 2)(asked(
                                              lambda q: page_bridge.evaluate(
                                                  self.port, q, "JSON.stringify([innerWidth, innerHeight])"),
                                              p, None))]
        if len(pages) > 1:
            # A page's mark can be read only once its scripts' world is up, a moment after
            # each chapter it loads: seen marked once, it stays one of the count's. A question
            # that failed (the page let go of, or the reader's own page between two chapters)
            # leaves the page out of this round only: marked for good, the reader's page
            # would never be found again.
            known = self.__dict__.setdefault("unseen_pages", set())
            answers = {p["id"]: asked(lambda q: page_bridge.unseen(self.port, q), p, None)
                       for p in pages if p["id"] not in known}
            known.update(id for id, marked in answers.items() if marked is True)
            pages = [p for p in pages if p["id"] not in known and answers.get(p["id"]) is False]
        return pages

    def reader_page(self, timeout=90):
        """The reader's chapter page among the pages the bridge lists, while the book is
        counted beside it too. Should another of its size be listed, the one left once the
        other is let go of; should none answer yet, the one that answers first."""
        pages = self.reader_sized_pages()
        # None left is a moment too: a page whose question failed (it was loading a chapter)
        # sits this round out.
        if len(pages) != 1:
            try:
                pages = D.wait_for("the reader's page alone among the chapter pages", lambda: (
                    lambda found: found if len(found) == 1 else None)(self.reader_sized_pages()),
                    timeout, interval=0.5)
            except D.StepFailed:
                pages = self.reader_sized_pages()
        if len(pages) != 1:
            raise D.StepFailed(f"{len(pages)} chapter pages where the reader's alone was wanted")
        return pages[0]

    def on_screen(self, rect):
        """A box of the page (its view's coordinates) on the screen."""
        x, y, _, _ = self.page_box()
        return (x + rect[0], y + rect[1], rect[2], rect[3])

    def excerpt_tool(self):
        """Tools ▸ Text Excerpt: a drag across the words highlights them (with Select it
        selects them). Its check mark shows once the reader has taken the tool."""
        self.menu_item("Tools", "Text Excerpt")

        def checked():
            node = self.open_menu("Tools", "Text Excerpt")
            on = node.getState().contains(D.pyatspi.STATE_CHECKED)
            D.key("Escape")
            time.sleep(0.3)
            return on
        D.wait_for("Tools ▸ Text Excerpt checked", checked, 10, interval=0.5)

    def step_4(self):
        self.make_notebook()
        self.excerpt_tool()
        needle = "About this manual"
        # Where the words lie once the page has its width beside the notebook: the same box
        # read twice running. The narrower page is counted again in a page of its size, which
        # the bridge cannot tell from the reader's until the count is over.
        boxes = []
        def placed():
            try:
                page = self.reader_page()
            except D.StepFailed:
                return None
            boxes.append(page_bridge.text_rect(self.port, page, needle))
            return boxes[-1] if len(boxes) > 1 and boxes[-1] and boxes[-1] == boxes[-2] else None
        rect = D.wait_for(f"'{needle}' shown in its place on the page", placed, 60, interval=0.5)
        x, y, w, h = self.on_screen(rect)
        # Dragged out by hand, held over the words before letting go: the overlay shows them
        # in the highlight's colour, the page's selection colour hidden under it.
        D.move_pointer(x + 2, y + h / 2)
        D.xdotool("mousedown", "1")
        try:
            time.sleep(0.15)
            for i in range(1, 13):
                D.move_pointer(x + 2 + (w - 4) * i / 12, y + h / 2)
                time.sleep(0.03)
            D.wait_for("the highlight being drawn shown over the page", lambda: [
                n for n in D.find_all(self.app(), name="Highlight being drawn")
                if n.getState().contains(D.pyatspi.STATE_SHOWING)], 10)
            held = self.shot("04-dragging")
        finally:
            D.xdotool("mouseup", "1")
        box = tuple(int(v) for v in (x, y, w, h))
        colour = D.most_common_colour(held, box)
        if colour.upper() in ("FFFFFF", SELECTION_COLOUR):
            raise D.StepFailed(f"while the highlight is dragged out its words show #{colour}, "
                               f"the {'page' if colour.upper() == 'FFFFFF' else 'selection'}'s colour")
        notes = D.wait_for("the highlight stored as a note", lambda: [
            n for n in self.query_store("select noteid, highlight_text from BookNote where "
                                        "startpos like '%|%' and startpos != endpos")
            if needle in (n[1] or "")], 15)
        self.shot("04-highlighted")
        # The book's screens at this page size are kept in the store: opened again at the same
        # size it is not counted again (a count takes tens of seconds), and its slider runs over
        # the whole book at once.
        self.counted()
        self.quit_from_menu()
        self.start()
        self.chapter_page(timeout=30)

        def counted_from_store():
            try:
                return not self.measuring() and self.slider_value()[1] >= 50
            except D.StepFailed:  # no slider shows yet
                return False
        try:
            D.wait_for("the book's screens read from the store", counted_from_store, 10,
                       interval=0.3)
        except D.StepFailed:
            raise D.StepFailed("opened again at the same size, the book is counted anew") from None
        self.counted()

        def drawn_over_text():
            page = self.reader_page()
            text = page_bridge.text_rect(self.port, page, needle)
            boxes = page_bridge.highlight_boxes(self.port, page)
            if not text:
                return None
            for b in boxes:
                if abs(b[0] - text[0]) < 8 and abs(b[1] - text[1]) < 12 and b[2] > text[2] / 2:
                    return text
            return None
        try:
            text = D.wait_for("the highlight drawn over its text after the restart",
                              drawn_over_text, 20)
        except D.StepFailed:
            page = self.reader_page()
            raise D.StepFailed(f"after the restart the note {notes[0][0]} is not drawn over "
                               f"{page_bridge.text_rect(self.port, page, needle)}: boxes "
                               f"{page_bridge.highlight_boxes(self.port, page)}") from None
        box = tuple(int(v) for v in self.on_screen(text))
        shot = self.shot("04-after-restart")
        # The highlight's colour lies under the text: most of its box is not the page's white.
        share = D.pixels_differing(shot, box, background="FFFFFF")
        if share < 0.4:
            raise D.StepFailed(f"the highlight's box {box} is {share:.0%} coloured")

    def step_16(self):
        # The highlight of step 4 takes a comment: a card in the side-notes column shows it.
        needle = "About this manual"
        comment = "Read before the first chapter"
        x, y, w, h = self.on_screen(D.wait_for(f"'{needle}' on the page", lambda: page_bridge.text_rect(
            self.port, self.reader_page(), needle), 15))
        D.move_pointer(x + w / 2, y + h / 2)
        D.xdotool("click", "1")
        menu = D.find(self.app(), "the highlight's note menu", 10, role="filler", name="Note menu")
        D.press(D.find(menu, "the note menu's 'Note' command", 5, role="push button",
                       name="Note"))
        D.find(self.app(), "the note editor", 10, role="filler", name="Note editor")
        time.sleep(0.5)
        D.type_text(comment)

        def commented():
            rows = self.query_store("select notes, notetitle from BookNote where highlight_text = ?",
                                    (needle,))
            return rows and any(comment.encode() in (bytes(v) if isinstance(v, bytes) else (v or "").encode())
                                for v in rows[0])
        D.key("Escape")  # the comment is kept
        D.wait_for(f"'{comment}' kept with the highlight", commented, 15)
        D.key("Escape")
        D.absent(self.app(), "the note editor", 10, role="filler", name="Note editor")
        self.shot("16-commented")
        self.menu_item("Reading", "Export as PDF…")
        panel = D.find(self.app(), "the PDF options panel", timeout=10,
                       name="Export to PDF options")
        px, py, pw, ph = D.extents(panel)
        D.press(D.wait_for("the options' Export button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Export")
             if D.showing(b) and px <= D.extents(b)[0] < px + pw
             and py - 60 <= D.extents(b)[1] < py), None), 10))
        # Chapter after chapter the book is laid out at the export's page size.
        dialog = D.find(self.app(), "the save panel", timeout=240, role="dialog",
                        name="Save PDF")
        target = os.path.join(self.home, "Exports", "Book notes.pdf")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the PDF on disk", lambda: os.path.exists(target) and os.path.getsize(target) > 0,
                   30)
        self.answer_saved_notice(target, "16-saved")
        # The book's screens are pictures, one a page, after the notebook's map and outline:
        # on those pages the only words that read as text are the side-notes column's (its
        # cards, the book's title and the page number).
        listed = subprocess.run(["pdfimages", "-list", target], capture_output=True, text=True,
                                timeout=60, check=True).stdout.splitlines()[2:]
        screens = sorted({int(row.split()[0]) for row in listed if row.split()})
        pages = subprocess.run(["pdftotext", "-layout", target, "-"], capture_output=True,
                               text=True, timeout=60, check=True).stdout.split("\f")
        # Compatibility forms: the PDF's text writes "fi" as its ligature.
        texts = {n: D.normalised(unicodedata.normalize("NFKC", pages[n - 1]))
                 for n in screens if n <= len(pages)}
        with_card = [n for n, text in texts.items() if comment in text]
        for n in (with_card or screens)[:1]:
            subprocess.run(["pdftoppm", "-png", "-r", "50", "-f", str(n), "-l", str(n), target,
                            os.path.join(self.shots, "16-exported-screen")], check=True, timeout=60)
        if not with_card:
            raise D.StepFailed(f"no screen of the book shows the highlight's card beside it: "
                               f"screens {screens} read {texts}")

    def step_13(self):
        self.menu_item("Reading", "New Highlight")
        try:
            sheet = D.find(self.app(), "the book excerpt tips", 10, role="dialog", name=BOOK_TIPS)
        except D.StepFailed:
            shown = [n.name for n in D.find_all(self.app(), role="dialog")]
            raise D.StepFailed(f"beside a book New Highlight shows {shown}") from None
        D.find(sheet, "the tip on the selection menu", 5, role="label", name=BOOK_TIP)
        if D.find_all(self.app(), role="dialog", name=PDF_TIPS):
            raise D.StepFailed("the PDF tips show beside a book")
        self.shot("13-tips")
        D.press(D.find(sheet, "the tips' Close button", 5, role="push button", name="Close"))
        D.absent(self.app(), "the book tips after Close", 10, role="dialog", name=BOOK_TIPS)

    def bookmarks(self):
        return self.query_store("select startpage, startpos, notes_text from BookNote where topicid = ?",
                                (BOOKMARKS_NOTEBOOK,))

    def bookmark_result(self, place, value=None):
        """The bookmarks' result leading to `place` ("Section 5, pos 12%"), on screen; with a
        `value`, the one read out as leading to that screen of the book."""
        screen = rf"{value}" if value is not None else r"\d+"
        return next((n for n in D.find_all(self.app(), contains=f": {place}")
                     if re.fullmatch(rf"Result \d+, page {screen}: {re.escape(place)}", D.name_of(n) or "")
                     and D.showing(n) and D.extents(n)[2] > 0), None)

    def slider_label(self):
        """The slider's label "(chapter:percent) screen / screens" as numbers, shown or not."""
        for n in D.find_all(self.app(), hidden=True, role="label"):
            m = re.fullmatch(r"\((\d+):(\d+)\) (\d+) / (\d+)", D.name_of(n) or "")
            if m:
                return tuple(int(g) for g in m.groups())
        return None

    def place_on_screen(self, position):
        """Where the character a bookmark's position ("t<node>|<offset>|…") names lies in the
        reader's page: its box and the words from it, or None when it is off the screen."""
        node, offset = position.split("|")[:2]
        script = (r"""(function () {
  var b = document.getElementById('quills-bookinner'), w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT), n, i = 0;
  while ((n = w.nextNode())) {
    if (i++ !== %d) continue;
    var r = document.createRange(), o = Math.min(%d, n.length);
    r.setStart(n, o); r.setEnd(n, Math.min(o + 1, n.length));
    var q = r.getClientRects()[0];
    return q ? JSON.stringify([q.left, q.top, innerWidth, innerHeight, n.data.substr(o, 40)]) : '';
  }
  return '';
})()""" % (int(node[1:]), int(offset)))
        found = page_bridge.evaluate(self.port, self.reader_page(), script)
        if not found:
            return None
        left, top, width, height, words = found if isinstance(found, list) else json.loads(found)
        return words if 0 <= left < width and 0 <= top < height else None

    def step_17(self):
        self.counted()
        if self.bookmarks():
            raise D.StepFailed(f"bookmarks before any was added: {self.bookmarks()}")
        # Beside the notebook the keys go to its pane: the slider takes the book a third in.
        self.drag_slider_to(0.0)
        D.wait_for("the slider at the start", lambda: self.slider_value()[0] == 1, 10)
        start = 1
        self.drag_slider_to(0.33)
        D.wait_for("a screen a third into the book", lambda: self.slider_value()[0] > start, 10)
        self.settled_page()
        value, _ = self.slider_value()
        self.menu_item("Reading", "Add Bookmark")
        rows = D.wait_for("the screen's bookmark in the store", self.bookmarks, 10)
        page, position, text = rows[0]
        found = re.search(r"#bookmarks (Section \d+, pos \d+%)", text or "")
        if len(rows) != 1 or not re.fullmatch(r"t\d+\|\d+\|[0-9.]+", position or "") or not found \
                or not found.group(1).startswith(f"Section {page}, "):
            raise D.StepFailed(f"the bookmark is stored as {rows}")
        place = found.group(1)
        # The bookmark tells the screen's place in its chapter as the slider's label does.
        try:
            D.wait_for(f"the label telling '{place}' of screen {value}", lambda: (lambda l: l and l[2] == value
                       and place == f"Section {l[0]}, pos {l[1]}%")(self.slider_label()), 5)
        except D.StepFailed:
            raise D.StepFailed(f"the bookmark of screen {value} reads '{place}', the label "
                               f"(chapter, percent, screen, screens) {self.slider_label()}") from None
        words = self.place_on_screen(position)
        if not words:
            raise D.StepFailed(f"the bookmark's place {position} is not on the screen marked")
        # The contents turn to the bookmarks, the new one listed with the screen it leads to.
        D.wait_for(f"the bookmark of screen {value} in the contents",
                   lambda: self.bookmark_result(place, value), 10)
        self.shot("17-bookmark-added")
        D.key("Escape")
        D.absent(self.app(), "the contents", 10, name="Contents, pages or bookmarks")
        # Elsewhere in the book, and a new start there.
        self.drag_slider_to(0.0)
        D.wait_for("the slider back at the start", lambda: self.slider_value()[0] == start, 10)
        self.settled_page()
        self.quit_from_menu()
        self.start()
        self.chapter_page(timeout=30)
        self.counted()
        D.wait_for("the book open where it was left", lambda: self.slider_value()[0] == start, 20)
        self.menu_item("Reading", "Bookmarks")
        # The book is counted again at this start's page size: the screen it leads to is the
        # one the result names now, showing what was marked.
        result = D.wait_for(f"the bookmark '{place}' after the restart", lambda: self.bookmark_result(place), 15)
        now = int(re.match(r"Result \d+, page (\d+)", D.name_of(result)).group(1))
        D.click_centre(result)
        D.wait_for(f"screen {now} after its bookmark", lambda: self.slider_value()[0] == now, 15)
        self.settled_page()
        if self.place_on_screen(position) != words:
            raise D.StepFailed(f"the bookmark led to a page without {words!r} on it")
        self.shot("17-bookmark-gone-to")
        D.key("Escape")
        D.absent(self.app(), "the contents", 10, name="Contents, pages or bookmarks")
        # There, the screen is bookmarked: Remove Bookmark takes it away.
        D.wait_for("Reading ▸ Remove Bookmark enabled", lambda: self.menu_enabled("Reading", "Remove Bookmark"),
                   10, interval=0.5)
        self.menu_item("Reading", "Remove Bookmark")
        D.wait_for("no bookmark after Remove Bookmark", lambda: not self.bookmarks(), 10)
        D.key("Escape")
        D.absent(self.app(), "the contents", 10, name="Contents, pages or bookmarks")
        # The steps after this one start from the title page, the contents on their first tab.
        self.menu_item("Reading", "Contents")
        self.contents_entry(CONTENTS_BRANCH)
        D.key("Escape")
        D.absent(self.app(), "the contents", 10, name="Contents, pages or bookmarks")
        self.drag_slider_to(0.0)
        D.wait_for("the slider back at the start", lambda: self.slider_value()[0] == start, 10)
        self.settled_page()

    def page_notes(self):
        """The notes of the open notebook pinned at a place of the book, with their comments."""
        return self.query_store("select noteid, startpage, startpos, notes_text from BookNote "
                                "where startpos = endpos and startpos like 't%|%|%' and topicid != ?",
                                (BOOKMARKS_NOTEBOOK,))

    def side_note(self, words):
        """The side notes' entry showing the comment, on screen."""
        return [n for n in D.find_all(self.app(), role="push button", name=words) if D.showing(n)]

    def pin_note(self, command, words, fraction):
        """The command at a screen `fraction` into the book, the comment typed and Done: the
        note made, its place, and the words the screen shows from that place on."""
        self.drag_slider_to(fraction)
        self.settled_page()
        before = {r[0] for r in self.page_notes()}
        self.menu_item("Reading", command)
        field = D.wait_for(f"the comment field {command} opens", lambda: [
            n for n in D.walk(self.app()) if D.showing(n)
            and n.getState().contains(D.pyatspi.STATE_EDITABLE)
            and n.getState().contains(D.pyatspi.STATE_FOCUSED)], 10)
        D.set_text(field[0], words)
        fx, _, fw, _ = D.extents(field[0])
        done = D.wait_for("the side notes' Done button under the comment", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Done")
            if D.showing(b) and fx - 20 <= D.extents(b)[0] <= fx + fw + 20], 5)
        D.press(done[0])
        made = D.wait_for(f"the note of '{words}' in the store", lambda: [
            r for r in self.page_notes() if r[0] not in before and words in (r[3] or "")], 15)
        if len(made) != 1 or not re.fullmatch(r"t\d+\|\d+\|[0-9.]+", made[0][2]):
            raise D.StepFailed(f"{command} made {made}")
        self.settled_page()
        shown = self.place_on_screen(made[0][2])
        if not shown:
            raise D.StepFailed(f"the note of {command} sits at {made[0][2]}, not on the screen read")
        D.wait_for(f"'{words}' beside the page", lambda: self.side_note(words), 10)
        return made[0][1], made[0][2], shown

    def step_19(self):
        self.menu_item("View", "Document")
        self.counted()
        place = self.settled_page()
        words = set(place.get("text") or [])

        def drawn_in(name, wanted):
            """The page drawn in the theme: its most common colour one `wanted` accepts, and the
            words it showed before still on it."""
            shot = self.shot(f"19-{name}")
            colour = D.most_common_colour(shot, self.page_box())
            if not colour or not wanted(*(int(colour[i:i + 2], 16) for i in (0, 2, 4))):
                return None
            now = self.shown() or {}
            return shot if words & set(now.get("text") or []) else None

        self.menu_item("View", "Night Colours")
        shot = D.wait_for("the page dark", lambda: drawn_in(
            "night", lambda r, g, b: max(r, g, b) < 0x60), 20, interval=0.5)
        light = D.count_pixels(shot, self.page_box(), lambda r, g, b: min(r, g, b) > 0xA0)
        if not light:
            raise D.StepFailed("the dark page shows no light words")
        self.menu_item("View", "Sepia Colours")
        shot = D.wait_for("the page tinted", lambda: drawn_in(
            "sepia", lambda r, g, b: (r, g, b) == (0xF5, 0xEF, 0xDC)), 20, interval=0.5)
        # A book's own white boxes take the tint too: no white is left on the page.
        _, _, w, h = self.page_box()
        white = D.count_pixels(shot, self.page_box(), lambda r, g, b: (r, g, b) == (255, 255, 255))
        if white > 0.01 * w * h:
            raise D.StepFailed(f"{white} pixels of the tinted page are still white")
        self.menu_item("View", "Light Colours")
        D.wait_for("the page white again", lambda: drawn_in(
            "light", lambda r, g, b: (r, g, b) == (255, 255, 255)), 20, interval=0.5)

    def step_20(self):
        # A bare excerpt shows in the side notes only while it is the note worked on: the card
        # of one just made stands there at once, not after the column is opened again. The side
        # notes stand beside the document alone.
        self.menu_item("View", "Document")
        self.counted()
        handle, open_ = self.side_notes_handle()
        D.click_centre(D.wait_for("the side notes' handle", handle, 5))
        D.wait_for("the side notes open", open_, 10)
        self.excerpt_tool()
        needle = BOOK_TITLE
        boxes = []

        def placed():
            try:
                page = self.reader_page()
            except D.StepFailed:  # the narrower page is being counted
                return None
            boxes.append(page_bridge.text_rect(self.port, page, needle))
            return boxes[-1] if len(boxes) > 1 and boxes[-1] and boxes[-1] == boxes[-2] else None
        rect = D.wait_for(f"'{needle}' shown in its place beside the side notes", placed, 60,
                          interval=0.5)
        made = {r[0] for r in self.excerpts()}
        x, y, w, h = self.on_screen(rect)
        D.drag(x + 2, y + h / 2, x + w - 2, y + h / 2)
        D.wait_for("the highlight stored as a note", lambda: [
            r for r in self.excerpts() if r[0] not in made and needle in (r[1] or "")], 15)
        # Its card, named by its words, stands in the column at the height where it ends.
        page_right = self.page_box()[0] + self.page_box()[2]
        beside = lambda: [c for c in D.find_all(self.app(), role="push button", name=needle)
                          if D.showing(c) and D.extents(c)[0] >= page_right
                          and abs(D.extents(c)[1] - (y + h)) < 40]
        try:
            D.wait_for("the new note's card beside its excerpt", beside, 6)
        except D.StepFailed:
            self.shot("20-no-card-FAILED")
            raise D.StepFailed(f"no card beside the excerpt ending at {y + h:.0f}") from None
        self.shot("20-card")
        D.key("Escape")
        D.click_centre(handle())
        D.wait_for("the side notes closed", lambda: not open_(), 10)
        self.menu_item("View", "Document and Notebook")
        self.counted()
        self.settled_page()

    def step_18(self):
        # The document alone: beside the notebook the command shows it alone first, and the
        # book is laid out anew for that width (left to the document pane's own steps).
        self.menu_item("View", "Document")
        self.counted()
        margin = "Remark in the margin of this screen"
        page = "Note about this screen as a whole"
        notes = [(margin, 0.4) + self.pin_note("Comment in the Margin", margin, 0.4)]
        self.shot("18-margin-comment")
        notes.append((page, 0.6) + self.pin_note("Note on This Page", page, 0.6))
        self.shot("18-page-note")
        self.quit_from_menu()
        self.start()
        self.chapter_page(timeout=30)
        self.counted()
        for words, fraction, chapter, position, shown in notes:
            # The slider where the note was made; the book is counted anew at this start's
            # width, so the keys turn on towards the note's chapter and place in it until a
            # screen holds it.
            self.drag_slider_to(fraction)
            self.settled_page()
            target = (chapter, float(position.split("|")[2]) * 100)
            for _ in range(30):
                if self.place_on_screen(position):
                    break
                label = self.slider_label()
                D.key("Right" if label and (label[0], label[1]) < target else "Left")
                time.sleep(0.4)
                self.settled_page()
            if self.place_on_screen(position) != shown:
                raise D.StepFailed(f"after the restart no screen shows {shown!r} of the note '{words}'")
            try:
                D.wait_for(f"'{words}' beside its screen after the restart",
                           lambda: self.side_note(words), 10)
            except D.StepFailed:
                self.shot("18-not-beside")
                raise
            self.shot("18-beside-after-restart")
        rows = {r[3]: r[2] for r in self.page_notes()}
        if rows.get(margin) != notes[0][3] or rows.get(page) != notes[1][3]:
            raise D.StepFailed(f"after the restart the notes read {rows}")
        # The book left as the step found it: at its title page, beside the notebook, and with
        # the side notes closed again.
        handle = D.wait_for("the side notes' handle", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Side notes") if D.showing(b)], 5)
        D.click_centre(handle[0])
        D.wait_for("the side notes closed, the card gone", lambda: not self.side_note(notes[-1][0]), 10)
        self.menu_item("View", "Document and Notebook")
        self.drag_slider_to(0.0)
        D.wait_for("the slider back at the start", lambda: self.slider_value()[0] == 1, 10)
        self.settled_page()

    def first_words(self):
        """The first character of the screen shown, as place_on_screen reads places
        ("t<node>|<offset>"), with the words from it: the first one at or right of the screen's
        left edge in the order of the text."""
        script = r"""(function () {
  var b = document.getElementById('quills-bookinner'), w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT), n, i = -1;
  while ((n = w.nextNode())) {
    ++i;
    if (!n.data.trim()) continue;
    for (var o = 0; o < n.length; o++) {
      if (/\s/.test(n.data[o])) continue;
      var c = document.createRange(); c.setStart(n, o); c.setEnd(n, o + 1);
      var q = c.getClientRects()[0];
      if (q && q.width > 0 && q.left >= 0 && q.left < innerWidth && q.top >= 0 && q.top < innerHeight)
        return JSON.stringify(['t' + i + '|' + o, n.data.substr(o, 40)]);
    }
  }
  return '';
})()"""
        found = page_bridge.evaluate(self.port, self.reader_page(), script)
        if not found:
            raise D.StepFailed("the screen shown has no words")
        return found if isinstance(found, list) else json.loads(found)

    def read_into_a_chapter(self, shot):
        """Goes a third into the book and some screens into the chapter there, by the slider and
        the page buttons as a user reads on; answers the page settled there and its first words."""
        self.drag_slider_to(0.3)
        self.settled_page()
        for _ in range(30):
            page = self.settled_page()
            if page["scrollX"] >= 4 * page["width"]:
                break
            if page["scrollX"] + page["width"] >= page["scrollWidth"]:
                # A short chapter: on into the next.
                self.press_page_button("Next page")
                time.sleep(0.6)
                continue
            self.press_page_button("Next page")
            time.sleep(0.6)
        page = self.settled_page()
        if page["scrollX"] < 4 * page["width"]:
            raise D.StepFailed(f"no chapter of five screens a third into the book: {page}")
        place, words = self.first_words()
        self.shot(shot)
        return page, place, words

    def came_back_at(self, place, words, before, shot):
        """After a start, the book shows the screen holding the words read first."""
        self.chapter_page(timeout=30)
        self.counted()
        page = self.settled_page()
        try:
            D.wait_for(f"the words '{words}' on the screen", lambda: self.place_on_screen(place), 15)
        except D.StepFailed:
            self.shot(f"{shot}-FAILED")
            now = self.first_words()
            raise D.StepFailed(f"the book came back at '{now[1]}' (screen "
                               f"{page['scrollX'] / page['width']:.0f} of {page['file']} at "
                               f"{page['width']} wide), not at '{words}' (screen "
                               f"{before['scrollX'] / before['width']:.0f} at {before['width']} "
                               "wide)") from None
        self.shot(shot)
        return page

    def step_21(self):
        # The manual, opened from its file, whichever book the steps before left open; then
        # read beside its notebook.
        self.quit_from_menu()
        self.start(self.book)
        self.chapter_page(timeout=30)
        self.counted()
        self.menu_item("View", "Document and Notebook")
        self.counted()
        if not self.notebook_beside():
            raise D.StepFailed("View ▸ Document and Notebook shows the manual alone")
        before, place, words = self.read_into_a_chapter("21-beside-before-quit")
        self.quit_from_menu()
        # Opened from its file, as from a file manager: the book alone, for the whole width.
        self.start(self.book)
        self.chapter_page(timeout=30)
        self.counted()
        page = self.settled_page()
        if page["width"] < before["width"] * 1.5:
            raise D.StepFailed(f"opened from its file the book shows {page['width']} wide, as "
                               f"beside its notebook ({before['width']})")
        self.came_back_at(place, words, before, "21-alone-after-reopen")

    def notebook_beside(self):
        """Whether the notebook pane shows beside the book: the book's page takes part of the
        window's width only."""
        return self.page_box()[2] < D.extents(self.main_window())[2] * 0.75

    def step_22(self):
        self.layout_comes_back(self.quit_from_menu, "22")

    def step_23(self):
        # Closing the only window ends the program too, and the next start restores the
        # window's saved activity rather than the document left at a quit.
        def close_window():
            self.menu_item("File", "Close Window")
            self.expect_exit("closing its only window")
        self.layout_comes_back(close_window, "23")

    def layout_comes_back(self, leave, tag):
        """Reading in each layout, left by `leave` and started again: the layout and the words
        read first come back."""
        for layout, beside in (("Document and Notebook", True), ("Document", False)):
            # Reading the book, then the layout chosen from the View menu.
            self.menu_item("Study", "Read the Document")
            self.counted()
            self.menu_item("View", layout)
            self.counted()
            if self.notebook_beside() != beside:
                raise D.StepFailed(f"View ▸ {layout} shows the notebook "
                                   f"{'hidden' if beside else 'beside the book'}")
            before, place, words = self.read_into_a_chapter(f"{tag}-{layout}-before-leaving")
            box = self.page_box()
            leave()
            self.start()
            self.chapter_page(timeout=30)
            self.counted()
            try:
                D.wait_for(f"the layout of View ▸ {layout} after the restart",
                           lambda: self.notebook_beside() == beside
                           and abs(self.page_box()[2] - box[2]) <= 4, 15)
            except D.StepFailed:
                self.shot(f"{tag}-{layout}-layout-FAILED")
                raise D.StepFailed(f"after a restart in View ▸ {layout} the book's page is "
                                   f"{self.page_box()} where it was {box}: the notebook "
                                   f"{'beside it' if self.notebook_beside() else 'hidden'}") from None
            self.came_back_at(place, words, before, f"{tag}-{layout}-after-restart")

    def steady_slider(self, timeout=120):
        """The slider's value and end once the book's screens are counted and the slider has
        stood still a while: a count for a new size starts a moment after the size changed."""
        seen = []

        def steady():
            if self.measuring():
                seen.clear()
                return None
            try:
                seen.append(self.slider_value())
            except D.StepFailed:  # no slider shows for the moment
                seen.clear()
                return None
            return seen[-1] if len(seen) >= 4 and len(set(seen[-4:])) == 1 else None
        return D.wait_for("the slider standing still over the counted book", steady, timeout,
                          interval=1.0)

    def counted_in_store(self):
        """The book's screens as its pagination record in the store counts them for the
        reader's page size: (location, length) of every chapter, read from the record's archive
        ("CVAR", its version, a list of lists of two integers, each integer tagged 3)."""
        _, _, w, h = self.page_box()
        md5 = self.query_store("select md5long from Book where file = ?", (BOOK,))[0][0]
        rows = self.query_store("select rangedata from EpubRange where bookmd5 = ? and "
                                "viewwidth = ? and viewheight = ? order by _pk", (md5, w, h))
        if not rows:
            return None
        data = bytes(rows[-1][0])
        count = struct.unpack(">I", data[9:13])[0]
        ranges = []
        for i in range(count):
            at = 13 + i * 23
            ranges.append(struct.unpack(">qq", data[at + 6:at + 14] + data[at + 15:at + 23]))
        return ranges

    def step_24(self):
        # The layout for PDF pages does not decide how a book's chapters show: they turn
        # screen by screen in both, and the slider counts those screens. Laid out narrower, the
        # book is counted for the new width: the slider kept the other chapters' screens of
        # the width before, and with PDF pages scrolled not even the chapter shown moved its
        # end.
        self.menu_item("Study", "Read the Document")
        self.counted()
        for layout in ("Scroll Continuously", "Turn Page by Page"):
            tag = "24-" + layout.split()[0].lower()
            self.menu_item("Reading", layout)
            self.menu_item("View", "Document")
            self.counted()
            self.drag_slider_to(0.3)
            self.settled_page()
            self.menu_item("View", "Document and Notebook")
            self.counted()
            if not self.notebook_beside():
                raise D.StepFailed("View ▸ Document and Notebook shows the manual alone")
            value, maximum = self.steady_slider()
            page = self.settled_page()
            label = self.slider_label()
            # The page read shows its words on the screen, not only to the page bridge: after
            # the layout switch the chapter page had moved a chapter's widths off to the left.
            try:
                D.wait_for("the page drawn beside the notebook",
                           lambda: self.drawn_share(f"{tag}-resized") >= 0.02, 10, interval=0.5)
            except D.StepFailed:
                raise D.StepFailed(f"with {layout}, beside the notebook the reader's page shows "
                                   f"blank at {self.page_box()}") from None
            # The count of this size as the store keeps it (the manual was counted beside its
            # notebook when it was first opened there).
            ranges = D.wait_for("the book's screens at this size in the store",
                                self.counted_in_store, 30, interval=1.0)
            chapter, screen = label[0] - 1, round(page["scrollX"] / page["width"])
            wanted = (ranges[chapter][0] + screen + 1, ranges[-1][0] + ranges[-1][1])
            if (value, maximum) != wanted:
                raise D.StepFailed(f"with {layout}, laid out beside the notebook the slider "
                                   f"reads {value} of {maximum} at screen {screen} of chapter "
                                   f"{chapter + 1} (label {label}), the book counted for "
                                   f"{page['width']} wide reads {wanted[0]} of {wanted[1]}")
        # The book left as the steps before leave it: alone, turned page by page.
        self.menu_item("View", "Document")
        self.counted()

    def press_history(self, name):
        """Brings the bar's controls back with the pointer and presses the reading history's
        button `name` once it is enabled."""
        self.slider()
        button = D.wait_for(f"the {name} button", lambda: next(
            (b for b in D.find_all(self.page_controls(), role="push button", name=name)
             if D.showing(b) and D.extents(b)[2] > 0), None), 5)
        D.wait_for(f"the {name} button enabled",
                   lambda: button.getState().contains(D.pyatspi.STATE_ENABLED), 10)
        D.click_centre(button)

    def import_book(self, path):
        """File ▸ Import… of a book; the panel's Open pressed again while the panel stays (a
        press while the panel still reads its folder goes unheard)."""
        self.import_through_panel(path)
        for _ in range(3):
            try:
                D.absent(self.app(), "the Import panel gone", 10, role="dialog", name="Import")
                return
            except D.StepFailed:
                dialog = D.find(self.app(), "the Import panel", role="dialog", name="Import")
                D.press(D.find(dialog, "the panel's Open button", role="push button",
                               name="Open"))
        raise D.StepFailed("the Import panel stays after Open")

    def references_shown(self):
        """The book of references on the page, at its title page or its text (where a step
        before left it)."""
        return (lambda s: s and any(all(w in s["text"] for w in words)
                                    for words in (REFERENCES_PAGE, REFERENCES_TEXT)))(self.shown())

    def step_25(self):
        # The small book of references joins the manual's notebook from File ▸ Import…, the
        # manual's place left in the reading history.
        self.menu_item("Study", "Read the Document")
        self.counted()
        self.menu_item("View", "Document")
        self.counted()
        self.import_book(os.path.join(self.corpus, "epub", REFERENCES_BOOK))
        D.wait_for("the book of references open", self.references_shown, 30, interval=0.5)
        self.press_history("Back")
        self.chapter_page(timeout=30)
        self.counted()
        # Read on in the manual and over to the other book by Forward: the manual's words go
        # into the history, no save of the reading kept them with the book. The window is made
        # narrower while the other book shows.
        before, place, words = self.read_into_a_chapter("25-manual-read")
        self.press_history("Forward")
        D.wait_for("the book of references after Forward", self.references_shown, 30,
                   interval=0.5)
        window = self.main_window_ids()[0]
        full = D.extents(self.main_window())
        D.xdotool("windowsize", window, "900", str(full[3]))
        try:
            D.wait_for("the window 900 wide", lambda: D.extents(self.main_window())[2] == 900, 10)
            self.counted()
            self.press_history("Back")
            page = self.came_back_at(place, words, before, "25-manual-after-back")
            if page["width"] > before["width"] * 0.8:
                raise D.StepFailed(f"the manual shows {page['width']} wide after Back in the "
                                   f"narrower window, as before ({before['width']})")
        finally:
            D.xdotool("windowsize", window, str(full[2]), str(full[3]))
        D.wait_for("the window at its width again",
                   lambda: D.extents(self.main_window())[2] == full[2], 10)
        self.counted()

    def chapter_pages_shown(self):
        return [D.extents(p) for p in D.find_all(self.app(), role="filler", name="Book chapter page")
                if D.showing(p)]

    def step_15(self):
        # The book shown by now may be one without a notebook: two documents show beside one.
        if not self.menu_enabled("View", "Two Documents Side by Side"):
            self.take_notes_in_new_notebook("Side by side study", book=True)
            # The notebook opens beside the book a moment after its title is given.
            D.wait_for("View ▸ Two Documents Side by Side enabled beside the new notebook",
                       lambda: self.menu_enabled("View", "Two Documents Side by Side") or None,
                       15, interval=0.5)
        self.menu_item("View", "Two Documents Side by Side")
        seen = []

        def laid_out():
            shown = self.chapter_pages_shown()
            if len(shown) != 2:
                return False
            shot = self.shot("15-side-by-side")
            if any(D.pixels_differing(shot, tuple(int(v) for v in box)) < 0.02 for box in shown):
                return False
            seen.clear()
            for p in page_bridge.pages(self.port):
                try:
                    v = page_bridge.evaluate(self.port, p, TEXT_COLUMNS)
                except (D.StepFailed, OSError):
                    continue
                if v and v[2] > 0 and any(abs(v[0] - w) <= 2 and abs(v[1] - h) <= 2
                                          for _, _, w, h in shown):
                    seen.append(v)
            return len(seen) >= 2
        D.wait_for("both pages drawn and laid out", laid_out, 40, interval=0.5)
        # Each page's text keeps a readable line: the widest column of its text fills most of
        # the page (a page split in two columns of a few words each fills under a third).
        narrow = [v for v in seen if v[2] < 0.5 * v[0]]
        if narrow:
            raise D.StepFailed(f"pages [width, height, widest text column] set in narrow "
                               f"columns: {narrow}")
        self.menu_item("View", "One Document")
        D.wait_for("one chapter page again", lambda: len(self.chapter_pages_shown()) == 1, 20)
        self.shot("15-one-document")

    def step_14(self):
        self.menu_item("Tools", "Select")
        page = self.reader_page()
        # From the contents' heading, over the lines of the contents, to the last line's end:
        # on the title page the book opened at again.
        start = "About"
        end = "About the Live Systems Project"
        a = page_bridge.text_rect(self.port, page, start)
        b = page_bridge.text_rect(self.port, page, end)
        if not a or not b:
            raise D.StepFailed(f"'{start}' or '{end}' is not on the page shown ({a}, {b})")
        ax, ay, _, ah = self.on_screen(a)
        bx, by, bw, bh = self.on_screen(b)

        def made():
            return [n for n in self.query_store("select noteid, highlight_text from BookNote where "
                                                "startpos like '%|%' and startpos != endpos")
                    if "For the impatient" in (n[1] or "")]
        # A plain drag with Select only selects the words.
        D.drag(ax + 2, ay + ah / 2, bx + bw - 2, by + bh / 2)
        time.sleep(2)
        if made():
            raise D.StepFailed("a plain drag with the Select tool made a note")
        D.key("Escape")
        D.xdotool("keydown", "alt")
        try:
            D.move_pointer(ax + 2, ay + ah / 2)
            D.xdotool("mousedown", "1")
            time.sleep(0.15)
            for i in range(1, 13):
                D.move_pointer(ax + 2 + (bx + bw - 4 - ax) * i / 12,
                               ay + ah / 2 + (by + bh / 2 - ay - ah / 2) * i / 12)
                time.sleep(0.03)
            band = page_bridge.evaluate(self.port, page,
                                        "!!document.querySelector('[data-quills-rect-select]')")
            self.shot("14-rectangle")
            D.xdotool("mouseup", "1")
        finally:
            D.xdotool("keyup", "alt")
        if not band:
            raise D.StepFailed("no rectangle shows while Alt is held over the page")
        notes = D.wait_for("the rectangle's text stored as a note", made, 15)
        text = notes[0][1]
        if "Live Systems Proj" not in text:
            raise D.StepFailed(f"the note holds '{text}', not the text up to '{end}'")
        self.shot("14-highlighted")
        self.excerpt_tool()

    def step_5(self):
        # From the book's first page, so that the hit's chapter is another.
        self.drag_slider_to(0.0)
        D.wait_for("the slider at the start", lambda: self.slider_value()[0] == 1, 10)
        first = self.settled_page()
        field = self.search_field()
        # Typed once the field has the keys (a busy program focuses it late, and the reader's
        # page would take the word as page turns), searched once it holds the word.
        D.click_centre(field)
        D.wait_for("the search field focused", lambda: D.focused(field), 10)
        D.type_text(SEARCH_WORD)
        D.wait_for("the word in the search field", lambda: D.text_of(field) == SEARCH_WORD, 10)
        D.key("Return")
        # The page in view marks the word's hits as the search starts, every one of them.
        try:
            D.wait_for("the hits marked on the page in view", lambda: (
                lambda n: n[0] > 0 and n[1] >= n[0])(self.search_marks()), 20, interval=0.5)
        except D.StepFailed:
            hits, marks = self.search_marks()
            raise D.StepFailed(f"the page in view holds {hits} {SEARCH_WORD!r}, marked {marks}") from None
        results = D.wait_for("five search results listed", lambda: (
            lambda rows: rows if len(rows) >= 5 else None)(self.listed_results()), 90, interval=0.5)
        self.shot("05-results")
        # The book lists its files many times over, at elements inside them: every hit is
        # listed once (the hit after the contents' came back on the pages of the file's later
        # chapters).
        try:
            many = D.wait_for("six search results listed", lambda: (
                lambda names: names if len(names) >= 6 else None)(self.result_names()), 90, interval=1)
        except D.StepFailed:
            raise D.StepFailed("the search lists only " + repr(self.result_names())) from None
        seen = {}
        for name in many:
            head, _, preview = name.partition(": ")
            if preview and preview in seen:
                raise D.StepFailed(f"one hit listed twice: {seen[preview]!r} and {name!r}")
            seen[preview] = name
        # The chapters the search lays out unseen are no windows of their own on the screen:
        # the main window is the one mapped.
        windows = self.mapped_windows()
        if len(windows) != 1:
            raise D.StepFailed(f"while the search runs {len(windows)} windows are mapped: "
                               f"{windows}")
        # A hit of a chapter other than the contents page, where the book opened.
        def page_of(r):
            return D.name_of(r).split(":")[0].split()[-1]
        chosen = next((r for r in results if page_of(r) != page_of(results[0])), results[-1])
        D.click_centre(chosen)
        shown = D.wait_for("another page shown", lambda: (lambda s: s if s["text"] != first["text"]
                           and s["text"] else None)(self.shown()), 15)
        # The screen page shown holds the word, marked: the search laid the chapter out in a
        # page size and font of its own, the reader finds the hit again in its own layout.
        try:
            mark = D.wait_for("the hit marked on the page shown", lambda: (
                lambda m: m if m and self.hit_screens() == 0 else None)(self.hit_mark()), 10)
        except D.StepFailed:
            raise D.StepFailed(f"after {D.name_of(chosen)!r} the page shown is "
                               f"{self.hit_screens()} screens from the nearest {SEARCH_WORD!r}, "
                               f"its marks {self.hit_mark(every=True)}") from None
        # The mark's colour lies under the word once the page has drawn it.
        box = tuple(int(v) for v in self.on_screen(mark))
        shares = []
        def coloured():
            shares.append(D.pixels_differing(self.shot("05-hit"), box, background="FFFFFF"))
            return shares[-1] >= 0.4
        try:
            D.wait_for("the hit's mark drawn", coloured, 10, interval=0.3)
        except D.StepFailed:
            raise D.StepFailed(f"the hit's mark {box} is {shares[-1]:.0%} coloured") from None
        # A page of a few entries of the contents draws little of its box; a blank one nothing.
        if self.drawn_share("05-hit") < 0.005:
            raise D.StepFailed("the page of the hit looks blank")
        self.hit = shown
        # The search emptied, the page marks nothing any more.
        field = self.search_field()
        D.click_centre(field)
        D.wait_for("the search field focused", lambda: D.focused(field), 10)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.wait_for("the search field empty", lambda: not D.text_of(field), 10)
        try:
            D.wait_for("the marks gone from the page", lambda: self.search_marks()[1] == 0, 20,
                       interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"with the search emptied the page keeps "
                               f"{self.search_marks()[1]} marks") from None
        self.shot("05-search-emptied")

    def settled_page(self, timeout=15):
        """What the reader's page shows once it reads the same twice over a short while: the
        page a turn or a drag led to, not one passed on the way."""
        seen = []
        def same_twice():
            try:
                seen.append(self.shown())
            except D.StepFailed:  # a page being counted beside it, for the moment
                return None
            return seen[-1] if len(seen) > 1 and seen[-1] and seen[-1] == seen[-2] else None
        return D.wait_for("the page settled", same_twice, timeout, interval=0.4)

    def listed_results(self):
        """The search results showing, by their names. Looked for among the rows beside the
        first one found: a walk of the whole window each time is slow on a loaded machine, and
        a list that fills while the search runs changes under it."""
        def result(r):
            return (D.name_of(r) or "").startswith("Result ") and D.showing(r)
        parent = getattr(self, "results_list", None)
        if parent is not None:
            try:
                rows = [parent.getChildAtIndex(i) for i in range(min(parent.childCount, 2000))]
                rows = [r for r in rows if r is not None and result(r)]
                if rows:
                    return rows
            except Exception:  # the list went away: look again
                pass
        rows = [r for r in D.find_all(self.app(), contains="page") if result(r)]
        self.results_list = rows[0].parent if rows else None
        return rows

    def result_names(self):
        """The names of every search result in the list, those scrolled out of view too."""
        self.listed_results()
        parent = getattr(self, "results_list", None)
        if parent is None:
            return []
        try:
            rows = [parent.getChildAtIndex(i) for i in range(min(parent.childCount, 2000))]
            return [n for n in (D.name_of(r) or "" for r in rows if r is not None) if n.startswith("Result ")]
        except Exception:  # the list went away: none for now
            return []

    def hit_mark(self, every=False):
        """The box of the one search mark on the screen page shown (page coordinates), when it
        covers the search word; with `every`, what the marks are."""
        return page_bridge.evaluate(self.port, self.reader_page(), r"""(function (needle, every) {
  var marks = document.querySelectorAll('#quills-under .quills-search'), out = [];
  for (var i = 0; i < marks.length; ++i) {
    var b = marks[i].getBoundingClientRect();
    out.push([b.left, b.top, b.width, b.height]);
  }
  if (every) return out;
  if (out.length !== 1) return null;
  var b = out[0];
  if (b[0] < 0 || b[0] + b[2] > innerWidth) return null;
  var w = document.createTreeWalker(document.getElementById('quills-bookinner'), NodeFilter.SHOW_TEXT), n;
  while ((n = w.nextNode())) {
    var text = n.data.toLowerCase(), at = text.indexOf(needle);
    for (; at >= 0; at = text.indexOf(needle, at + 1)) {
      var r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + needle.length);
      var k = r.getClientRects()[0];
      if (k && Math.abs(k.left - b[0]) < 2 && Math.abs(k.top - b[1]) < 2) return b;
    }
  }
  return null;
})(%s, %s)""" % (json.dumps(SEARCH_WORD), "true" if every else "false"))

    def search_marks(self):
        """How often the search word stands in the reader's chapter, and how many search marks
        the chapter draws."""
        return page_bridge.evaluate(self.port, self.reader_page(), r"""(function (needle) {
  var w = document.createTreeWalker(document.getElementById('quills-bookinner'), NodeFilter.SHOW_TEXT), n, hits = 0;
  while ((n = w.nextNode()))
    hits += n.data.toLowerCase().split(needle).length - 1;
  return [hits, document.querySelectorAll('#quills-under .quills-search').length];
})(%s)""" % json.dumps(SEARCH_WORD))

    def hit_screens(self):
        """How many screen pages the reader's page is from the nearest search word."""
        return page_bridge.evaluate(self.port, self.reader_page(), r"""(function (needle) {
  var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), n, best = 1e9;
  var here = Math.round(scrollX / innerWidth);
  while ((n = w.nextNode())) {
    var text = n.data.toLowerCase(), at = text.indexOf(needle);
    while (at >= 0) {
      var r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + needle.length);
      var b = r.getBoundingClientRect();
      if (b.width > 0)
        best = Math.min(best, Math.abs(Math.floor((b.left + scrollX) / innerWidth) - here));
      at = text.indexOf(needle, at + 1);
    }
  }
  return best;
})(%s)""" % json.dumps(SEARCH_WORD))

    def contents_entry(self, name, timeout=10):
        """A row of the contents table shown on the screen."""
        return D.wait_for(f"the contents entry '{name}'", lambda: next(
            (e for e in D.find_all(self.app(), name=name) if D.showing(e)
             and D.role_name(e) in ("tree item", "table cell", "list item")
             and D.extents(e)[2] > 20 and self.in_contents(e)), None), timeout)

    def in_contents(self, acc):
        """Whether an element lies inside the contents table."""
        tables = [t for t in D.find_all(self.app(), name="Table of contents") if D.showing(t)]
        if not tables:
            return False
        tx, ty, tw, th = D.extents(tables[0])
        x, y, w, h = D.extents(acc)
        return tx <= x + w / 2 <= tx + tw and ty <= y + h / 2 <= ty + th

    def open_contents(self):
        """The bar's Contents button, pressed once as soon as it shows: the first press
        opens the contents table, also in the first moments after a book opened."""
        buttons = D.wait_for("the Contents button", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Contents")
            if D.showing(b)], 15)
        D.click_centre(buttons[0])
        return D.wait_for("the contents table after one press", lambda: [
            t for t in D.find_all(self.app(), name="Table of contents")
            if D.showing(t)] or None, 10)

    def step_6(self):
        before = self.shown()
        buttons = [b for b in D.find_all(self.app(), role="push button", name="Contents")
                   if D.showing(b)]
        if not buttons:
            raise D.StepFailed("no Contents button shows")
        if not buttons[0].getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed("the Contents button is disabled")
        D.click_centre(buttons[0])
        try:
            # The book's own first level shows at once; the chapter sits in a closed branch.
            branch = self.contents_entry(CONTENTS_BRANCH)
        except D.StepFailed:
            self.shot("06-contents-empty")
            raise
        self.shot("06-contents")
        # The mark left of a title opens its branch: it follows 20 points of indentation a
        # level (the book's name is level 0, the branch level 2) and is 24 points wide.
        x, y, w, h = D.extents(branch)
        D.xdotool("mousemove", "--sync", str(int(x + 20 * CONTENTS_BRANCH_LEVEL + 10 + 18)),
                  str(int(y + h / 2)))
        D.xdotool("click", "1")
        entry = self.contents_entry(CONTENTS_ENTRY)
        shot = self.shot("06-branch-open")
        ex, ey, ew, eh = D.extents(entry)
        if D.pixels_differing(shot, (int(ex), int(ey), int(ew), int(eh))) < 0.01:
            raise D.StepFailed(f"the row of '{CONTENTS_ENTRY}' at {D.extents(entry)} looks empty")
        D.xdotool("mousemove", "--sync", str(int(ex + ew / 2)), str(int(ey + eh / 2)))
        D.xdotool("click", "1")
        # The page shown is our copy of the chapter under a name of its own: the chapter is
        # told by its text, the entry's heading and its first section.
        try:
            shown = D.wait_for("the chapter of the entry", lambda: (lambda s: s if s and CONTENTS_ENTRY in s["text"]
                and "3.1 Requirements" in s["text"] else None)(self.shown()), 15)
        except D.StepFailed:
            raise D.StepFailed(f"after '{CONTENTS_ENTRY}' the page reads "
                               f"{(self.shown() or {}).get('text', '')[:120]!r}") from None
        if shown["text"] == before["text"]:
            raise D.StepFailed("the page shows what it showed before the entry was chosen")
        if any(D.showing(t) for t in D.find_all(self.app(), name="Table of contents")):
            raise D.StepFailed("the contents stay open over the chapter")
        time.sleep(1.0)
        if self.drawn_share("06-chapter") < 0.02:
            raise D.StepFailed("the chapter of the entry looks blank")
        # Opened again, the contents take the keyboard: the arrows walk the entries and Return
        # goes to the one reached, closing the contents.
        before = self.settled_page()
        self.open_contents()
        for key in ("Down", "Down", "Down", "Down", "Up", "Down", "Return"):
            D.key(key)
            time.sleep(0.3)
        try:
            D.wait_for("the entry reached by the arrows, gone to by Return", lambda: (
                lambda s: s and s["text"] != before["text"])(self.shown()), 15)
        except D.StepFailed:
            self.shot("06-keys-FAILED")
            raise D.StepFailed("after the arrows and Return in the contents the page still reads "
                               f"{(self.shown() or {}).get('text', '')[:120]!r}") from None
        D.wait_for("the contents closed after Return", lambda: not any(
            D.showing(t) for t in D.find_all(self.app(), name="Table of contents")), 10)
        self.shot("06-contents-keys")
        # Back to the chapter of the entry, for the steps after this one.
        self.open_contents()
        D.click_centre(self.contents_entry(CONTENTS_ENTRY))
        D.wait_for("the chapter of the entry again", lambda: (
            lambda s: s and CONTENTS_ENTRY in s["text"])(self.shown()), 15)

    def step_12(self):
        self.open_contents()
        keep = D.find(self.app(), "the contents' Keep Open button", timeout=10,
                      role="push button", name="Keep the contents open beside the notes")
        D.press(keep)
        panel = D.find(self.app(), "the contents kept open", timeout=10, name="Summary")
        window = D.extents(self.main_window())
        # The panel slides up into its place: its extents settle.
        seen = []

        def settled():
            seen.append(tuple(D.extents(panel)))
            return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][2] > 0
        D.wait_for("the contents panel in its place", settled, 10, interval=0.3)
        x, y, w, h = seen[-1]
        shot = self.shot("12-contents-kept-open")
        if w > window[2] / 2 or h < window[3] / 2:
            raise D.StepFailed(f"the contents panel stands at {seen[-1]} in a window of {window}")
        D.find(panel, "the contents tabs in the panel", timeout=10,
               name="Contents, pages or bookmarks")
        if D.pixels_differing(shot, (int(x), int(y), int(w), int(h))) < 0.01:
            raise D.StepFailed(f"the contents panel at {seen[-1]} looks blank")
        # The list fills the column, not the popover it came from: the book's long contents
        # give it a scroll bar down its right edge, drawn in the middle of the column's height.
        edge = (int(x + w - 14), int(y + h / 4), 12, int(h / 2))
        if D.pixels_differing(shot, edge) < 0.05:
            raise D.StepFailed(f"the contents list draws nothing along the right edge {edge} of "
                               f"its column at {seen[-1]}: it keeps the popover's size")
        # The page beside it is hardly covered, and what is left of it still draws its text.
        px, py, pw, ph = self.page_box()
        if x + w / 2 > px + pw / 2:
            left, right = px, min(px + pw, x)
        else:
            left, right = max(px, x + w), px + pw
        if right - left < pw * 0.6:
            raise D.StepFailed(f"the contents panel at {seen[-1]} covers the page at "
                               f"{(px, py, pw, ph)}")
        if D.pixels_differing(shot, (int(left), int(py), int(right - left), int(ph))) < 0.02:
            raise D.StepFailed(f"the page beside the contents at {(left, py, right - left, ph)} "
                               "looks blank")
        D.press(D.find(panel, "the panel's Close button", role="push button", name="Close"))
        D.absent(self.app(), "the contents panel", name="Summary")

    def serve(self, name, html):
        """A page of our own on loopback for the in-app browser: one server for the journey."""
        folder = os.path.join(self.out, "site")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(html)
        if not getattr(self, "site", None):
            handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.site = f"http://127.0.0.1:{server.server_address[1]}"
        return f"{self.site}/{name}"

    def serve_page(self):
        return self.serve("page.html", "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                          "<title>Sample</title></head><body style='font-size:28px'>"
                          f"<p>{BROWSER_TEXT}</p></body></html>")

    def link_at(self, rect):
        """The address of the chapter's link shown in a box of the page."""
        return page_bridge.evaluate(self.port, self.reader_page(), """(function (x, y) {
  var e = document.elementFromPoint(x, y);
  var a = e && e.closest('a');
  return a ? a.href : null;
})(%f, %f)""" % (rect[0] + rect[2] / 2, rect[1] + rect[3] / 2))

    def chapter_link_rect(self):
        """The box and words of a link to another chapter of the book shown on the page."""
        return page_bridge.evaluate(self.port, self.reader_page(), r"""(function () {
  var links = document.querySelectorAll('a[href]');
  for (var i = 0; i < links.length; i++) {
    var h = links[i].getAttribute('href');
    if (/^[a-z]+:/i.test(h) || h.charAt(0) === '#' || h.indexOf('.xhtml') < 0
        || h.indexOf('installation.xhtml') === 0) continue;
    var b = links[i].getBoundingClientRect();
    if (b.width > 4 && b.left >= 0 && b.right <= innerWidth && b.top >= 0 && b.bottom <= innerHeight)
      return JSON.stringify([b.left, b.top, b.width, b.height, links[i].textContent.trim(), h]);
  }
  return null;
})()""")

    def open_browser(self):
        """Opens the in-app browser from a link of the chapter to the web; its address field."""
        link = None
        for _ in range(40):
            link = page_bridge.web_link_rect(self.port, self.reader_page())
            if link:
                break
            D.key("Right")
            time.sleep(0.5)
        if not link:
            raise D.StepFailed("no link to the web shows in the chapter")
        link_address = self.link_at(link)
        x, y, w, h = self.on_screen(link)
        D.xdotool("mousemove", "--sync", str(int(x + w / 2)), str(int(y + h / 2)))
        D.xdotool("click", "1")
        try:
            field = D.find(self.app(), "the browser's address field", 15, role="text",
                           name="Address")
        except D.StepFailed:
            self.shot("no-browser")
            raise
        opened = D.wait_for("the link's address in the browser", lambda: (
            lambda t: t if t.startswith("http") else None)(D.text_of(field)), 10)
        if opened.rstrip("/") != link_address.rstrip("/"):
            raise D.StepFailed(f"the browser opened {opened!r} for the link to {link_address!r}")
        return field

    def browse(self, field, address):
        """The browser goes to an address typed into its field; the page's debugging target."""
        D.set_text(field, address)
        D.click_centre(field)
        D.key("Return")
        return D.wait_for("the page in the browser", lambda: next(
            (t for t in page_bridge.targets(self.port) if t.get("url", "").startswith(address)),
            None), 20)

    def follow_chapter_link(self, shot):
        """From the book's first page, which lists its chapters, a link to another chapter is
        followed: the slider (where the page shown lies) leaves the start. The window's picture
        before the link."""
        # Let go by the start, a drag can land a few screens on where one pixel of the slider is
        # several screens (a long count, a recount after a panel closed): it goes past the start,
        # and again while the slider is not there.
        for _ in range(3):
            self.drag_slider_to(-0.05)
            try:
                D.wait_for("the slider at the start", lambda: self.slider_value()[0] == 1, 10)
                break
            except D.StepFailed:
                pass
        else:
            raise D.StepFailed(f"the slider dragged to its start reads {self.slider_value()}")
        time.sleep(1.5)
        inner = None
        for _ in range(40):
            inner = self.chapter_link_rect()
            if inner:
                break
            D.key("Right")
            time.sleep(0.5)
        if not inner:
            raise D.StepFailed("no link to another chapter shows in the book")
        start, _ = self.slider_value()
        before = self.shot(shot)
        x, y, w, h = self.on_screen(inner[:4])
        D.xdotool("mousemove", "--sync", str(int(x + w / 2)), str(int(y + h / 2)))
        D.xdotool("click", "1")
        try:
            D.wait_for(f"the chapter of the link to {inner[5]!r}", lambda: abs(
                self.slider_value()[0] - start) > 2, 15)
        except D.StepFailed:
            self.shot(shot + "-FAILED")
            raise
        return before

    def choose_by_keys(self, menu, name):
        """Alt gives the keyboard to the menu bar, Right moves to the menu, Down opens it and
        walks to the item, Return chooses it."""
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        D.key("alt")
        try:
            D.wait_for("the menu bar holding the keyboard", lambda: D.focused(bar), 5)
        except D.StepFailed:
            raise D.StepFailed("after Alt the keyboard is held by " + repr([
                f"{D.role_name(a)} {D.name_of(a)!r}" for a in D.walk(self.app()) if D.focused(a)]))
        for _ in range(10):
            if D.focused(D.find(bar, f"the {menu} menu", name=menu)):
                break
            D.key("Right")
            time.sleep(0.3)
        D.key("Down")
        D.find(self.app(), f"{menu} ▸ {name}", timeout=5, role="menu item", name=name)

        def chosen():
            return [a for a in D.find_all(self.app(), role="menu item", name=name)
                    if D.showing(a) and (a.getState().contains(D.pyatspi.STATE_SELECTED)
                                         or D.focused(a))]
        for _ in range(12):
            if chosen():
                break
            D.key("Down")
            time.sleep(0.3)
        else:
            self.shot(f"07-keys-{name}")
            raise D.StepFailed(f"{menu} ▸ {name} is not reached by the arrows (disabled?)")
        D.key("Return")
        D.wait_for(f"{menu} closed", lambda: not any(
            D.showing(a) for a in D.find_all(self.app(), role="menu item", name=name)), 5)

    def step_7(self):
        address = self.serve_page()
        # A link to another chapter moves within the book.
        before = self.follow_chapter_link("07-before-chapter-link")
        time.sleep(1.0)
        after = self.shot("07-chapter-link")
        if D.pixels_differing(after, self.page_box()) < 0.02:
            raise D.StepFailed("the chapter of the link looks blank")
        if any(D.find_all(self.app(), role="text", name="Address")):
            raise D.StepFailed("a link to a chapter opened the browser")
        if open(before, "rb").read() == open(after, "rb").read():
            raise D.StepFailed("the window looks the same after the link to a chapter")
        # A link of the chapter to the web opens the in-app browser.
        field = self.open_browser()
        linked = self.shot("07-browser-from-link")
        target = self.browse(field, address)
        rect = D.wait_for("the page's text shown", lambda: page_bridge.text_rect(
            self.port, target, BROWSER_WORDS), 15)
        view = D.find(self.app(), "the browser's page", role="filler", name="Web page")
        vx, vy, _, _ = D.extents(view)
        x0, y0, w0, h0 = vx + rect[0], vy + rect[1], rect[2], rect[3]
        # The page gone to is drawn in the browser, not the picture of the first page it showed.
        words = tuple(int(v) for v in (x0, y0, w0, h0))
        D.wait_for("the new page drawn in the browser", lambda: D.pixels_changed(
            linked, self.shot("07-browser-page"), words) > w0 * h0 * 0.05, 10, interval=0.5)
        # Edit ▸ Copy, chosen with the pointer while the page has the keys, copies its selection.
        D.drag(x0 + 2, y0 + h0 / 2, x0 + w0 - 2, y0 + h0 / 2)
        time.sleep(1.5)
        D.key("Escape")  # the selection's own menu
        time.sleep(0.7)
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        D.click_centre(D.find(bar, "the Edit menu", name="Edit"))
        item = D.find(self.app(), "Edit ▸ Copy", timeout=5, role="menu item", name="Copy")
        if not item.getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed("Edit ▸ Copy is disabled with words selected in the browser")
        D.click_centre(item)
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("ctrl+v")
        D.wait_for("the words copied by Edit ▸ Copy pasted", lambda: D.text_of(field).strip()
                   == BROWSER_WORDS, 10)
        # The Edit menu opened by keys (Alt, then the arrows) serves the page too: another word
        # of the page selected (a press on the words selected would drag them), its menu
        # closed, and Copy chosen by keys.
        other = page_bridge.text_rect(self.port, target, BROWSER_KEYS_WORD)
        x1, y1, w1, h1 = vx + other[0], vy + other[1], other[2], other[3]
        D.drag(x1 + 2, y1 + h1 / 2, x1 + w1 - 2, y1 + h1 / 2)
        D.wait_for("the selection's menu", lambda: len(self.mapped_windows()) > 1, 10)
        D.key("Escape")
        D.wait_for("the selection's menu closed", lambda: len(self.mapped_windows()) == 1, 5)
        self.choose_by_keys("Edit", "Copy")
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("ctrl+v")
        try:
            D.wait_for("the word copied by Edit ▸ Copy chosen by keys", lambda:
                       D.text_of(field).strip() == BROWSER_KEYS_WORD, 10)
        except D.StepFailed:
            raise D.StepFailed(f"Edit ▸ Copy chosen by keys gave {D.text_of(field)!r}") from None
        D.set_text(field, target["url"])
        D.drag(x0 + 2, y0 + h0 / 2, x0 + w0 - 2, y0 + h0 / 2)
        # The selection's menu is a popup window, which the accessibility tree lists under no
        # window: it is seen on the screen and its entries are chosen by keys, in their order
        # (Copy, Research, Excerpt). Copy puts the selection where a paste reads it.
        time.sleep(1.5)
        self.shot("07-selection-menu")
        D.key("Down")
        D.key("Return")
        time.sleep(0.5)
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("ctrl+v")
        pasted = D.wait_for("the copied selection pasted", lambda: (lambda t: t if "sample" in t
                            else None)(D.text_of(field)), 10)
        if pasted.strip() not in BROWSER_TEXT or len(pasted.strip()) < 10:
            raise D.StepFailed(f"the selection's Copy gave {pasted!r}")
        # The context menu of the selection is the same menu: its third entry takes the
        # selection as an excerpt, to be dragged into the notes.
        D.xdotool("mousemove", "--sync", str(int(x0 + w0 / 2)), str(int(y0 + h0 / 2)))
        D.xdotool("click", "3")
        time.sleep(1.0)
        self.shot("07-context-menu")
        for _ in range(3):
            D.key("Down")
        D.key("Return")
        badge = D.wait_for("the excerpt's badge to drag into the notes", lambda: next(
            (b for b in D.find_all(self.app(), name="Drag to a pane") if D.showing(b)), None), 10)
        if D.extents(badge)[2] < 10:
            raise D.StepFailed(f"the excerpt's badge is {D.extents(badge)}")
        badge_box = tuple(int(v) for v in D.extents(badge))
        # The badge's ring is drawn in the system blue once the badge has faded in (over the
        # page drawn under it, which shows through while it fades).
        rings = []

        def ringed():
            rings.append(1 - D.pixels_differing(self.shot("07-excerpt"), badge_box,
                                                background="007AFF"))
            return rings[-1] >= 0.03
        try:
            D.wait_for("the badge's ring drawn", ringed, 5, interval=0.3)
        except D.StepFailed:
            raise D.StepFailed(f"the badge's box {badge_box} shows {rings[-1]:.1%} of its "
                               "blue") from None
        ring = rings[-1]
        D.key("Escape")
        done = [b for b in D.find_all(self.app(), role="push button", name="Done") if D.showing(b)]
        if done:
            D.click_centre(done[0])
        D.wait_for("the browser closed", lambda: not any(
            D.showing(t) for t in D.find_all(self.app(), role="text", name="Address")), 10)
        # The badge carried the page's selection: it goes with the page.
        D.wait_for("the excerpt's badge gone with the browser", lambda: not any(
            D.showing(b) for b in D.find_all(self.app(), name="Drag to a pane")), 5)
        time.sleep(0.5)
        closed = self.shot("07-browser-closed")
        left = 1 - D.pixels_differing(closed, badge_box, background="007AFF")
        if left > ring / 3:
            raise D.StepFailed(f"after Done the badge's box still shows {left:.1%} of its blue")
        # The reader takes the browser's room again, its page drawn whole across it.
        if self.drawn_share("07-browser-closed") < 0.02:
            raise D.StepFailed("after Done the page looks blank")

    def step_8(self):
        # A web page saved as a book from the browser opens in the reader, which turns from its
        # title page into the article and back (it had shown only the title page).
        paragraphs = "".join(
            f"<p>Saved paragraph {n}. " + "The loopback article runs on over several screens " * 6
            + "</p>" for n in range(1, 81))
        address = self.serve("article.html", "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                             f"<title>{SAVED_TITLE}</title></head><body><h1>{SAVED_TITLE}</h1>"
                             f"{paragraphs}</body></html>")
        # The search's panel goes first (Done beside its field): the reader's page takes its
        # room again and is counted anew. The browser opens from a chapter that links to the web.
        done = [b for b in D.find_all(self.app(), role="push button", name="Done") if D.showing(b)]
        if done:
            D.click_centre(done[0])
            time.sleep(1.0)
        self.counted()
        self.follow_chapter_link("08-before-chapter-link")
        time.sleep(1.0)
        field = self.open_browser()
        target = self.browse(field, address)
        # Page Down over the browser's page, which has the keys, scrolls the article (the window
        # took it for the book's page).
        view = D.find(self.app(), "the browser's page", role="filler", name="Web page")
        D.wait_for("the article's words in the browser", lambda: page_bridge.text_rect(
            self.port, target, SAVED_TITLE), 15)
        vx, vy, vw, vh = D.extents(view)
        D.move_pointer(vx + vw / 2, vy + vh / 2)
        D.xdotool("click", "1")
        D.key("Page_Down")
        try:
            D.wait_for("the article scrolled by Page Down", lambda: (page_bridge.evaluate(
                self.port, target, "window.scrollY") or 0) > 0, 10)
        except D.StepFailed:
            self.shot("08-browser-page-down")
            raise
        save = D.find(self.app(), "the browser's Save as EPUB button", role="push button",
                      name="Save as EPUB")
        D.click_centre(save)
        try:
            D.wait_for("the saved book's title page in the reader", lambda: (
                lambda s: s if s and SAVED_TITLE in s["text"] else None)(self.shown()), 30)
        except D.StepFailed:
            self.shot("08-saved-FAILED")
            raise
        # Its pages are counted a moment after it opened: until then each chapter is one step.
        try:
            D.wait_for("the saved book's pages counted", lambda: self.slider_value()[1] > 4, 30)
        except D.StepFailed:
            self.shot("08-not-counted")
            raise D.StepFailed(f"the saved book counts {self.slider_value()[1]} pages") from None
        self.counted()
        time.sleep(1.0)
        title = D.wait_for("the title page read", self.shown, 10)
        self.shot("08-title-page")
        start, _ = self.slider_value()
        # Beside a notebook the arrows move among its notes; Page Down and Page Up turn pages.
        # The page bridge answers nothing while a turn replaces the chapter.
        seen = [title["text"]]
        # The article's chapter is read once it shows its paragraphs, the first page on from
        # the title page holding the first of them.
        for turn in range(1, 6):
            D.key("Page_Down")
            want = "Saved paragraph 1." if turn == 1 else "Saved paragraph"
            try:
                page = D.wait_for(f"page {turn} of the saved book", lambda: (
                    lambda s: s if s and want in s["text"] and s["text"] != seen[-1] else None)(
                        self.shown()), 10)
            except D.StepFailed:
                raise D.StepFailed(f"{turn} pages on from the title page the book reads "
                                   f"{(self.shown() or {}).get('text', '')[:120]!r}") from None
            seen.append(page["text"])
        numbers = [int(m) for t in seen[1:] for m in re.findall(r"Saved paragraph (\d+)\.", t)]
        if numbers != sorted(numbers) or numbers[-1] < 10:
            raise D.StepFailed(f"five pages on, the article's paragraphs read {numbers}")
        D.wait_for("the slider five pages on", lambda: self.slider_value()[0] == start + 5, 10)
        if self.drawn_share("08-five-pages-on") < 0.02:
            raise D.StepFailed("five pages into the saved book the page looks blank")
        self.turn_by_keys("Page_Up", 5)
        D.wait_for("the slider back at the title page", lambda: self.slider_value()[0] == start, 10)
        D.wait_for("the title page again", lambda: (lambda t: SAVED_TITLE in t and "Saved paragraph"
                   not in t)((self.shown() or {}).get("text", "")), 10)
        self.shot("08-back")
        # The page buttons beside the page label turn as the keys do: on from the title page
        # into the article, a screen further, and back one.
        for name, want, words in (("Next page", start + 1, "Saved paragraph 1."),
                                  ("Next page", start + 2, "Saved paragraph"),
                                  ("Previous page", start + 1, "Saved paragraph 1.")):
            before = (self.shown() or {}).get("text", "")
            self.press_page_button(name)
            try:
                D.wait_for(f"the slider at {want} after {name}",
                           lambda: self.slider_value()[0] == want, 10)
                D.wait_for(f"the page turned by {name}", lambda: (
                    lambda t: words in t and t != before)((self.shown() or {}).get("text", "")), 10)
            except D.StepFailed:
                self.shot("08-page-button-FAILED")
                raise D.StepFailed(f"after {name} the slider reads {self.slider_value()} and the "
                                   f"page {(self.shown() or {}).get('text', '')[:120]!r}") from None
        self.shot("08-page-buttons")

    def step_9(self):
        self.quit_from_menu()
        self.start(os.path.join(self.corpus, "epub", REFERENCES_BOOK))
        self.chapter_page(timeout=30)
        def reads(words):
            return lambda: (lambda s: s if s and all(w in s["text"] for w in words) else None)(
                self.shown())
        try:
            D.wait_for("the title page decoded once", reads(REFERENCES_PAGE), 20, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the title page reads {(self.shown() or {}).get('text', '')!r}") from None
        self.shot("09-title-page")
        self.open_contents()
        for name in REFERENCES_CONTENTS:
            entry = self.contents_entry(name)
        self.shot("09-contents")
        ex, ey, ew, eh = D.extents(entry)
        D.xdotool("mousemove", "--sync", str(int(ex + ew / 2)), str(int(ey + eh / 2)))
        D.xdotool("click", "1")
        try:
            D.wait_for("the text page decoded once", reads(REFERENCES_TEXT), 15, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"after '{REFERENCES_CONTENTS[-1]}' the page reads "
                               f"{(self.shown() or {}).get('text', '')!r}") from None
        self.shot("09-text")

        # HTML's named references, which XML lacks, read as their characters too.
        self.quit_from_menu()
        self.start(os.path.join(self.corpus, "epub", NAMED_BOOK))
        self.chapter_page(timeout=30)
        self.open_contents()
        for name in NAMED_CONTENTS:
            self.contents_entry(name)
        self.shot("09-named-contents")

    def keys_left_on_no_hidden_control(self, name):
        """With a panel closed by a key, the keys sit on no control the page covers (the
        library's, under the board) and no focus ring stands on the page."""
        x, y, w, h = self.page_box()
        for acc in D.walk(self.app()):
            if not D.focused(acc) or D.role_name(acc) in ("document web", "filler", "frame"):
                continue
            try:
                ax, ay, aw, ah = D.extents(acc)
            except Exception:  # an object that has no place on the screen
                continue
            if x <= ax + aw / 2 <= x + w and y <= ay + ah / 2 <= y + h:
                raise D.StepFailed(f"the keys sit on the {D.role_name(acc)} "
                                   f"'{D.name_of(acc)}' at {(ax, ay, aw, ah)}, under the page")
        # The ring is drawn in the palette's highlight, which the page's text never uses.
        inside = (x + 4, y + 4, w - 8, h - 8)
        shot = self.shot(name)
        ring = 1 - D.pixels_differing(shot, inside, background=RING_COLOUR)
        if ring * inside[2] * inside[3] > 20:
            raise D.StepFailed(f"a focus ring stands on the page ({ring:.3%} of it)")

    def step_10(self):
        # The book of named references is open: small, so it is counted in moments.
        needle = "Quill Writers"
        self.counted()

        def height():
            try:
                box = page_bridge.text_rect(self.port, self.reader_page(), needle)
            except D.StepFailed:  # a page of the same size is being counted beside it
                return None
            return box[3] if box else None
        before = D.wait_for(f"'{needle}' shown on the title page", height, 15, interval=0.5)
        # The document bar's "…" is its rightmost More button.
        bar_bottom = D.extents(self.main_window())[1] + 120
        more = D.wait_for("the document bar's More (…) button", lambda: [
            b for b in D.find_all(self.main_window(), role="push button", name="More")
            if D.showing(b) and D.extents(b)[2] > 0 and D.extents(b)[1] < bar_bottom], 10)
        D.press(max(more, key=lambda b: D.extents(b)[0]))
        row = D.find(self.app(), "the Styles row of the … menu", timeout=10, role="menu item",
                     name="Styles")
        D.click_centre(row)
        larger = D.wait_for("the Larger text button", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Larger text")
            if D.showing(b)], 5)
        D.click_centre(larger[0])
        self.shot("10-larger")
        D.key("Escape")
        D.wait_for("the reading-style panel gone", lambda: not [
            n for n in D.find_all(self.app(), name="Reading style") if D.showing(n)], 5)
        self.keys_left_on_no_hidden_control("10-panel-closed")
        try:
            D.wait_for("the words shown larger", lambda: (lambda h: h and h > before)(height()),
                       20, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"'{needle}' is {height()} high after Larger text, {before} before") from None
        self.counted(timeout=60)
        self.shot("10-counted")


# The copy runs before a notebook is made: beside one, a drag highlights the words it crosses.
# The contents' and the browser's steps run before the search: a search leaves chapter pages of
# its own, laid out unseen, that the page bridge cannot always tell from the reader's. The saved
# page and the small book of references go last: the reader shows another book from then on.
# Two documents side by side come after them all: the second view leaves pages of its own that
# the page bridge cannot tell from the reader's. The export runs beside the new highlight, on
# the page it was made on. The notes pinned at screens come last: a new start with the side
# notes open leaves a layout the steps before do not expect.
ORDER = [1, 2, 3, 11, 4, 20, 16, 17, 13, 14, 6, 12, 7, 5, 8, 9, 10, 15, 19, 18, 21, 22, 23, 24, 25]

if __name__ == "__main__":
    sys.exit(journey.run(EpubJourney, sorted(STEPS, key=lambda s: ORDER.index(s[0]))))
