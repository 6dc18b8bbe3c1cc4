# SPDX-License-Identifier: AGPL-3.0-or-later
"""A PDF that arrives with an annotation made in another program: opened in a new notebook, the
reader asks whether to turn its annotations into notes, and Yes makes one note of the notebook
that holds the annotation's words as its comment, shown among the notebook's hidden notes.
Then a PDF with links (the corpus's links.pdf): with Reading ▸ Note Links in the Margin on, the
side notes show one card for each link of the page, numbered; the numbers show again once the
column was hidden and shown; a tap on a page link's card turns to that page, one on a web
link's card opens its address in the browser beside the pages, which the page's note numbers
leave while it shows and come back to once it closes; its Full screen button spreads it over
the whole window and back beside the pages. Always Float ticked in the preferences while it shows floats the
browser over the annotated page at once, its bar legible in the light, night and sepia colours,
and closes as the annotation's note editor opens. Then a PDF whose line of large letters
is set upright, sideways and upside down on its pages, each page turned upright on screen: a
press on the top of a tall letter starts a selection on every one.

Both PDFs are written here: the annotated one has one page of text and a square annotation
drawn by its own appearance, with words of its own.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "prompt", "a PDF with an annotation opened in a new notebook: the reader asks whether "
                  "to turn its annotations into notes"),
    (2, "import", "Yes makes one note of the annotation, its words the note's comment, and "
                  "the notebook shows it among its hidden notes"),
    (3, "unhide", "each hidden note shows a tick box, which a screen reader finds as a check box; a "
                  "click on the box ticks the note, which the screen reader hears as checked, and "
                  "Unhide brings it back into the notebook"),
    (4, "link-cards", "a PDF with links imported into the notebook, side notes open and Reading ▸ "
                      "Note Links in the Margin on: one numbered card for each link of the page, "
                      "from the top in the page's order: the web link's address, the address "
                      "written out, the jump's page and the footnote mark's page"),
    (5, "link-numbers", "View ▸ Document and Notebook and back to View ▸ Document: the link "
                        "cards' numbers show again, in the column and on the page"),
    (6, "link-taps", "a click on the 'Page 3' card turns to page 3; one on the web link's card "
                     "opens its address in the browser beside the pages"),
    (7, "browser-badges", "while the browser shows, the page carries no note numbers; its Done "
                          "button closes it and the numbers are back on the page"),
    (8, "browser-full-screen", "the web link's card opens the browser docked beside the pages; "
                               "its Full screen button spreads it over the whole window, a "
                               "second press docks it again with the pages beside it, and Done "
                               "gives the pages the window back"),
    (9, "floating-browser", "Study ▸ Look Up ▸ Look Up on the Web opens the browser docked; "
                            "Preferences ▸ Research ▸ Always Float ticked floats it over the "
                            "annotation's page at once with the same search, its Done and full-screen picture legible on its "
                            "bar in the light, night and sepia colours; the Note button of the "
                            "annotation's note menu opens its editor and the browser closes"),
    (10, "turned-letters", "on pages whose line is set upright, sideways and upside down, each "
                          "turned upright on screen by the page's rotation, a press on the top "
                          "of a tall letter and a drag along the line select its words"),
]

NOTEBOOK_TITLE = "Annotated"
# The link cards of the links document's page 1, from the top, as their buttons are read out.
LINK_CARDS = ["https://example.org/guide", "http://www.example.com/notes", "Page 3", "Page 2"]
FILE_NAME = "annotated-memo.pdf"
ANNOTATION_WORDS = "Check the harvest dates"


def annotated_pdf(path):
    """One letter-sized page with a line of text and a red square annotation over it."""
    text = b"BT /F1 16 Tf 72 700 Td (Amber orchards ripen slowly in the autumn sun.) Tj ET"
    look = b"1 0 0 RG 2 w 1 1 398 48 re S"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Annot /Subtype /Square /Rect [60 680 460 730] /C [1 0 0] /F 4 "
        b"/Contents (" + ANNOTATION_WORDS.encode() + b") /AP << /N 7 0 R >> >>",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 400 50] /Length %d >>\nstream\n%s\n"
        b"endstream" % (len(look), look),
    ]
    write_pdf(path, objects)


TURNED_NAME = "turned-letters.pdf"
TURNED_PAGE = 600  # points, square
# Upright, the line "Hold" in 40-point Helvetica from (100, 300): the top of the "d" and the
# middle of the "H", in page points (y upward).
D_TOP = (179, 326)
H_MIDDLE = (103, 312)


def turned_pdf(path):
    """Four square pages holding the line "Hold", set in page space upright, a quarter turn,
    upside down and three quarters round the page's centre; each page's /Rotate turns it
    upright on screen, so the four look alike."""
    c, s = (1, 0, -1, 0), (0, 1, 0, -1)
    pages = []
    for turns in range(4):
        u, v = 100 - 300, 0
        for _ in range(turns):
            u, v = -v, u
        content = b"BT /F1 40 Tf %d %d %d %d %d %d Tm (Hold) Tj ET" % (
            c[turns], s[turns], -s[turns], c[turns], u + 300, v + 300)
        pages.append((turns * 90, content))
    count = len(pages)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
                   b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(count)), count),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, (rotate, content) in enumerate(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (
                           TURNED_PAGE, TURNED_PAGE, rotate, 5 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    write_pdf(path, objects)


def write_pdf(path, objects):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


class Annotations(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(self.out, FILE_NAME)
        self.turned = os.path.join(self.out, TURNED_NAME)
        self.topicid = None

    def prepare(self):
        super().prepare()
        annotated_pdf(self.pdf)
        turned_pdf(self.turned)

    def annotation_notes(self):
        return self.query_store(
            "select noteid from BookNote where topicid = ? "
            "and highlight_style in ('quills-annotation0', 'quills-annotation1c')",
            (self.topicid,))

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.pdf)
        D.wait_for(f"{FILE_NAME} in the library",
                   lambda: [d for d in D.Scripting().documents()
                            if d.get("pathFile") == FILE_NAME], 30)
        self.take_notes_in_new_notebook(NOTEBOOK_TITLE)
        nb = D.wait_for(f"the notebook '{NOTEBOOK_TITLE}' over the bus",
                        lambda: next((n for n in D.Scripting().notebooks()
                                      if n.get("topicTitle") == NOTEBOOK_TITLE), None), 10)
        self.topicid = nb["topicid"]
        # The page finds its annotation as it reads its links, a moment after it shows.
        self.prompt = D.wait_for("the question about the document's annotations", lambda: next(
            (n for n in D.find_all(self.app(), role="push button", name="Yes")
             if D.showing(n)), None), 20)
        self.shot("01-prompt")
        if self.annotation_notes():
            raise D.StepFailed(f"notes of the annotation before the question was answered: "
                               f"{self.annotation_notes()}")

    def step_2(self):
        D.press(self.prompt)
        notes = D.wait_for("a note of the annotation in the store", self.annotation_notes, 20)
        self.shot("02-imported")
        if len(notes) != 1:
            raise D.StepFailed(f"one annotation made {len(notes)} notes: {notes}")
        noteid = notes[0][0]
        words = D.wait_for("the note's comment", lambda: " ".join(
            str(c.get("text", "")) for c in (D.Scripting().comments(noteid) or [])
            if isinstance(c, dict)), 10)
        if ANNOTATION_WORDS not in words:
            raise D.StepFailed(f"the annotation's note has the comments {words!r}, not "
                               f"{ANNOTATION_WORDS!r}")
        # The notes of annotations come hidden, and the notebook shows its hidden notes.
        D.find(self.app(), "the notebook's hidden notes", role="push button", name="Unhide")
        self.shot("02-hidden-notes")
        self.noteid = noteid

    def step_3(self):
        checked = D.pyatspi.STATE_CHECKED
        lists = [n for n in D.find_all(self.app(), name="Hidden notes")
                 if D.role_name(n) != "dialog"]
        row = D.wait_for("the hidden note's row", lambda: next(
            (r for lst in lists for r in D.find_all(lst, role="list item")), None), 10)
        if row.getState().contains(checked):
            raise D.StepFailed("the hidden note is ticked before any click")
        # The row's tick box is a check box of its own, so a screen reader says it can be ticked.
        box = D.wait_for("the row's tick box", lambda: next(
            iter(D.find_all(row, role="check box")), None), 5)
        if box.getState().contains(checked):
            raise D.StepFailed("the tick box is checked before any click")
        unhide = D.find(self.app(), "the Unhide button", role="push button", name="Unhide")
        if unhide.getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed("Unhide is enabled with nothing ticked")
        # The box stands at the row's left end, level with its first line.
        x, y, _, _ = D.extents(row)
        D.move_pointer(x + 15, y + 22)
        D.xdotool("click", "1")
        D.wait_for("the row ticked", lambda: row.getState().contains(checked) or None, 5)
        D.wait_for("the tick box checked", lambda: box.getState().contains(checked) or None, 5)
        D.wait_for("Unhide enabled", lambda: unhide.getState().contains(D.pyatspi.STATE_ENABLED)
                   or None, 5)
        self.shot("03-ticked")
        D.press(unhide)
        D.wait_for("the note shown in the notebook again", lambda: self.query_store(
            "select 1 from BookNote where noteid = ? and zindex >= 0", (self.noteid,)), 10)

    # -- the links document --------------------------------------------------------------------

    def link_cards(self):
        """The link cards shown in the side notes, from the top: (name, box)."""
        cards = [b for b in D.find_all(self.app(), role="push button")
                 if D.name_of(b) in LINK_CARDS and D.extents(b)[2] > 100]
        return sorted(((D.name_of(b), D.extents(b)) for b in cards), key=lambda c: c[1][1])

    def shown_numbers(self):
        """The numbers shown on the link cards and beside the page: (in the column, on the
        page)."""
        def shown(pattern):
            names = [re.fullmatch(pattern, D.name_of(n)) for n in D.find_all(self.app(),
                                                                            role="label")
                     if D.extents(n)[2] > 0]
            return sorted(m.group(1) for m in names if m)
        return shown(r"Side note number (\d+)"), shown(r"Note number (\d+) on the page")

    def expect_numbers(self, when):
        wanted = [str(i) for i in range(1, len(LINK_CARDS) + 1)]
        try:
            D.wait_for(f"the cards' numbers {when}", lambda: self.shown_numbers() == (
                wanted, wanted) or None, 10)
        except D.StepFailed:
            column, page = self.shown_numbers()
            raise D.StepFailed(f"{when} the column shows the numbers {column} and the page "
                               f"{page}, not {wanted} in each")

    def step_4(self):
        # The hidden notes closed, the document imported joins the notebook shown.
        D.press_found(self.app(), "the hidden notes' Close button", role="push button",
                      name="Close")
        self.import_through_panel(os.path.join(self.corpus, "pdf", "links.pdf"))
        D.wait_for("links.pdf in the library", lambda: [
            d for d in D.Scripting().documents() if d.get("pathFile") == "links.pdf"], 30)
        D.find(self.app(), "the links document's tab", timeout=15, name="links")
        self.menu_item("View", "Document")
        if not self.link_cards():
            D.press_found(self.app(), "the Side notes button", role="push button",
                          name="Side notes")
        time.sleep(1.0)
        if self.link_cards():
            raise D.StepFailed(f"link cards show before the links are asked for: "
                               f"{self.link_cards()}")
        self.menu_item("Reading", "Note Links in the Margin")
        cards = D.wait_for("four link cards", lambda: len(self.link_cards()) == 4
                           and self.link_cards(), 15)
        self.shot("04-link-cards")
        if [name for name, _ in cards] != LINK_CARDS:
            raise D.StepFailed(f"the link cards read {[n for n, _ in cards]}, not {LINK_CARDS}")
        for (name, (_, y, _, h)), (below, (_, y2, _, _)) in zip(cards, cards[1:]):
            if y + h > y2:
                raise D.StepFailed(f"the card '{name}' reaches over the card '{below}' below it")
        self.expect_numbers("once the cards show")

    def step_5(self):
        self.menu_item("View", "Document and Notebook")
        D.wait_for("the link cards gone with the column", lambda: not self.link_cards(), 10)
        self.menu_item("View", "Document")
        D.wait_for("the link cards back", lambda: len(self.link_cards()) == 4, 15)
        self.expect_numbers("after the column was hidden and shown")
        self.shot("05-link-numbers")

    def page_shown(self, number):
        """Whether page `number` fills the middle of the document view."""
        pages = [p for p in D.find_all(self.app(), role="image", name=f"Page {number}")]
        if not pages:
            return False
        x, _, w, _ = D.extents(pages[0])
        cards = self.link_cards()
        left = cards[0][1][0] if cards else 1280
        return x <= left / 2 <= x + w

    def step_6(self):
        if self.page_shown(3):
            raise D.StepFailed("page 3 shows before its card was clicked")
        page_card = dict(self.link_cards())["Page 3"]
        D.move_pointer(page_card[0] + page_card[2] / 2, page_card[1] + page_card[3] / 2)
        D.xdotool("click", "1")
        D.wait_for("page 3 shown", lambda: self.page_shown(3) or None, 10)
        self.shot("06-page-3")
        # Back on page 1 (Home over the pages) the web link's card opens its address.
        cx, cy, cw, ch = page_card
        D.move_pointer(cx / 2, cy + 300)
        D.xdotool("click", "1")
        D.key("Home")
        web = D.wait_for("the web link's card on page 1",
                         lambda: dict(self.link_cards()).get(LINK_CARDS[0]), 10)
        D.move_pointer(web[0] + web[2] / 2, web[1] + web[3] / 2)
        D.xdotool("click", "1")
        D.wait_for("the browser showing the web link's address", lambda: next(
            (t for t in D.find_all(self.app(), role="text")
             if "example.org/guide" in D.text_of(t)), None), 15)
        self.shot("06-browser")

    def step_7(self):
        try:
            D.wait_for("the page's note numbers gone while the browser shows",
                       lambda: not self.shown_numbers()[1] or None, 10)
        except D.StepFailed:
            self.shot("07-numbers-under-browser")
            raise D.StepFailed(f"with the browser shown the page carries the note numbers "
                               f"{self.shown_numbers()[1]}") from None
        D.click_centre(D.find(self.app(), "the browser's Done button", role="push button",
                              name="Done"))
        self.expect_numbers("once the browser closed")
        self.shot("07-browser-closed")

    def browser_box(self):
        browser = D.find(self.app(), "the browser", name="Web browser")
        return D.wait_for("the browser laid out", lambda: D.showing(browser) and D.extents(browser))

    def expect_docked(self, window, when):
        wx, _, ww, _ = window
        box = D.wait_for(f"the browser docked at the right {when}",
                         lambda: (lambda b: b if b[0] == wx + ww - 360 and b[2] == 360 else None)(
                             self.browser_box()), 10)
        # The column lays its cards out again for its new width a moment after the browser.
        try:
            cards = D.wait_for(f"the link cards beside the browser {when}", lambda: (
                lambda c: c if len(c) == len(LINK_CARDS) else None)(self.link_cards()), 10)
        except D.StepFailed:
            cards = self.link_cards()
        if not cards or any(x + w > box[0] for _, (x, _, w, _) in cards):
            raise D.StepFailed(f"docked {when}, the browser {box} covers the side notes {cards}")

    def step_8(self):
        window = D.extents(self.main_window())
        web = D.wait_for("the web link's card", lambda: dict(self.link_cards()).get(LINK_CARDS[0]), 10)
        D.move_pointer(web[0] + web[2] / 2, web[1] + web[3] / 2)
        D.xdotool("click", "1")
        self.expect_docked(window, "as it opens")
        full = D.find(self.app(), "the browser's Full screen button", role="push button",
                      name="Full screen")
        D.click_centre(full)
        wx, wy, ww, wh = window
        try:
            box = D.wait_for("the browser over the whole window", lambda: (
                lambda b: b if b[0] == wx and b[2] == ww else None)(self.browser_box()), 10)
        except D.StepFailed:
            self.shot("08-full-screen-short")
            raise D.StepFailed(f"full screen, the browser covers {self.browser_box()} of the "
                               f"window {window}") from None
        self.shot("08-full-screen")
        if box[1] + box[3] < wy + wh - 2:
            raise D.StepFailed(f"full screen, the browser {box} stops above the window's foot {window}")
        D.click_centre(full)
        self.expect_docked(window, "after a second press")
        self.shot("08-docked-again")
        D.click_centre(D.find(self.app(), "the browser's Done button", role="push button",
                              name="Done"))
        D.wait_for("the browser gone", lambda: not any(
            D.showing(b) for b in D.find_all(self.app(), name="Web browser")) or None, 10)
        self.expect_numbers("once the browser closed from docked")
        cards = self.link_cards()
        if cards and max(x + w for _, (x, _, w, _) in cards) < wx + ww - 360:
            raise D.StepFailed(f"closed, the side notes {cards} keep out of the browser's place")
        self.shot("08-closed")

    def legible(self, button, shot, least):
        """The strongest contrast between the bar under `button` (its most common colour) and
        any colour drawn in it, on the screenshot `shot`; the step fails below `least`."""
        under, best = D.strongest_contrast(shot, tuple(int(v) for v in D.extents(button)))
        if best < least:
            raise D.StepFailed(f"'{D.name_of(button)}' is drawn at a contrast of {best:.2f} "
                               f"with its bar #{under} ({shot})")

    def step_9(self):
        D.click_centre(D.find(self.app(), "the annotated document's tab",
                              name=FILE_NAME.rsplit(".", 1)[0]))
        time.sleep(1.5)
        window = D.extents(self.main_window())
        wx, wy, ww, _ = window
        self.menu_item("Study", "Look Up on the Web")
        D.wait_for("the browser docked at the right", lambda: (
            lambda b: b if b[0] == wx + ww - 360 and b[1] < wy + 60 else None)(
                self.browser_box()), 10)
        address = D.wait_for("the research's address", lambda: (lambda t: t if t.startswith(
            "http") else None)(D.text_of(D.find(self.app(), "the browser's address field",
                                               role="text", name="Address"))), 10)
        # Always Float, ticked in the preferences while the browser shows, moves it at once,
        # showing the same research.
        self.menu_item("File", "Preferences…")
        D.click_centre(D.find(self.app(), "the preferences' Research tab", role="page tab",
                              name="Research"))
        box = D.find(self.app(), "Always Float", role="check box", name="Always Float")
        if box.getState().contains(D.pyatspi.STATE_CHECKED):
            raise D.StepFailed("Always Float is ticked in a new home")
        D.click_centre(box)
        D.wait_for("Always Float ticked",
                   lambda: box.getState().contains(D.pyatspi.STATE_CHECKED) or None, 5)
        D.click_centre(D.find(self.app(), "the preferences' Close button", role="push button",
                              name="Close"))
        D.absent(self.app(), "the preferences", role="check box", name="Always Float")
        try:
            D.wait_for("the browser floating at the right", lambda: (
                lambda b: b if b[0] == wx + ww - 360 and b[1] >= wy + 60 else None)(
                    self.browser_box()), 10)
        except D.StepFailed:
            self.shot("09-not-floating")
            raise D.StepFailed(f"with Always Float ticked the browser lies at "
                               f"{self.browser_box()} in the window {window}") from None
        moved = D.text_of(D.find(self.app(), "the browser's address field", role="text",
                                 name="Address"))
        if moved != address:
            raise D.StepFailed(f"floated, the browser shows {moved!r}, not {address!r}")
        page = self.page_frame(1)
        done = D.find(self.app(), "the browser's Done button", role="push button", name="Done")
        full = D.find(self.app(), "the browser's Full screen button", role="push button",
                      name="Full screen")
        for colours, name in (("Night Colours", "night"), ("Sepia Colours", "sepia"),
                              ("Light Colours", "light")):
            self.menu_item("View", colours)
            time.sleep(1.0)
            shot = self.shot(f"09-floating-{name}")
            self.legible(done, shot, 4.5)
            self.legible(full, shot, 3.0)
        # The annotation's note menu, from a click inside its square on the page (page points,
        # y upward), beside the floating browser.
        x, y, w, _ = page
        scale = w / 612
        D.move_pointer(x + 160 * scale, y + (792 - 705) * scale)
        D.xdotool("click", "1")
        menu = D.find(self.app(), "the annotation's note menu", timeout=10, role="filler",
                      name="Note menu")
        D.press(D.find(menu, "the note menu's Note button", role="push button", name="Note"))
        D.find(self.app(), "the note's editor", timeout=10, role="filler", name="Move the editor")
        try:
            D.wait_for("the floating browser closed as the editor opened", lambda: not any(
                D.showing(b) for b in D.find_all(self.app(), name="Web browser")) or None, 10)
        except D.StepFailed:
            self.shot("09-browser-over-editor")
            raise
        self.shot("09-editor")
        editor = D.find(self.app(), "the note editor", role="filler", name="Note editor")
        D.press(D.find(editor, "the editor's Close button", role="push button", name="Close"))
        D.absent(self.app(), "the note's editor", timeout=10, role="filler",
                 name="Move the editor")

    def page_frame(self, number):
        """The drawn page inside the page view: its screen box."""
        page = D.find(self.app(), f"page {number} of the document", role="image",
                      name=f"Page {number}")
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        return D.extents(inner)

    def selection_menu(self):
        return next((b for b in D.find_all(self.app(), role="push button", name="Copy")
                     if D.showing(b)), None)

    def step_10(self):
        self.import_through_panel(self.turned)
        D.find(self.app(), "the turned document's tab", timeout=30, name="turned-letters")
        time.sleep(1.5)
        for number, turn in enumerate(("upright", "a quarter turn", "upside down",
                                       "three quarters round"), 1):
            if number > 1:
                D.key("Next")
                time.sleep(1.5)
            x, y, w, _ = self.page_frame(number)
            scale = w / TURNED_PAGE
            on_screen = [(x + px * scale, y + (TURNED_PAGE - py) * scale)
                         for px, py in (D_TOP, H_MIDDLE)]
            if self.selection_menu():
                raise D.StepFailed(f"a selection shows on page {number} before any press")
            (x0, y0), (x1, _) = on_screen
            D.drag(x0, y0, x1, y0, steps=12)
            try:
                D.wait_for(f"the selection begun on the top of the 'd' of page {number}",
                           self.selection_menu, 5)
            except D.StepFailed:
                self.shot(f"09-page-{number}-unselected")
                raise D.StepFailed(f"a press on the top of a tall letter set {turn} (page "
                                   f"{number}) starts no selection") from None
            self.shot(f"09-page-{number}")
            # A click on the page's empty lower part lets the selection go.
            D.move_pointer(x + w / 2, y + (TURNED_PAGE - 60) * scale)
            D.xdotool("click", "1")
            D.wait_for("the selection let go", lambda: not self.selection_menu(), 5)


if __name__ == "__main__":
    sys.exit(run(Annotations, STEPS))
