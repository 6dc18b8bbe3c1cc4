# SPDX-License-Identifier: AGPL-3.0-or-later
"""Commands of the Study menu against the built program: a Look Up receives the text selected
in the document, and Export Flashcards… writes a package whose collection holds the notebook's
excerpt. Before them, where the selection menu stands beside a selection, the menu of a
rectangle selection making a picture excerpt, and a selection copied by the keys and the Edit
menu.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import hashlib
import html
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402
from study_loop import drag_over_line, first_body_line, line_text  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "notebook", "import a PDF and open it in a new notebook"),
    (2, "excerpt", "make the first body line an excerpt"),
    (5, "menu-place", "the selection menu opens below a line selected forwards, above one "
                      "selected backwards, a secondary click's menu by its word, the note menu "
                      "beside its excerpt, inside the window"),
    (6, "rect-menu", "a rectangle held and dragged shows the selection menu; its colour makes "
                     "a picture excerpt"),
    (10, "ocr", "a rectangle's OCR command puts the text recognised in it on the clipboard, or "
                "offers it to the excerpt it lies in, whose title it becomes"),
    (7, "copy", "Control-C and Edit ▸ Copy put the line selected in the document on the "
                "clipboard: pasted into the notebook's search field it reads as that line"),
    (11, "recall", "under Reading ▸ Recall Mode a drag from the focused excerpt's start "
                   "scratches its cover away and leaves the excerpt where it was"),
    (3, "look-up", "Study ▸ Look Up on the Web looks the selected text up"),
    (12, "look-up-search", "a look-up while the search in documents shows beside the document "
                           "puts the browser in its place"),
    (4, "flashcards", "Study ▸ Export Flashcards… saves a package holding the excerpt"),
    (8, "note-link", "a note link to a note of another notebook, handed over while this one "
                     "is open, opens that notebook at the note"),
    (9, "note-link-here", "with the document alone showing, a note link to a note of the same "
                          "notebook that has no document shows the note in the notebook"),
    (13, "ocr-photo", "the OCR command on a rectangle of a photograph with no writing on it "
                      "says that no text was found and leaves on the clipboard what another "
                      "program copied"),
]

NOTEBOOK_TITLE = "Commands study"


class Commands(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        self.photos = os.path.join(args.corpus, "pdf", "photos.pdf")
        self.topicid = None
        self.note_text = None
        self.picture_note = None

    def environment(self):
        env = super().environment()
        # The look-up opens the in-app browser, whose web engine refuses its sandbox as root.
        if os.geteuid() == 0:
            env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
            env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu")
        return env

    def prepare(self):
        super().prepare()
        self.body_text, self.body_box, self.page_size, self.body_lines = first_body_line(self.pdf)

    def page_showing(self):
        return [p for p in D.find_all(self.app(), role="image")
                if re.fullmatch(r"Page \d+", D.name_of(p)) and D.showing(p)
                and D.extents(p)[2] > 50]

    def page_frame(self, number=1):
        page = D.find(self.app(), f"page {number} of the document", role="image",
                      name=f"Page {number}")
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        x, y, w, h = D.extents(inner)
        return (x, y, w, h), w / self.page_size[0]

    def select_line(self, box_pts):
        frame, scale = self.page_frame(1)
        drag_over_line(frame, scale, box_pts)

    def excerpt_notes(self):
        for notebook in D.Scripting().notebooks():
            if notebook.get("topicid") == self.topicid:
                ids = notebook.get("noteids", [])
                return {d["ID  "]: d["EcTl"] for d in D.Scripting().dictionaries(ids)
                        if d.get("EcTl")} if ids else {}
        return {}

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.pdf)
        D.wait_for("ltnews20.pdf in the library",
                   lambda: [d for d in D.Scripting().documents()
                            if d.get("pathFile") == "ltnews20.pdf"], 15)
        D.find(self.main_window(), "the document's title in the board", role="label",
               name="ltnews20")
        self.take_notes_in_new_notebook(NOTEBOOK_TITLE)
        nb = D.wait_for(f"the notebook '{NOTEBOOK_TITLE}' over the bus",
                        lambda: next((n for n in D.Scripting().notebooks()
                                      if n.get("topicTitle") == NOTEBOOK_TITLE), None), 10)
        self.topicid = nb["topicid"]
        self.page_frame(1)
        self.shot("01-notebook")

    def step_2(self):
        self.select_line(self.body_box)
        menu = D.find(self.app(), "the selection menu", role="filler", name="Selection menu")
        D.press(D.find(menu, "the highlight command of the selection menu",
                       role="push button", name="Color 1"))
        notes = D.wait_for("a note with excerpt text", self.excerpt_notes, 10)
        self.note_text = next(iter(notes.values()))
        self.shot("02-excerpt")

    def selection_menu(self):
        return D.find(self.app(), "the selection menu", timeout=5, role="filler",
                      name="Selection menu")

    def select_line_to_menu(self, box):
        """Drags over a line and waits for its selection menu."""
        self.select_line(box)
        return self.selection_menu()

    def close_selection_menu(self):
        D.key("Escape")
        D.absent(self.app(), "the selection menu after Escape", timeout=5, role="filler",
                 name="Selection menu")

    def step_5(self):
        window = D.extents(self.main_window())
        # Dragged forwards the pointer ends by the selection's end: the menu opens below the
        # line; dragged backwards it ends by the start, and the menu opens above. (Two lines,
        # so that the second drag does not begin on the first selection's end.)
        for forwards, line in ((True, self.body_lines[2]), (False, self.body_lines[-1])):
            _, box = line_text(self.pdf, line)
            (x, y, w, h), scale = self.page_frame(1)
            x0, y0, x1, y1 = box
            top, bottom, mid = y + y0 * scale, y + y1 * scale, y + (y0 + y1) / 2 * scale
            left, right = x + (x0 + 0.3) * scale, x + (x1 - 0.3) * scale
            D.drag(left, mid, right, mid) if forwards else D.drag(right, mid, left, mid)
            menu = self.selection_menu()
            # The excerpt made before stays the note a selection goes to.
            names = {D.name_of(b) for b in D.find_all(menu, role="push button")}
            if not {"Title", "Comment", "Merge"} <= names:
                raise D.StepFailed(f"the menu of a line selected after an excerpt offers no "
                                   f"title, comment or merge for it: {sorted(names)}")
            mx, my, mw, mh = D.extents(menu)
            self.shot("05-menu-below" if forwards else "05-menu-above")
            where = "forwards" if forwards else "backwards"
            if mx < window[0] or my < window[1] or mx + mw > window[0] + window[2] \
                    or my + mh > window[1] + window[3]:
                raise D.StepFailed(f"the menu of a line selected {where} runs out of the window: "
                                   f"{(mx, my, mw, mh)} in {window}")
            if forwards and not bottom - 2 <= my <= bottom + 60:
                raise D.StepFailed(f"the menu of a line selected forwards stands at {my}..{my + mh}"
                                   f", not just below the line ({top:.0f}..{bottom:.0f})")
            if not forwards and not top - 60 <= my + mh <= top + 2:
                raise D.StepFailed(f"the menu of a line selected backwards stands at {my}..{my + mh}"
                                   f", not just above the line ({top:.0f}..{bottom:.0f})")
            self.close_selection_menu()
        # A secondary click on a word selects it and opens the selection menu by it.
        _, box = line_text(self.pdf, self.body_lines[3])
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = box
        top, bottom = y + y0 * scale, y + y1 * scale
        D.move_pointer(x + (x0 + (x1 - x0) * 0.3) * scale, (top + bottom) / 2)
        D.xdotool("click", "3")
        mx, my, mw, mh = D.extents(self.selection_menu())
        self.shot("05-secondary-click")
        if not (top - 70 <= my + mh <= top + 2 or bottom - 2 <= my <= bottom + 70):
            raise D.StepFailed(f"the menu of a secondary click stands at {my}..{my + mh}, not "
                               f"beside the word's line ({top:.0f}..{bottom:.0f})")
        self.close_selection_menu()
        # A click on the excerpt of the first line opens its note menu beside it, by the same
        # rule: over neither the line nor the window's edge.
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        top, bottom = y + y0 * scale, y + y1 * scale
        D.move_pointer(x + (x0 + x1) / 2 * scale, (top + bottom) / 2)
        D.xdotool("click", "1")
        menu = D.find(self.app(), "the excerpt's note menu", timeout=5, role="filler",
                      name="Note menu")
        mx, my, mw, mh = D.extents(menu)
        self.shot("05-note-menu")
        if mx < window[0] or my < window[1] or mx + mw > window[0] + window[2] \
                or my + mh > window[1] + window[3]:
            raise D.StepFailed(f"the note menu runs out of the window: {(mx, my, mw, mh)} in "
                               f"{window}")
        if not (my + mh <= top + 2 or my >= bottom - 2):
            raise D.StepFailed(f"the note menu ({my}..{my + mh}) covers its excerpt's line "
                               f"({top:.0f}..{bottom:.0f})")
        D.key("Escape")
        D.absent(self.app(), "the note menu after Escape", timeout=5, role="filler",
                 name="Note menu")

    def step_6(self):
        def pictures():
            return {r[0] for r in self.query_store(
                "select noteid from BookNote where topicid = ? and length(highlight_pic) > 0",
                (self.topicid,))}
        before = pictures()
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        try:
            # A rectangle over the middle of the page's visible part, away from the excerpt.
            view = D.extents(D.find(self.app(), "the document's pages", role="filler",
                                    name="Document pages"))
            (x, y, w, h), _ = self.page_frame(1)
            top, bottom = max(y, view[1]), min(y + h, view[1] + view[3] - 60)
            x0, y0 = x + w * 0.15, top + (bottom - top) * 0.45
            x1, y1 = x + w * 0.55, top + (bottom - top) * 0.7
            menu = self.select_rectangle(x0, y0, x1, y1)
            self.shot("06-rect-menu")
            if pictures() != before:
                raise D.StepFailed("the rectangle made an excerpt before its menu was used")
            names = {D.name_of(b) for b in D.find_all(menu, role="push button")}
            if "OCR" not in names:
                raise D.StepFailed(f"the menu of a rectangle offers no text recognition: "
                                   f"{sorted(names)}")
            D.press(D.find(menu, "the menu's first colour", role="push button", name="Color 1"))
            made = D.wait_for("a picture excerpt in the store",
                              lambda: pictures() - before, 10)
            if len(made) != 1:
                raise D.StepFailed(f"{len(made)} picture excerpts made by one rectangle")
            self.picture_note = next(iter(made))
            self.shot("06-picture-excerpt")
        finally:
            self.menu_item("Tools", "Select")
            time.sleep(0.5)

    def select_rectangle(self, x0, y0, x1, y1):
        """With the rectangle tool: a press held still until it is long, then dragged (a
        selection, not an excerpt at once as a quick drag makes); answers its menu."""
        D.move_pointer(x0, y0)
        D.xdotool("mousedown", "1")
        time.sleep(1.3)
        for i in range(1, 13):
            D.move_pointer(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12)
            time.sleep(0.03)
        D.xdotool("mouseup", "1")
        return self.selection_menu()

    def step_10(self):
        # Two body lines of the first column, as another reader of the file finds their words.
        texts, boxes = zip(*(line_text(self.pdf, line) for line in self.body_lines[3:5]))
        words = {w for w in re.findall(r"[A-Za-z]+", " ".join(texts)) if len(w) > 3}
        if len(words) < 3:
            raise D.StepSkipped(f"the lines have too few words to look for: {texts!r}")
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        try:
            # Inside the picture excerpt: the recognised text is offered to it, and becomes its
            # title.
            if self.picture_note:
                view = D.extents(D.find(self.app(), "the document's pages", role="filler",
                                        name="Document pages"))
                (x, y, w, h), _ = self.page_frame(1)
                top, bottom = max(y, view[1]), min(y + h, view[1] + view[3] - 60)
                menu = self.select_rectangle(x + w * 0.2, top + (bottom - top) * 0.5,
                                             x + w * 0.5, top + (bottom - top) * 0.65)
                D.press(D.find(menu, "the menu's text recognition", role="push button",
                               name="OCR"))
                choice = D.find(self.app(), "the choice for the recognised text", timeout=30,
                                role="alert", name="OCR")
                self.shot("10-offered")
                D.press(D.find(choice, "the choice's title button", role="push button",
                               name="Set as title"))

                def title():
                    rows = self.query_store("select notetitle from BookNote where noteid = ?",
                                            (self.picture_note,))
                    return rows and rows[0][0]
                got = D.wait_for("the picture excerpt's title", title, 10)
                if len(re.findall(r"[A-Za-z]{4,}", got)) < 3:
                    raise D.StepFailed(f"the picture excerpt's title reads {got!r}")
            (x, y, w, h), scale = self.page_frame(1)
            x0 = x + (min(b[0] for b in boxes) - 3) * scale
            y0 = y + (min(b[1] for b in boxes) - 2) * scale
            x1 = x + (max(b[2] for b in boxes) + 3) * scale
            y1 = y + (max(b[3] for b in boxes) + 2) * scale
            menu = self.select_rectangle(x0, y0, x1, y1)
            D.press(D.find(menu, "the menu's text recognition", role="push button", name="OCR"))
            D.absent(self.app(), "the selection menu after OCR", timeout=5, role="filler",
                     name="Selection menu")
            if self.picture_note:
                # The press moved the focus off the picture excerpt, which stays the note the
                # selection goes to: the text is offered to it again, and copied this time.
                choice = D.find(self.app(), "the choice for the recognised text", timeout=30,
                                role="alert", name="OCR")
                D.press(D.find(choice, "the choice's copy button", role="push button",
                               name="Copy"))
                D.absent(self.app(), "the choice after Copy", timeout=5, role="alert",
                         name="OCR")
            # The recogniser answers later; the clipboard then holds its text.
            got = ""
            deadline = time.monotonic() + 30
            while not got:
                try:
                    got = self.pasted()
                except D.StepFailed:
                    if time.monotonic() > deadline:
                        raise
            self.shot("10-recognised")
            found = [w for w in words if w in re.findall(r"[A-Za-z]+", got)]
            if len(found) * 2 < len(words):
                raise D.StepFailed(f"the recognised text {got!r} has {len(found)} of the "
                                   f"{len(words)} words of the lines {sorted(words)}")
        finally:
            self.menu_item("Tools", "Select")
            time.sleep(0.5)
            # A click away from the text: the area selection goes, and with it its handles,
            # which a later drag near them would move.
            (x, y, w, h), scale = self.page_frame(1)
            D.move_pointer(x + w * 0.5, y + h * 0.05)
            D.xdotool("click", "1")

    def pasted(self):
        """What the clipboard holds, pasted into the notebook's search field (then emptied)."""
        field = D.find(self.app(), "the notebook's search field", role="text",
                       name="Search notebook")
        D.click_centre(field)
        D.wait_for("the search field taking the keys", lambda: D.focused(field), 5)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.key("ctrl+v")
        text = D.wait_for("text pasted into the search field", lambda: D.text_of(field), 5)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.key("Escape")
        return D.normalised(text)

    def step_13(self):
        self.import_through_panel(self.photos)
        D.find(self.main_window(), "the photographs' title in the board", timeout=20,
               role="label", name="photos")
        self.hold_clipboard_items([("text/plain", b"Words copied elsewhere")])
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        try:
            # The lunar module's photograph: points 72..332 across, 128..362 down the A4 page.
            (x, y, w, h), _ = self.page_frame(1)
            scale = w / 595.0
            menu = self.select_rectangle(x + 90 * scale, y + 145 * scale, x + 315 * scale,
                                         y + 345 * scale)
            D.press(D.find(menu, "the menu's text recognition", role="push button", name="OCR"))
            D.find(self.app(), "the message that no text was found", timeout=30, role="label",
                   name="No text was found in the picture.")
            self.shot("13-no-text")
            if D.find_all(self.app(), role="alert", name="OCR"):
                raise D.StepFailed("an empty recognition was offered to a note")
            time.sleep(1.0)
            if self.clipboard_owner.poll() is not None:
                raise D.StepFailed("the OCR command took the clipboard from the other program")
        finally:
            self.release_clipboard()
            self.menu_item("Tools", "Select")
            time.sleep(0.5)

    def step_7(self):
        # Two lines, each copied one way; the clipboard holds the line of the latest copy.
        for (how, line) in (("key", self.body_lines[1]), ("menu", self.body_lines[2])):
            text, box = line_text(self.pdf, line)
            self.select_line_to_menu(box)
            if how == "key":
                D.key("ctrl+c")
            else:
                self.menu_item("Edit", "Copy")
            got = self.pasted()
            self.shot(f"07-copied-by-{how}")
            # The words as another reader of the file finds them (its spacing of the line's
            # accents and raised letters may differ).
            words = [w for w in D.normalised(text).split() if w.isalpha() and len(w) > 2]
            missing = [w for w in words if w not in got.split()]
            if not words or missing or len(got) > len(D.normalised(text)) + 10:
                raise D.StepFailed(f"copied by the {how}, the line {D.normalised(text)!r} pastes "
                                   f"as {got!r}")
            # A click away from the text leaves the page without a selection for the next line.
            (x, y, w, h), scale = self.page_frame(1)
            D.move_pointer(x + w * 0.5, y + h * 0.05)
            D.xdotool("click", "1")
            D.absent(self.app(), "the selection menu after a click away", timeout=5,
                     role="filler", name="Selection menu")

    def step_11(self):
        def places():
            return self.query_store("select noteid, startpage, startpos, endpos from BookNote "
                                    "where topicid = ? and length(highlight_text) > 0 "
                                    "order by noteid", (self.topicid,))
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        top, bottom = y + y0 * scale, y + y1 * scale
        mid = (top + bottom) / 2
        # The excerpt of the first body line, focused: its handles stand at its two ends.
        D.move_pointer(x + (x0 + x1) / 2 * scale, mid)
        D.xdotool("click", "1")
        D.find(self.app(), "the excerpt's note menu", timeout=5, role="filler", name="Note menu")
        D.key("Escape")
        D.absent(self.app(), "the note menu after Escape", timeout=5, role="filler",
                 name="Note menu")
        before = places()
        self.menu_item("Reading", "Recall Mode")
        try:
            time.sleep(2.0)  # the cover is the page's blurred copy, made after the switch
            covered = self.shot("11-covered")
            start_x, end_x = x + x0 * scale + 1, x + (x0 + (x1 - x0) * 0.6) * scale
            D.drag(start_x, mid, end_x, mid, steps=16)
            time.sleep(1.0)
            scratched = self.shot("11-scratched")
            after = places()
            if after != before:
                moved = [a for a in after if a not in before]
                raise D.StepFailed(f"the drag under the cover moved an excerpt: {moved}")
            band = (int(start_x + 10), int(top), int(end_x - start_x - 20), int(bottom - top))
            if D.pixels_changed(covered, scratched, band) < 50:
                raise D.StepFailed("the drag left the excerpt's cover as it was")
        finally:
            self.menu_item("Reading", "Recall Mode")
            time.sleep(0.5)

    def step_3(self):
        # The second line of the block, selected: the menu bar's Look Up takes it, not the
        # placeholder the command starts with.
        text, box = line_text(self.pdf, self.body_lines[1])
        words = [w for w in D.normalised(text).split() if w.isalpha() and len(w) > 2]
        if not words:
            raise D.StepSkipped(f"the second body line has no word to look for: {text!r}")
        self.select_line_to_menu(box)
        self.menu_item("Study", "Look Up on the Web")

        def address():
            for field in D.find_all(self.app(), role="text", name="Address"):
                shown = urllib.parse.unquote_plus(D.text_of(field) or "")
                if shown:
                    return shown
            return None
        shown = D.wait_for("the web look-up's address", address, 15)
        self.shot("03-look-up")
        if "Flashcards" in shown:
            raise D.StepFailed(f"the look-up went to the placeholder text: {shown}")
        missing = [w for w in words[:3] if w not in shown]
        if missing:
            raise D.StepFailed(f"the look-up address {shown!r} lacks {missing} of the selected "
                               f"line {D.normalised(text)!r}")

    def shown_address(self):
        for field in D.find_all(self.app(), role="text", name="Address"):
            if D.showing(field):
                return field
        return None

    def documents_search_field(self):
        return next((t for t in D.find_all(self.app(), role="text") if D.showing(t)
                     and "earch" in (D.name_of(t) or "") and D.name_of(t) != "Search notebook"),
                    None)

    def step_12(self):
        # The browser the look-up before left open goes first.
        if self.shown_address():
            done = next((b for b in D.find_all(self.app(), role="push button", name="Done")
                         if D.showing(b)), None)
            if not done:
                raise D.StepFailed("the open browser shows no Done button")
            D.press(done)
            D.wait_for("the browser closed", lambda: self.shown_address() is None, 10)
        self.menu_item("Reading", "Search in Documents")
        D.wait_for("the documents' search field", self.documents_search_field, 10)
        self.shot("12-search-beside")
        self.menu_item("Study", "Look Up on the Web")
        D.wait_for("the browser's address", self.shown_address, 15)
        try:
            D.wait_for("the search in documents gone", lambda: self.documents_search_field() is None, 5)
        except D.StepFailed:
            self.shot("12-search-stayed")
            raise D.StepFailed("the search in documents stayed beside the document under the "
                               "browser")
        self.shot("12-browser-in-its-place")

    def step_4(self):
        self.menu_item("Study", "Export Flashcards…")
        dialog = D.find(self.app(), "the save panel", timeout=30, role="dialog")
        self.shot("04-save-panel")
        target = os.path.join(self.home, "Commands study.apkg")
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the package on disk", lambda: os.path.getsize(target) > 0
                   if os.path.exists(target) else False, 30)
        self.answer_saved_notice(target, "04-saved")
        with zipfile.ZipFile(target) as package, tempfile.TemporaryDirectory() as folder:
            names = package.namelist()
            collection = next((n for n in ("collection.anki21", "collection.anki2")
                               if n in names), None)
            if not collection:
                raise D.StepFailed(f"the package holds no collection: {names}")
            package.extract(collection, folder)
            con = sqlite3.connect(os.path.join(folder, collection))
            try:
                fields = [row[0] for row in con.execute("select flds from notes")]
                cards = con.execute("select count(*) from cards").fetchone()[0]
                decks = [d["name"] for d in
                         json.loads(con.execute("select decks from col").fetchone()[0]).values()]
                sums = con.execute("select flds, csum from notes").fetchall()
            finally:
                con.close()
        # The deck is the notebook's, whatever the package is named, so that every export of
        # the notebook lands in the same deck; each checksum is that of the first field's text,
        # where a picture counts by its file name (the rectangle's excerpt is one).
        if NOTEBOOK_TITLE not in decks:
            raise D.StepFailed(f"no deck is named after the notebook {NOTEBOOK_TITLE!r}: {decks}")
        for flds, csum in sums:
            first = re.sub(r"""<img[^>]+src=["']?([^"' >]+)["']?[^>]*>""", r" \1 ",
                           flds.split("\x1f")[0])
            first = html.unescape(re.sub(r"<[^>]*>", "", first)).replace("\xa0", " ")
            if int(hashlib.sha1(first.encode("utf-8")).hexdigest()[:8], 16) != csum:
                raise D.StepFailed(f"the checksum {csum} is not that of the first field {first[:60]!r}")
        if not fields or not cards:
            raise D.StepFailed(f"the collection holds {len(fields)} notes and {cards} cards")
        excerpt = D.normalised(self.note_text)[:20]
        if not any(excerpt in D.normalised(re.sub(r"<[^>]*>", " ", html.unescape(f)))
                   for f in fields):
            raise D.StepFailed(f"no note of the collection holds the excerpt {excerpt!r}: "
                               f"{[f[:80] for f in fields]}")

    def step_8(self):
        # A note of the sample notebook, on its document: the board closes this notebook and
        # opens that one at the note, its menu open by it, rather than standing empty.
        rows = self.query_store("select noteid, topicid from BookNote where topicid <> ? and "
                                "length(bookmd5) > 0 and length(highlight_text) > 0 limit 1",
                                (self.topicid,))
        if not rows:
            raise D.StepFailed("the sample notebook has no excerpt on its document")
        noteid, other = rows[0]
        title = next((n.get("topicTitle") for n in D.Scripting().notebooks()
                      if n.get("topicid") == other), None)
        second = subprocess.run([self.args.app, f"corvanelle3app://note/{noteid}"],
                                env=self.environment(), cwd=self.home, capture_output=True,
                                text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")

        def opened():
            pages = self.page_showing()
            menus = [m for m in D.find_all(self.app(), role="filler", name="Note menu")
                     if D.showing(m)]
            return pages and menus
        try:
            D.wait_for("the other notebook's page and the note's menu after the link", opened,
                       20)
        except D.StepFailed:
            self.shot("08-link-FAILED")
            raise D.StepFailed("a note link to another notebook left the board without a "
                               "page or the note's menu") from None
        # The window is named after the notebook it shows.
        if title:
            D.wait_for(f"the window named after '{title}'",
                       lambda: D.name_of(self.main_window()).endswith(title), 10)
        self.shot("08-note-link")

    def step_9(self):
        # A note made in the map, as a child of a heading of the notebook that step 8 opened:
        # it has no place in any document.
        title = "Made in the map"
        D.key("Escape")  # the note menu step 8 left open
        D.absent(self.app(), "the note menu", timeout=10, role="filler", name="Note menu")
        if not D.find_all(self.app(), role="filler", name="Mind map view"):
            self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Mind Map")
        mind_map = D.find(self.app(), "the notebook pane's mind map", timeout=10,
                          role="filler", name="Mind map view")
        heading = D.find(mind_map, "the heading 'Reading' in the mind map", role="list item",
                         name="Reading")
        x, y, w, h = D.extents(heading)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        D.wait_for("the heading chosen", lambda: heading.getState().contains(
            D.pyatspi.STATE_SELECTED) or D.focused(heading), 10)
        D.key("Tab")
        time.sleep(1.0)  # the new node's title editor takes the keys once it opens
        D.type_text(title)
        D.key("Return")
        rows = D.wait_for(f"the note '{title}' in the store", lambda: self.query_store(
            "select noteid from BookNote where notetitle = ? and ifnull(startpage, 0) = 0",
            (title,)), 10)
        noteid = rows[0][0]
        self.menu_item("View", "Document")
        D.absent(self.app(), "the notebook pane beside the document", timeout=10,
                 role="filler", name="Mind map view")
        self.shot("09-document-alone")
        second = subprocess.run([self.args.app, f"corvanelle3app://note/{noteid}"],
                                env=self.environment(), cwd=self.home, capture_output=True,
                                text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")

        def chosen():
            for item in D.find_all(self.app(), role="list item", contains=title):
                if D.showing(item) and (D.focused(item) or item.getState().contains(
                        D.pyatspi.STATE_SELECTED)):
                    return item
            return None
        try:
            D.wait_for("the note chosen in the notebook pane after the link", chosen, 20)
        except D.StepFailed:
            self.shot("09-link-FAILED")
            raise D.StepFailed("a note link to a note without a document left the note "
                               "nowhere to be seen while the document alone showed") from None
        if not self.page_showing():
            raise D.StepFailed("the document went away as the notebook came in beside it")
        self.shot("09-note-link-here")

if __name__ == "__main__":
    sys.exit(run(Commands, STEPS))
