# SPDX-License-Identifier: AGPL-3.0-or-later
"""The document reader as a person reaches it through the window: a pen stroke drawn on a PDF
page shows there, is kept with the page and shows again after the program has started anew;
with the emphasis tool on, words dragged over inside an excerpt become its emphasis; a note
menu open over the pages goes with them when the notebook alone fills the board; a lasso
drawn round part of a page becomes a picture excerpt cut to the lasso's shape; the document's
margins trimmed on the crop screen stay trimmed.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import json
import math
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "notebook", "import a PDF and open it in a new notebook"),
    (2, "pen-stroke", "a pen stroke drawn on page 1 shows there and is kept with the page; "
        "Ctrl+Z takes it back and Ctrl+Shift+Z brings it back once, drawn as before"),
    (3, "emphasis", "with Tools ▸ Emphasis Highlight on, words dragged over inside an excerpt "
                    "become its emphasis"),
    (5, "view-change", "View ▸ Notebook closes the note menu left open over the pages"),
    (4, "restart", "the stroke and the emphasis still show on page 1 after Quit and a new start"),
    (7, "text-box", "Tools ▸ Text Box and a click on the page open a box there; the words typed "
                    "into it stay on the page once a click away ends the box, also after a new "
                    "start"),
    (8, "text-box-switch", "Tools ▸ Select chosen while words are typed into a text box ends "
                           "the box and its editor, and the words stay on the page"),
    (20, "text-box-at-once", "the words typed at once after the click that makes a text box, "
                             "with no wait and no click into it, all go into the box, and "
                             "Escape ends the box with them on the page"),
    (21, "text-box-quit", "words being typed into a text box when File ▸ Quit is chosen are in "
                          "the store after Quit and on the page after a new start"),
    (18, "text-box-edge", "Tools ▸ Text Box clicked near the page's right edge opens the box on "
                          "the page, and the words typed into it show on the page whole, as wide "
                          "as they were typed"),
    (19, "text-box-dropped", "words dragged from another program onto bare page space become a "
                             "text box there, drawn as tall as the words typed into a box"),
    (22, "relayout-overlays", "on page 4 of a longer document, a text box's words and a "
                              "rectangle excerpt still show once Reading ▸ Search in Documents "
                              "has docked the search beside the pages, laid out narrower, and "
                              "again once it has gone"),
    (23, "search-escape", "Escape typed in the search docked beside the pages by Reading ▸ "
                          "Search in Documents closes it as its Done does: the pages are as "
                          "wide again"),
    (9, "highlighter-drag", "a drag across page 1 with Tools ▸ Highlighter marks the page "
                            "where the pointer went, and the pages stay put under it"),
    (12, "lasso", "a circle drawn on page 1 with Tools ▸ Lasso Excerpt becomes a picture "
                  "excerpt whose picture is the circle's: the page inside it, clear outside"),
    (16, "picture-ink", "drawn on the lasso excerpt's card (Draw on the card, a drag, Done), "
                        "the stroke is kept with the picture and the outline row draws it "
                        "where the card does: at the same share across and down the picture"),
    (17, "zoom-drawing", "after drawing on a card with Zoom drawing and Done, the notebook's bars "
                         "and search field and the document's bar above the note editor show as "
                         "they did before the drawing began"),
    (13, "scratch", "Reading ▸ Recall Mode covers the excerpt on page 1; a drag across its "
                    "left part scratches the cover away there and leaves the rest covered; "
                    "Recall Mode chosen again uncovers it all"),
    (14, "rect-cut", "with Tools ▸ Cut Out a rectangle dragged round a pen stroke selects it: "
                     "its Erase button takes the stroke off the page and out of the notebook; "
                     "round another stroke its Excerpt button makes a picture excerpt of the "
                     "rectangle and leaves the stroke on the page"),
    (6, "crop", "the document bar's More ▸ Crop Margins trims the pages' margins with the crop's "
                "handles and Done, and the pages stay trimmed after a new start"),
    (10, "password", "a PDF locked with a password asks for it when imported; a wrong one is "
                     "refused and asked again, the right one shows the pages, and opened again "
                     "from the library the document asks no more"),
    (11, "margin-switch", "a comment being typed in the margin of one document of the notebook "
                          "is kept and its editor closes when the other document is chosen "
                          "from the tabs"),
    (15, "clip-annotate", "organising with the document's side too narrow for both tool bars, the "
                          "Annotate switch slides the drawing tools in over the excerpt tools "
                          "and Clip slides them away again"),
]

LOCKED = "locked-news"
LONGER = "longer-news"
MARGIN_WORDS = "Typed beside the locked pages"
PASSWORD = "s3cret words"


class ReaderJourney(study_loop.Loop):
    def prepare(self):
        study_loop.D = D
        super().prepare()

    def stroke_place(self):
        """Where the stroke goes on page 1: a height and a span of its blank lower part."""
        (px, py, pw, ph), _ = self.page_frame(1)
        return py + ph * 0.70, px + pw * 0.15, px + pw * 0.65

    def stored_ink(self):
        """The page notes of the notebook that hold comments (the page's strokes; the list is
        stored compressed)."""
        rows = self.query_store(
            "SELECT noteid FROM BookNote WHERE topicid = ? AND startpos = '0,0' "
            "AND endpos = '0,0' AND length(notes) > 0", (self.topicid,))
        return [r[0] for r in rows]

    def stored_strokes(self):
        """How many strokes the notebook's page notes keep (each one zipped point list)."""
        rows = self.query_store(
            "SELECT notes FROM BookNote WHERE topicid = ? AND startpos = '0,0' "
            "AND endpos = '0,0'", (self.topicid,))
        return sum(bytes(r[0] or b"").count(b"points_zipped") for r in rows)

    def step_1(self):
        study_loop.Loop.step_1(self)
        study_loop.Loop.open_in_new_notebook(self, excerpt=False)
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        self.shot("01-notebook")

    def step_2(self):
        y, x0, x1 = self.stroke_place()
        self.before = self.page_strip("02-before", y, x0 - 10, x1 + 10)
        self.menu_item("Tools", "Pen")
        time.sleep(1.0)
        D.drag(x0 + 20, y, x1 - 20, y, steps=20)
        time.sleep(1.5)
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        inked = self.page_strip("02-pen", y, x0 - 10, x1 + 10)
        self.drawn = self.pixels_apart(self.before, inked)
        if self.drawn < 200:
            raise D.StepFailed(f"the pen drew no stroke on the page ({self.drawn} pixels changed)")
        D.wait_for("the stroke kept with the page in the store", self.stored_ink, 15)
        # Undo and Redo by their keys: the stroke goes, then comes back as one stroke that looks
        # as it did (a stroke drawn twice darkens its edges).
        kept = self.stored_strokes()
        D.key("ctrl+z")
        D.wait_for("the stroke taken back by Undo", lambda: self.stored_strokes() == kept - 1, 10)
        time.sleep(1.0)
        left = self.pixels_apart(self.before, self.page_strip("02-undone", y, x0 - 10, x1 + 10))
        if left > self.drawn // 4:
            raise D.StepFailed(f"after Undo {left} of the stroke's {self.drawn} pixels show")
        D.key("ctrl+shift+z")
        D.wait_for("the stroke back after Redo", lambda: self.stored_strokes() >= kept, 10)
        time.sleep(1.0)
        if self.stored_strokes() != kept:
            raise D.StepFailed(f"after Redo the page keeps {self.stored_strokes()} strokes, "
                               f"{kept} before Undo")
        redone = self.page_strip("02-redone", y, x0 - 10, x1 + 10)
        apart = self.pixels_apart(inked, redone)
        if apart > max(40, self.drawn // 10):
            raise D.StepFailed(f"the redone stroke differs from the stroke drawn in {apart} "
                               f"pixels (it covers {self.drawn})")

    def step_4(self):
        self.quit_from_menu()
        if not self.stored_ink():
            raise D.StepFailed("the page's stroke is not in the store after Quit")
        self.restart_to_board()
        D.wait_for("the notebook's pane after the start",
                   lambda: D.find_all(self.app(), name="Mind map view"), 10)
        time.sleep(2.0)
        y, x0, x1 = self.stroke_place()
        shown = self.page_strip("04-after-start", y, x0 - 10, x1 + 10)
        seen = self.pixels_apart(self.before, shown)
        if seen < self.drawn // 3:
            raise D.StepFailed(f"after the start the page shows {seen} of the stroke's "
                               f"{self.drawn} pixels")

    def step_3(self):
        study_loop.Loop.step_4(self)
        self.menu_item("Tools", "Emphasis Highlight")
        time.sleep(1.0)
        # A word in the middle of the excerpt's line, dragged over from its left to its right.
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        mid = y + (y0 + y1) / 2 * scale
        left = x + (x0 + (x1 - x0) * 0.40) * scale
        right = x + (x0 + (x1 - x0) * 0.55) * scale
        D.drag(left, mid, right, mid)

        def emphasised():
            row = self.stored_note(self.noteid)
            return row if row and "**" in (row[0] or "") else None
        try:
            row = D.wait_for("the excerpt's emphasis in the store", emphasised, 15)
        except D.StepFailed:
            self.shot("03-no-emphasis")
            raise D.StepFailed("words dragged over inside the excerpt with the emphasis tool on "
                               f"left it as {self.stored_note(self.noteid)}") from None
        self.shot("03-emphasis")
        plain = row[0].replace("**", "")
        if D.normalised(plain) != D.normalised(self.note_text):
            raise D.StepFailed(f"the emphasised excerpt reads {row[0]!r}, it was "
                               f"{self.note_text!r}")
        self.menu_item("Tools", "Emphasis Highlight")

    def page_menus(self):
        return [D.name_of(m) for m in D.find_all(self.app(), role="filler")
                if D.name_of(m) in ("Selection menu", "Note menu") and D.showing(m)]

    def step_5(self):
        if "Note menu" not in self.page_menus():
            # A tap on the excerpt's last words, away from the emphasised ones (which open a
            # menu of their own), opens its note menu.
            x0, y0, x1, y1 = self.body_box
            self.tap_excerpt((x0 + (x1 - x0) * 0.75, y0, x1, y1))
        self.menu_item("View", "Notebook")
        time.sleep(1.5)
        self.shot("05-notebook-alone")
        left = self.page_menus()
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        if left:
            raise D.StepFailed(f"the {left[0].lower()} of the pages stays over the notebook "
                               "after View ▸ Notebook")

    def step_7(self):
        # Below the stroke, on the page's lower part.
        (px, py, pw, ph), _ = self.page_frame(1)
        x, y = px + pw * 0.30, py + ph * 0.80
        before = self.page_strip("07-before", y + 8, x - 10, x + pw * 0.4)
        editor = self.open_box_at(x, y, (px, py, pw, ph))
        self.shot("07-box-open")
        # The editor stands over the new box, whose corner is a little above and left of the
        # click, not over the handles around it.
        ex, ey = D.extents(editor)[:2]
        if abs(ex - (x - 10)) > 8 or abs(ey - (y - 10)) > 8:
            raise D.StepFailed(f"the box's editor opens at {ex},{ey} for a click at {x:.0f},"
                               f"{y:.0f}")
        D.click_centre(editor)
        D.type_text("Boxed words")
        time.sleep(0.5)
        # A click on the page away from the box ends it.
        D.move_pointer(px + pw * 0.5, py + ph * 0.12)
        D.xdotool("click", "1")
        D.wait_for("the text box's editor closed", lambda: not [
            e for e in D.find_all(self.app(), role="text") if D.showing(e)
            and px <= D.extents(e)[0] <= px + pw and py <= D.extents(e)[1] <= py + ph], 10)
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        shown = self.page_strip("07-box-shown", y + 8, x - 10, x + pw * 0.4)
        drawn = self.pixels_apart(before, shown)
        if drawn < 100:
            raise D.StepFailed(f"the typed words do not show on the page ({drawn} pixels "
                               "changed)")
        self.quit_from_menu()
        self.restart_to_board()
        time.sleep(2.0)
        again = self.page_strip("07-after-start", y + 8, x - 10, x + pw * 0.4)
        if self.pixels_apart(before, again) < drawn // 3:
            raise D.StepFailed("after a new start the text box's words are gone from the page")

    def box_editors(self, frame):
        px, py, pw, ph = frame
        return [e for e in D.find_all(self.app(), role="text") if D.showing(e)
                and px <= D.extents(e)[0] <= px + pw and py <= D.extents(e)[1] <= py + ph]

    def open_box_at(self, x, y, frame):
        """Tools ▸ Text Box, a click at (x, y): the editor of the box it opens on the page."""
        self.menu_item("Tools", "Text Box")
        time.sleep(1.0)
        D.move_pointer(x, y)
        D.xdotool("click", "1")
        return D.wait_for("the text box's editor",
                          lambda: next(iter(self.box_editors(frame)), None), 10)

    def step_8(self):
        # Lower still than the first box, with the editor left open when the tool changes.
        frame, _ = self.page_frame(1)
        px, py, pw, ph = frame
        x, y = px + pw * 0.30, py + ph * 0.90
        before = self.page_strip("08-before", y + 8, x - 10, x + pw * 0.4)
        editor = self.open_box_at(x, y, frame)
        D.click_centre(editor)
        D.type_text("Switched words")
        time.sleep(0.5)
        self.shot("08-typing")
        self.menu_item("Tools", "Select")
        try:
            D.wait_for("the text box's editor closed", lambda: not self.box_editors(frame), 10)
        except D.StepFailed:
            self.shot("08-editor-left")
            raise D.StepFailed("the text box's editor stays over the page after Tools ▸ "
                               "Select") from None
        time.sleep(1.0)
        shown = self.page_strip("08-after-select", y + 8, x - 10, x + pw * 0.4)
        if self.pixels_apart(before, shown) < 100:
            raise D.StepFailed("the words typed before Tools ▸ Select do not show on the page")
        # The pointer tool is in use again: a click on the page opens no box.
        D.move_pointer(px + pw * 0.5, py + ph * 0.12)
        D.xdotool("click", "1")
        time.sleep(1.0)
        if self.box_editors(frame):
            raise D.StepFailed("a click after Tools ▸ Select opened a text box")

    def step_20(self):
        # Right of the first two boxes, between their heights.
        frame, _ = self.page_frame(1)
        px, py, pw, ph = frame
        x, y = px + pw * 0.62, py + ph * 0.85
        words = "Typed at once"
        before = self.page_strip("20-before", y + 8, x - 10, x + pw * 0.3)
        self.menu_item("Tools", "Text Box")
        time.sleep(1.0)
        D.move_pointer(x, y)
        # The click and the words as a hand types them right after it, in one go.
        D.xdotool("click", "1", "type", "--delay", "20", "--", words)
        editor = D.wait_for("the text box's editor",
                            lambda: next(iter(self.box_editors(frame)), None), 10)
        time.sleep(0.5)
        got = D.normalised(D.text_of(editor))
        self.shot("20-typed")
        if got != words:
            raise D.StepFailed(f"of the words typed at once the box holds {got!r}")
        D.key("Escape")
        try:
            D.wait_for("the text box's editor closed by Escape",
                       lambda: not self.box_editors(frame), 5)
        except D.StepFailed:
            self.shot("20-escape-left-it")
            raise D.StepFailed("Escape left the text box's editor open") from None
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        shown = self.page_strip("20-shown", y + 8, x - 10, x + pw * 0.3)
        if self.pixels_apart(before, shown) < 100:
            raise D.StepFailed("the words typed at once do not show on the page")

    def step_21(self):
        # Below the box typed at once, its editor still open when the program is quit.
        frame, _ = self.page_frame(1)
        px, py, pw, ph = frame
        x, y = px + pw * 0.62, py + ph * 0.93
        words = "Typed then quit"
        # Tall enough for the box, which this near the page's foot is lifted onto the page.
        before = self.shot_cut("21-before", x - 10, y - 40, pw * 0.3, 64)
        editor = self.open_box_at(x, y, frame)
        D.type_text(words)
        time.sleep(0.5)
        got = D.normalised(D.text_of(editor))
        self.shot("21-typing")
        if got != words:
            raise D.StepFailed(f"the box holds {got!r} of the words typed")
        self.quit_from_menu()
        if not self.query_store("select 1 from BookNote where instr(notes, cast(? as blob)) > 0",
                                (words,)):
            raise D.StepFailed("the words being typed into the text box are not in the store "
                               "after Quit")
        self.restart_to_board()
        time.sleep(2.0)
        shown = self.shot_cut("21-after-start", x - 10, y - 40, pw * 0.3, 64)
        if self.pixels_apart(before, shown) < 100:
            raise D.StepFailed("after a new start the words typed before Quit do not show on "
                               "the page")
        self.menu_item("Tools", "Select")
        time.sleep(0.5)

    @staticmethod
    def ink_extent(png, box, diff_from=None):
        """The screen box (x, y, w, h) of what is dark inside box of the screenshot, or with
        diff_from, of what differs from that screenshot there; None when nothing is."""
        x, y, w, h = (int(v) for v in box)
        crop = ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        if diff_from:
            done = subprocess.run(
                ["convert", "(", diff_from, *crop, ")", "(", png, *crop, ")", "-compose",
                 "difference", "-composite", "-colorspace", "Gray", "-threshold", "12%",
                 "-negate", "-format", "%@", "info:"],
                capture_output=True, text=True, timeout=60)
        else:
            done = subprocess.run(
                ["convert", png, *crop, "-colorspace", "Gray", "-threshold", "50%", "-format",
                 "%@", "info:"], capture_output=True, text=True, timeout=60)
        m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", done.stdout.strip())
        if not m or int(m.group(1)) <= 1 or int(m.group(2)) <= 1:
            return None
        bw, bh, bx, by = (int(g) for g in m.groups())
        return x + bx, y + by, bw, bh

    def step_18(self):
        # Beside the stroke's height on the right, clear of the other boxes and the marks the
        # later steps make on the left and in the middle.
        frame, _ = self.page_frame(1)
        px, py, pw, ph = frame
        x, y = px + pw * 0.93, py + ph * 0.62
        before = self.shot("18-before")
        editor = self.open_box_at(x, y, frame)
        ex, ey, ew, eh = D.extents(editor)
        if ex + ew > px + pw + 2:
            self.shot("18-box-over-edge")
            raise D.StepFailed(f"the new box reaches {ex + ew - (px + pw):.0f} pixels past the "
                               "page's right edge")
        D.click_centre(editor)
        D.type_text("Edge words")
        time.sleep(0.8)
        typing = self.shot("18-typing")
        typed = self.ink_extent(typing, (ex + 1, ey + 1, ew - 2, eh - 2))
        if not typed:
            raise D.StepFailed("no typed words show in the box's editor")
        D.move_pointer(px + pw * 0.5, py + ph * 0.12)
        D.xdotool("click", "1")
        D.wait_for("the text box's editor closed", lambda: not self.box_editors(frame), 10)
        self.menu_item("Tools", "Select")
        time.sleep(1.5)
        shown = self.shot("18-shown")
        # The page around the box, out to the gutter and the window's edge beyond the page.
        area = (px, ey - 30, min(pw + 60, pw + (ex + ew - px)), eh + 60)
        drawn = self.ink_extent(shown, area, diff_from=before)
        if not drawn:
            raise D.StepFailed("the typed words do not show on the page")
        if drawn[0] + drawn[2] > px + pw + 1:
            raise D.StepFailed(f"the words run {drawn[0] + drawn[2] - (px + pw)} pixels past the "
                               "page's right edge")
        if abs(drawn[2] - typed[2]) > max(4, typed[2] * 0.15):
            raise D.StepFailed(f"the words are {drawn[2]} pixels wide on the page, {typed[2]} "
                               "as typed")
        self.typed_on_page = drawn

    def step_19(self):
        # Above the page's title, clear of the text and of the other boxes. The words typed
        # into the box of the step before give the height a box's words are drawn at.
        typed = getattr(self, "typed_on_page", None)
        if not typed:
            raise D.StepSkipped("no typed box's words on the page to measure against")
        frame, _ = self.page_frame(1)
        px, py, pw, ph = frame
        x, y = px + pw * 0.45, py + ph * 0.035
        before = self.shot("19-before")
        self.drop_from_outside([], x, y, text="Dropped words")
        time.sleep(1.0)
        # A click beside the page, away from the box, lets its frame go.
        D.move_pointer(px - 25, py + ph * 0.3)
        D.xdotool("click", "1")
        time.sleep(1.5)
        if self.box_editors(frame):
            self.shot("19-editor-open")
            raise D.StepFailed("a click beside the page opened the dropped box's editor")
        shown = self.shot("19-dropped")
        drawn = self.ink_extent(shown, (x - 20, y - 20, pw * 0.5, 60), diff_from=before)
        if not drawn:
            raise D.StepFailed("the dropped words do not show on the page")
        if abs(drawn[3] - typed[3]) > max(3, typed[3] * 0.25):
            raise D.StepFailed(f"the dropped words are {drawn[3]} pixels tall on the page, the "
                               f"typed ones {typed[3]}")

    def page_width_after(self, what, number, width):
        """Page `number`'s frame once it is drawn at another width than `width` and has
        settled."""
        D.wait_for(f"page {number} laid out at another width after {what}",
                   lambda: abs(self.page_frame(number)[0][2] - width) > 20, 10)
        time.sleep(2.0)
        return self.page_frame(number)[0]

    def toggle_document_search(self):
        """Reading ▸ Search in Documents: docks the search beside the pages, or takes it away."""
        self.menu_item("Reading", "Search in Documents")

    @staticmethod
    def part_of(frame, part):
        """The screen box of a share (fx, fy, fw, fh) of a page's frame."""
        px, py, pw, ph = frame
        fx, fy, fw, fh = part
        return px + pw * fx, py + ph * fy, pw * fw, ph * fh

    def step_22(self):
        # A longer document: laid out at another width, a page lies the further from where it
        # shows, until the pages are placed again, the further along it is. ltnews20's second
        # page, its last, stayed in view in part or in full and kept its marks either way.
        # Here its pages three times over, its second page again on page 4.
        longer = os.path.join(self.out, LONGER + ".pdf")
        subprocess.run(["qpdf", "--empty", "--pages", self.pdf, self.pdf, self.pdf, "--",
                        longer], capture_output=True, timeout=60)
        if not os.path.isfile(longer):
            raise D.StepFailed("qpdf did not write the longer copy of the document")
        self.import_through_panel(longer)
        D.find(self.main_window(), f"the document '{LONGER}' open", timeout=15, role="label",
               name=LONGER)
        self.go_to_page(4)
        time.sleep(1.0)
        wide = self.page_frame(4)[0]
        # Over the page's blank lower half, the box on the left, the excerpt on the right.
        box, excerpt = (0.08, 0.60, 0.30, 0.05), (0.62, 0.70, 0.30, 0.06)
        parts = {"box": box, "excerpt": excerpt}

        def cuts(name, frame):
            return {k: self.shot_cut(name, *self.part_of(frame, v), suffix=k)
                    for k, v in parts.items()}

        def missing(name, frame, bare):
            shown = cuts(name, frame)
            return [k for k in parts if self.pixels_apart(bare[k], shown[k]) < 150]
        # The page bare at both widths first: what the marks are seen against.
        bare_wide = cuts("22-bare", wide)
        self.toggle_document_search()
        narrow = self.page_width_after("the search docked", 4, wide[2])
        bare_narrow = cuts("22-bare-docked", narrow)
        self.toggle_document_search()
        if abs(self.page_width_after("the search closed", 4, narrow[2])[2] - wide[2]) > 2:
            raise D.StepFailed("page 4 is not as wide again once the search has gone")
        # A box with words, ended by Escape, and a rectangle excerpt, its frame let go by a
        # click beside the page: what stays is what the page draws.
        bx, by, _, _ = self.part_of(wide, box)
        editor = self.open_box_at(bx + 8, by + 8, wide)
        D.click_centre(editor)
        D.type_text("WWWW MMMM WWWW")
        time.sleep(0.5)
        D.key("Escape")
        D.wait_for("the text box's editor closed", lambda: not self.box_editors(wide), 10)
        ex, ey, ew, eh = self.part_of(wide, excerpt)
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        D.drag(ex + 4, ey + 4, ex + ew - 4, ey + eh - 4, steps=16)
        time.sleep(1.5)
        D.key("Escape")
        self.menu_item("Tools", "Select")
        time.sleep(0.5)
        D.move_pointer(wide[0] - 25, wide[1] + wide[3] * 0.5)
        D.xdotool("click", "1")
        time.sleep(1.5)
        unseen = missing("22-drawn", wide, bare_wide)
        if unseen:
            raise D.StepFailed(f"the {' and the '.join(unseen)} do not show on page 4")
        self.toggle_document_search()
        narrow = self.page_width_after("the search docked", 4, wide[2])
        gone_narrow = missing("22-docked", narrow, bare_narrow)
        self.toggle_document_search()
        wide = self.page_width_after("the search closed", 4, narrow[2])
        gone_wide = missing("22-closed", wide, bare_wide)
        # Back to the journey's document for the steps after.
        D.click_centre(self.document_tab("ltnews20"))
        D.find(self.app(), "page 1 of ltnews20", timeout=15, role="image", name="Page 1")
        time.sleep(1.0)
        if gone_narrow:
            raise D.StepFailed(f"with the search docked beside the pages the "
                               f"{' and the '.join(gone_narrow)} vanished from page 4")
        if gone_wide:
            raise D.StepFailed(f"once the search had gone the {' and the '.join(gone_wide)} "
                               "vanished from page 4")

    def step_23(self):
        wide = self.page_frame(1)[0]
        self.toggle_document_search()
        narrow = self.page_width_after("the search docked", 1, wide[2])
        field = D.wait_for("the docked search's field", lambda: next(
            (f for f in D.find_all(self.app(), role="text", name="Search in book")
             if D.showing(f)), None), 10)
        D.click_centre(field)
        D.type_text("news")
        time.sleep(0.5)
        D.key("Escape")
        after = self.page_width_after("Escape in the search", 1, narrow[2])
        if abs(after[2] - wide[2]) > 2:
            self.toggle_document_search()
            raise D.StepFailed("after Escape the pages are not as wide as before the search")

    def step_9(self):
        # Across the page's middle, clear of the stroke and the boxes: pages that moved with the
        # pointer would turn (or scroll) under it and the mark land elsewhere.
        (px, py, pw, ph), _ = self.page_frame(1)
        y, x0, x1 = py + ph * 0.45, px + pw * 0.15, px + pw * 0.75
        before = self.page_strip("09-before", y, x0 - 10, x1 + 10)
        self.menu_item("Tools", "Highlighter")
        time.sleep(1.0)
        D.drag(x1, y, x0, y, steps=20)
        time.sleep(1.0)
        moved = self.page_frame(1)[0][0] - px
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        if abs(moved) > 2:
            raise D.StepFailed(f"the pages moved by {moved:.0f} pixels under the highlighter")
        marked = self.pixels_apart(before, self.page_strip("09-marked", y, x0 - 10, x1 + 10))
        if marked < 200:
            raise D.StepFailed(f"the highlighter left no mark where it went ({marked} pixels "
                               "changed)")

    def step_12(self):
        def pictures():
            return {r[0]: bytes(r[1]) for r in self.query_store(
                "SELECT noteid, highlight_pic FROM BookNote WHERE topicid = ? "
                "AND length(highlight_pic) > 0", (self.topicid,))}
        before = pictures()
        # Round the page's upper middle, away from the stroke, the boxes and the highlighter.
        (px, py, pw, ph), _ = self.page_frame(1)
        view = D.extents(D.find(self.app(), "the document's pages", role="filler",
                                name="Document pages"))
        cx, cy, r = px + pw * 0.5, max(py, view[1]) + 140, 55
        self.menu_item("Tools", "Lasso Excerpt")
        time.sleep(0.5)
        try:
            D.move_pointer(cx + r, cy)
            D.xdotool("mousedown", "1")
            for i in range(1, 41):
                a = 2 * math.pi * i / 40
                D.move_pointer(cx + r * math.cos(a), cy + r * math.sin(a))
                time.sleep(0.02)
            D.xdotool("mouseup", "1")
            made = D.wait_for("a picture excerpt made by the lasso",
                              lambda: {k: v for k, v in pictures().items() if k not in before},
                              10)
            self.shot("12-lasso")
            self.lasso = (cx, cy, r)
        finally:
            D.key("Escape")
            self.menu_item("Tools", "Select")
            time.sleep(0.5)
        if len(made) != 1:
            raise D.StepFailed(f"{len(made)} picture excerpts made by one lasso")
        self.lasso_note = next(iter(made))
        hashes = re.findall(rb"paint.{1,8}?([0-9a-f]{32})", next(iter(made.values())), re.S)
        media = hashes and self.query_store("SELECT data FROM Media WHERE md5 = ?",
                                            (hashes[0].decode(),))
        if not media or not media[0][0]:
            raise D.StepFailed("the lasso excerpt's picture is not in the store")
        png = os.path.join(self.shots, "12-lasso-picture.png")
        with open(png, "wb") as f:
            f.write(bytes(media[0][0]))

        def alpha(fx, fy):
            done = subprocess.run(["convert", png, "-format",
                                   f"%[fx:p{{w*{fx},h*{fy}}}.a]", "info:"],
                                  capture_output=True, text=True, timeout=60, check=True)
            return float(done.stdout.strip())
        inside, corners = alpha(0.5, 0.5), [alpha(0.03, 0.03), alpha(0.97, 0.97)]
        if inside < 0.99 or max(corners) > 0.01:
            raise D.StepFailed(f"the lasso's picture is not cut to its circle: alpha {inside} "
                               f"at its middle, {corners} at two corners")

    @staticmethod
    def grey_plane(png, box):
        """The grey levels of box (x, y, w, h) of a screenshot: (width, height, bytes)."""
        x, y, w, h = (int(v) for v in box)
        data = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                               "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                              capture_output=True, timeout=60, check=True).stdout
        # A binary PGM: "P5", width, height and the largest value, then one byte a pixel.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        width, height = int(fields[1]), int(fields[2])
        return width, height, data[at + 1:at + 1 + width * height]

    def ink_share(self, name, before, after, box):
        """Where the ink drawn between two screenshots lies in box, as shares of the page
        text's frame there (the dark pixels before it was drawn): (left, right, middle height)
        across and down that frame."""
        w, h, old = self.grey_plane(before, box)
        _, _, new = self.grey_plane(after, box)
        # The row shows its picture small and smoothed: its words are grey there.
        text = [(i % w, i // w) for i, v in enumerate(old) if v < 190]
        ink = [(i % w, i // w) for i, (a, b) in enumerate(zip(old, new)) if abs(a - b) > 40]
        if len(text) < 30:
            raise D.StepFailed(f"the {name} shows {len(text)} dark pixels of text")
        if len(ink) < 30:
            raise D.StepFailed(f"the {name} shows {len(ink)} pixels of the stroke drawn on the "
                               "card")
        tx0, tx1 = min(x for x, _ in text), max(x for x, _ in text)
        ty0, ty1 = min(y for _, y in text), max(y for _, y in text)
        ink_x = sorted(x for x, _ in ink)
        ink_y = sorted(y for _, y in ink)
        # The stroke's ends by the few pixels furthest out on each side, so a stray pixel of
        # antialiasing does not count.
        cut = max(1, len(ink) // 50)
        left, right = ink_x[cut], ink_x[-1 - cut]
        middle = ink_y[len(ink_y) // 2]
        return ((left - tx0) / max(1, tx1 - tx0), (right - tx0) / max(1, tx1 - tx0),
                (middle - ty0) / max(1, ty1 - ty0))

    def click_shown(self, root, name, missing):
        """Clicks the shown and enabled button `name` inside root and lets it act; without one
        the step fails, saying `missing`."""
        found = self.shown_enabled(root, "push button", name)
        if not found:
            raise D.StepFailed(missing)
        D.click_centre(found[0])
        time.sleep(1.0)

    def outline_row_of(self, name):
        """The outline's row whose name starts with `name`."""
        outline = D.wait_for("the notebook's outline", lambda: next(
            (o for o in D.find_all(self.app(), role="filler", name="Outline") if D.showing(o)
             and D.extents(o)[2] > 5), None), 10)
        try:
            return D.wait_for("the lasso excerpt's outline row", lambda: next(
                (n for n in D.walk(outline) if D.name_of(n).startswith(name)
                 and D.extents(n)[3] > 20), None), 10)
        except D.StepFailed:
            raise D.StepFailed("the outline shows " + "; ".join(
                f"{D.role_name(n)} {D.name_of(n)!r} {D.extents(n)}" for n in D.walk(outline)))

    def step_16(self):
        cx, cy, r = self.lasso
        self.menu_item("View", "Outline")
        time.sleep(1.0)
        D.move_pointer(cx, cy)
        menu = None
        # A menu still open from before is closed by the first tap; the next one opens it.
        for _ in range(2):
            D.xdotool("click", "1")
            time.sleep(0.6)
            menu = next((m for m in D.find_all(self.app(), role="filler", name="Note menu")
                         if D.showing(m)), None)
            if menu:
                break
        if not menu:
            raise D.StepFailed("a tap on the lasso excerpt opens no note menu")
        D.press(D.find(menu, "the note menu's 'Note' command", timeout=5, role="push button",
                       name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        card = D.wait_for("the card's picture row", lambda: next(
            (n for n in D.find_all(editor, name="Picture") if D.showing(n)
             and D.extents(n)[3] > 30), None), 10)
        time.sleep(1.5)
        # The card may open with the top of the picture scrolled away (the blank page above
        # the words): the part that shows is measured, the words lie in it.
        pane = D.extents(D.find(editor, "the card", role="filler", name="Note card"))
        x, y, w, h = D.extents(card)
        top, bottom = max(y, pane[1]), min(y + h, pane[1] + pane[3])
        if bottom - top < 60:
            raise D.StepFailed(f"the card's picture row at {(x, y, w, h)} shows little in the "
                               f"card at {pane}")
        # The card's picture spans its width less 40 points each side.
        card_box = (x + 40, top, w - 80, bottom - top)
        row = self.outline_row_of("Picture excerpt")
        fold = D.find(row, "the row's fold button", role="push button",
                      name="Fold the note's children")
        # The row's picture stands right of its fold button, about as wide as it is high
        # (the lasso's circle); the badges further right are left out of the measure.
        x, y, w, h = D.extents(row)
        left = D.extents(fold)[0] + D.extents(fold)[2]
        row_box = (left, y, min(2 * h, x + w - left), h)
        before = self.shot("16-before")

        def stored():
            blob = self.query_store("SELECT highlight_pic FROM BookNote WHERE noteid = ?",
                                    (self.lasso_note,))
            return blob and b"strokes" in bytes(blob[0][0] or b"")
        if stored():
            raise D.StepFailed("the lasso excerpt's picture holds strokes before any was drawn")
        self.click_shown(editor, "Draw on the card", "the note editor offers no 'Draw on the card'")
        x, y, w, h = card_box
        # Across most of the picture, a little above the middle of the part that shows.
        D.drag(x + w * 0.16, y + h * 0.4, x + w * 0.86, y + h * 0.4, steps=20)
        time.sleep(1.0)
        for done in self.shown_enabled(editor, "push button", "Done"):
            D.press(done)
            break
        D.wait_for("the stroke kept with the picture", stored, 10)
        # The row draws its picture again away from the window's thread, a moment later.
        end = time.monotonic() + 10
        while True:
            time.sleep(1.0)
            after = self.shot("16-drawn")
            try:
                on_card = self.ink_share("card", before, after, card_box)
                in_row = self.ink_share("outline row", before, after, row_box)
                break
            except D.StepFailed:
                if time.monotonic() > end:
                    raise
        # The row's picture is some 45 pixels across: a pixel or two is 5 %.
        if max(abs(a - b) for a, b in zip(on_card, in_row)) > 0.12:
            raise D.StepFailed(
                "the outline row draws the stroke elsewhere on the picture than the card: "
                "across the text from {:.0%} to {:.0%} at {:.0%} down on the card, from {:.0%} "
                "to {:.0%} at {:.0%} down in the row".format(*on_card, *in_row))
        closers = self.shown_enabled(self.app(), "push button", "Close")
        if closers:
            D.press(closers[0])
            time.sleep(0.5)

    def step_17(self):
        menu = self.tap_excerpt(self.body_box)
        D.press(D.find(menu, "the note menu's 'Note' command", timeout=5, role="push button",
                       name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        card = D.wait_for("the note card", lambda: next(
            (n for n in D.find_all(editor, role="filler", name="Note card") if D.showing(n)
             and D.extents(n)[3] > 30), None), 10)
        time.sleep(1.5)
        ex, ey, ew, _ = D.extents(editor)
        # The floating panel's header stands 46 pixels above its card; above the panel lie the
        # notebook's bar and search field and the document's bar.
        band = (ex, ey, ew, D.extents(card)[1] - 46 - ey - 2)
        if band[3] < 30:
            raise D.StepFailed(f"the note editor's panel starts at the board's top: {D.extents(card)}")
        before = self.shot("17-open")
        self.click_shown(editor, "Draw on the card", "the note editor offers no 'Draw on the card'")
        self.click_shown(editor, "Zoom drawing", "drawing on the card offers no 'Zoom drawing'")
        zoomed = self.shot("17-zoomed")
        if D.pixels_changed(before, zoomed, band, fuzz="5%") < band[2] * band[3] // 4:
            raise D.StepFailed("Zoom drawing left the bars above the panel as they were")
        x, y, w, h = D.extents(card)
        D.drag(x + w * 0.2, y + h * 0.5, x + w * 0.8, y + h * 0.6, steps=20)
        time.sleep(1.0)
        self.click_shown(editor, "Done", "drawing on the card shows no 'Done'")
        time.sleep(0.5)
        after = self.shot("17-done")
        # Only the bars' Undo and Redo buttons may have changed with the drawing; a band or the
        # zoomed panel's corners left over the bars are the pixels that remain.
        bx, by, bw, bh = band

        def in_band(box):
            x, y, w, h = box
            x0, y0 = max(x, bx), max(y, by)
            x1, y1 = min(x + w, bx + bw), min(y + h, by + bh)
            return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None
        buttons = [b for b in (in_band(D.extents(n)) for name in ("Undo", "Redo")
                               for n in D.find_all(self.app(), role="push button", name=name)
                               if D.showing(n)) if b]
        changed = D.pixels_changed(before, after, band, fuzz="5%") - sum(
            D.pixels_changed(before, after, b, fuzz="5%") for b in buttons)
        if changed > 20:
            raise D.StepFailed(f"after Done {changed} pixels of the bars above the note editor "
                               f"({band}) differ from before the drawing")
        closers = self.shown_enabled(self.app(), "push button", "Close")
        if closers:
            D.press(closers[0])
            time.sleep(0.5)

    def excerpt_line(self):
        """Page 1's excerpt line (step 3's): its height on screen and its left and right ends."""
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        return y + (y0 + y1) / 2 * scale, x + x0 * scale, x + x1 * scale

    def step_13(self):
        mid, left, right = self.excerpt_line()
        half = (left + right) / 2
        # The strips stop short of the middle, where the scratch's round end reaches.
        parts = {"left": (left + 4, half - 16), "right": (half + 16, right - 4)}
        plain = {k: self.page_strip(f"13-plain-{k}", mid, *v) for k, v in parts.items()}

        def apart(name):
            return {k: self.pixels_apart(plain[k], self.page_strip(f"{name}-{k}", mid, *v))
                    for k, v in parts.items()}
        self.menu_item("Reading", "Recall Mode")
        try:
            covered = D.wait_for("the excerpt covered in recall mode", lambda: (
                a := apart("13-covered")) and min(a.values()) > 60 and a, 10)
        except D.StepFailed:
            raise D.StepFailed(f"in recall mode the excerpt's line changed by {apart('13-seen')} "
                               "pixels, left and right") from None
        D.drag(left - 6, mid, half, mid, steps=20)
        time.sleep(1.0)
        scratched = apart("13-scratched")
        self.shot("13-scratched")
        if scratched["left"] > covered["left"] // 4 or scratched["right"] < covered["right"] // 2:
            raise D.StepFailed(f"a scratch over the line's left part left {scratched} pixels "
                               f"covered, left and right, of {covered}")
        self.menu_item("Reading", "Recall Mode")
        try:
            D.wait_for("the whole excerpt uncovered after recall mode", lambda: max(
                apart("13-uncovered").values()) < 30, 10)
        except D.StepFailed:
            raise D.StepFailed(f"after recall mode the line still differs by {apart('13-after')} "
                               "pixels") from None

    def cut_out(self, x0, x1, y, name):
        """Drags a rectangle round the strip x0..x1 at height y with Tools ▸ Cut Out and
        answers the frame's two buttons (erase, excerpt)."""
        D.drag(x0 - 18, y - 22, x1 + 18, y + 22, steps=16)

        def button(label):
            return next((b for b in D.find_all(self.app(), role="push button", name=label)
                         if D.showing(b)), None)
        try:
            D.wait_for("the cut's frame with its buttons",
                       lambda: button("Erase the selected ink") and button("Excerpt the area"), 10)
        except D.StepFailed:
            self.shot(f"{name}-no-frame")
            raise
        self.shot(name)
        return button("Erase the selected ink"), button("Excerpt the area")

    def step_14(self):
        (px, py, pw, ph), _ = self.page_frame(1)
        x0, x1 = px + pw * 0.25, px + pw * 0.45
        lines = (py + ph * 0.57, py + ph * 0.63)
        before = [self.page_strip(f"14-before-{i}", y, x0 - 10, x1 + 10) for i, y in enumerate(lines)]
        strokes = self.stored_strokes()
        self.menu_item("Tools", "Pen")
        time.sleep(1.0)
        for y in lines:
            D.drag(x0, y, x1, y, steps=20)
            time.sleep(0.5)
        self.menu_item("Tools", "Select")
        D.wait_for("the two strokes in the notebook", lambda: self.stored_strokes() >= strokes + 2,
                   15)
        inked = [self.page_strip(f"14-inked-{i}", y, x0 - 10, x1 + 10) for i, y in enumerate(lines)]
        for i in range(2):
            if self.pixels_apart(before[i], inked[i]) < 150:
                raise D.StepFailed(f"the pen drew no stroke {i + 1} on the page")

        def pictures():
            return {r[0] for r in self.query_store(
                "SELECT noteid FROM BookNote WHERE topicid = ? AND length(highlight_pic) > 0",
                (self.topicid,))}
        excerpts = pictures()
        self.menu_item("Tools", "Cut Out")
        time.sleep(1.0)
        try:
            erase, _ = self.cut_out(x0, x1, lines[0], "14-cut-first")
            D.click_centre(erase)
            D.wait_for("the first stroke erased from the notebook",
                       lambda: self.stored_strokes() == strokes + 1, 10)
            D.absent(self.app(), "the cut's frame after Erase", 5, role="push button",
                     name="Excerpt the area")
            left = self.pixels_apart(before[0], self.page_strip("14-erased", lines[0], x0 - 10,
                                                                x1 + 10))
            if left > 40:
                raise D.StepFailed(f"{left} pixels of the erased stroke stay on the page")
            _, capture = self.cut_out(x0, x1, lines[1], "14-cut-second")
            D.click_centre(capture)
            made = D.wait_for("a picture excerpt of the cut's rectangle",
                              lambda: pictures() - excerpts, 10)
            D.absent(self.app(), "the cut's frame after Excerpt", 5, role="push button",
                     name="Erase the selected ink")
        finally:
            D.key("Escape")
            self.menu_item("Tools", "Select")
            time.sleep(0.5)
        if len(made) != 1:
            raise D.StepFailed(f"{len(made)} excerpts made by one press of Excerpt the area")
        if self.stored_strokes() != strokes + 1:
            raise D.StepFailed("making the excerpt changed the strokes in the notebook")

    def page_shape(self):
        """Page 1's width over its height as drawn."""
        (x, y, w, h), _ = self.page_frame(1)
        return w / h if h else 0.0

    def document_more(self):
        """The document bar's More button: the rightmost one showing."""
        return D.wait_for("the document bar's More button", lambda: max(
            (b for b in D.find_all(self.app(), role="push button", name="More") if D.showing(b)),
            key=lambda b: D.extents(b)[0], default=None), 10)

    def stored_crops(self):
        crops = {}
        for (options,) in self.query_store("SELECT forumowner FROM Topic WHERE forumowner "
                                           "LIKE '%cropmaps%'"):
            crops.update((json.loads(options or "{}") or {}).get("cropmaps") or {})
        return crops

    def step_6(self):
        before = D.wait_for("page 1 drawn", self.page_shape, 10)
        item = None
        # A list left open by the step before takes the first click to close.
        for attempt in range(3):
            D.click_centre(self.document_more())
            try:
                item = D.find(self.app(), "More ▸ Crop Margins", timeout=4, role="menu item",
                              name="Crop Margins")
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
        D.click_centre(item)
        left = D.find(self.app(), "the crop's left handle", timeout=10, name="Crop handle left")
        right = D.find(self.app(), "the crop's right handle", timeout=5, name="Crop handle right")
        lx, ly, lw, lh = D.extents(left)
        rx = D.extents(right)[0]
        self.shot("06-crop-screen")
        # The left edge in by a quarter of the page.
        D.drag(lx + lw / 2, ly + lh / 2, lx + lw / 2 + (rx - lx) * 0.25, ly + lh / 2)
        self.shot("06-crop-dragged")
        D.press(D.find(self.app(), "the crop's Done button", timeout=5, role="push button",
                       name="Done"))
        D.absent(self.app(), "the crop screen after Done", 10, name="Crop handle left")
        try:
            D.wait_for("page 1 trimmed", lambda: 0 < self.page_shape() < before * 0.9, 10)
        except D.StepFailed:
            raise D.StepFailed(f"page 1 is {self.page_shape():.3f} wide for its height after "
                               f"the crop, {before:.3f} before") from None
        trimmed = self.page_shape()
        self.shot("06-cropped")
        D.wait_for("the crop kept with the notebook", self.stored_crops, 10)
        self.quit_from_menu()
        self.restart_to_board()
        try:
            D.wait_for("page 1 trimmed after a new start",
                       lambda: abs(self.page_shape() - trimmed) < 0.02, 20)
        except D.StepFailed:
            raise D.StepFailed(f"after a new start page 1 is {self.page_shape():.3f} wide for "
                               f"its height, {trimmed:.3f} when cropped") from None
        self.shot("06-cropped-after-start")

    def password_prompt(self, saying):
        """The password prompt over the window, its words saying `saying`."""
        # An answered prompt may linger in the tree a moment beside the one that follows it.
        return D.wait_for(f"the password prompt saying {saying!r}", lambda: next(
            (p for p in D.find_all(self.app(), role="dialog", name="Document password")
             if any(saying in D.name_of(n) for n in D.find_all(p, role="label"))), None), 15)

    def answer_prompt(self, prompt, password):
        field = D.find(prompt, "the prompt's password field", role="password text")
        D.click_centre(field)
        D.type_text(password)
        D.press(D.find(prompt, "the prompt's OK button", role="push button", name="OK"))

    def step_10(self):
        locked = os.path.join(self.out, LOCKED + ".pdf")
        # qpdf answers 3 for the corpus file's harmless warnings.
        subprocess.run(["qpdf", "--encrypt", PASSWORD, "owner words", "256", "--", self.pdf,
                        locked], capture_output=True, timeout=60)
        if not os.path.isfile(locked):
            raise D.StepFailed("qpdf did not write the locked copy of the document")
        self.import_through_panel(locked)
        prompt = self.password_prompt(f'Enter the password of "{LOCKED}.pdf"')
        self.shot("10-password-asked")
        self.answer_prompt(prompt, "not it")
        prompt = self.password_prompt("The password was wrong")
        if D.find_all(self.app(), role="image", name="Page 1"):
            raise D.StepFailed("pages show after a wrong password")
        self.answer_prompt(prompt, PASSWORD)
        D.absent(self.app(), "the password prompt after the right password", timeout=10,
                 role="dialog", name="Document password")
        D.find(self.main_window(), f"the document '{LOCKED}' open", timeout=15, role="label",
               name=LOCKED)
        page, _ = self.page_frame(1)
        D.wait_for("page 1 of the locked document drawn", lambda: D.pixels_differing(
            self.shot("10-password-right"), page) > 0.01, 15)
        slider = self.page_slider()
        if int(slider.queryValue().maximumValue) != 2:
            raise D.StepFailed(f"the slider runs to {slider.queryValue().maximumValue}, the "
                               "document has 2 pages")
        # Opened again from the library: the password typed once holds for the process.
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Documents button", role="push button",
                       name="Documents"))
        pane = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        D.click_centre(D.find(pane, f"{LOCKED} in the Documents pane", timeout=10,
                              role="filler", name=LOCKED, description="Document"))
        # Opened alone, the document has no tab with its title (the tile's title, under the
        # board, is not read): the window's last document says which one opened.
        locked_ids = {i for row in self.query_store(
            "SELECT md5, md5long FROM Book WHERE file = ?", (LOCKED + ".pdf",)) for i in row}
        D.wait_for(f"the document '{LOCKED}' open again", lambda: (
            [n for n in D.find_all(self.app(), role="filler", name="Study board")
             if D.showing(n)] and self.last_document() in locked_ids) or None, 15)
        page, _ = self.page_frame(1)
        D.wait_for("page 1 drawn when opened again", lambda: D.pixels_differing(
            self.shot("10-password-again"), page) > 0.01, 15)
        if D.find_all(self.app(), role="dialog", name="Document password"):
            raise D.StepFailed("the document asks for its password again")

    def last_document(self):
        """The document the window keeps as its last one open, from the stored defaults
        (cleared when the window goes back to its library)."""
        try:
            with open(os.path.join(self.home, "config", "Ambrel", "Corvanelle.defaults"),
                      "rb") as f:
                data = f.read()
        except OSError:
            return ""
        at = data.find(b"quillon_lastbookmd5")
        match = re.search(rb"[0-9a-f]{32,}", data[at + len(b"quillon_lastbookmd5"):][:80]) \
            if at >= 0 else None
        return match.group(0).decode() if match else ""

    def document_tab(self, title):
        """The board's tab of the notebook's document `title`."""
        return D.wait_for(f"the tab of {title}", lambda: next(
            (n for n in D.find_all(self.app(), role="label", name=title)
             if D.showing(n) and 60 < D.extents(n)[1] < 160), None), 10)

    def typing_fields(self):
        return [n for n in D.walk(self.app()) if D.showing(n)
                and n.getState().contains(D.pyatspi.STATE_EDITABLE)
                and n.getState().contains(D.pyatspi.STATE_FOCUSED)]

    def step_11(self):
        # The notebook holds ltnews20 and, since the step before, the locked document: its
        # board shows their tabs.
        self.open_from_library("Notebooks", "LaTeX News study")
        D.click_centre(self.document_tab(LOCKED))
        D.find(self.main_window(), f"the document '{LOCKED}' chosen", timeout=15, role="label",
               name=LOCKED)
        D.find(self.app(), f"page 1 of {LOCKED}", timeout=15, role="image", name="Page 1")
        time.sleep(1.0)
        before = {r[0] for r in self.query_store("SELECT noteid FROM BookNote WHERE topicid = ?",
                                                 (self.topicid,))}
        self.menu_item("Reading", "Comment in the Margin")
        D.wait_for("the comment's field taking the typing", self.typing_fields, 10)
        D.type_text(MARGIN_WORDS)
        time.sleep(0.5)
        self.shot("11-margin-typing")
        D.click_centre(self.document_tab("ltnews20"))
        D.find(self.app(), "page 1 of ltnews20", timeout=15, role="image", name="Page 1")

        def kept():
            return [r for r in self.query_store(
                "SELECT noteid, bookmd5 FROM BookNote WHERE topicid = ? AND notes_text LIKE ?",
                (self.topicid, f"%{MARGIN_WORDS}%")) if r[0] not in before]
        try:
            made = D.wait_for("the typed comment kept in its note", kept, 10)
        except D.StepFailed:
            raise D.StepFailed("the comment typed in the margin was not kept when the other "
                               "document was chosen") from None
        if made[0][1] == self.bookmd5:
            raise D.StepFailed("the comment went to a note of the document chosen after it")
        time.sleep(1.0)
        self.shot("11-margin-other-document")
        still = [n for n in self.typing_fields() if MARGIN_WORDS in D.text_of(n)]
        if still:
            raise D.StepFailed(f"the comment's editor stays open over ltnews20 at "
                               f"{D.extents(still[0])}")

    def shown_named(self, role, name):
        return [n for n in D.find_all(self.app(), role=role, name=name) if D.showing(n)]

    def step_15(self):
        self.quit_from_menu()
        self.restart_to_board()
        time.sleep(1.0)
        # Organising beside the document, where the handle between the panes can be dragged.
        self.menu_item("Study", "Organise")
        time.sleep(0.5)
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        # The handle between the panes dragged right leaves the document a narrow side.
        handle = D.find(self.app(), "the handle between the panes", role="filler",
                        name="Resize the panes")
        x, y, w, h = D.extents(handle)
        width = D.extents(self.main_window())[2]
        # Slowly, and held still before the release: a quick fling puts the old split back.
        x0, x1 = x + w / 2, width * 0.72
        D.move_pointer(x0, y + h / 2)
        D.xdotool("mousedown", "1")
        for i in range(1, 17):
            D.move_pointer(x0 + (x1 - x0) * i / 16, y + h / 2)
            time.sleep(0.08)
        time.sleep(0.5)
        D.xdotool("mouseup", "1")
        clip = D.wait_for("the Clip switch over the narrow document side",
                          lambda: next(iter(self.shown_named("page tab", "Clip")), None), 10)
        annotate = D.find(self.app(), "the Annotate switch", role="page tab", name="Annotate")
        def drawing():
            return self.shown_named("filler", "Drawing tools")
        if drawing():
            raise D.StepFailed("the drawing tools show before Annotate is chosen")
        self.shot("15-clip")
        D.click_centre(annotate)
        D.wait_for("the drawing tools slid in after Annotate",
                   lambda: drawing() and self.shown_named("push button", "Eraser") or None, 10)
        time.sleep(0.6)
        self.shot("15-annotate")
        D.click_centre(clip)
        D.wait_for("the drawing tools slid away after Clip", lambda: not drawing() or None, 10)
        time.sleep(0.6)
        if not self.shown_named("push button", "Lasso"):
            raise D.StepFailed("the excerpt tools are not back after Clip")
        self.shot("15-clip-again")


if __name__ == "__main__":
    sys.exit(run(ReaderJourney, STEPS))
