# SPDX-License-Identifier: AGPL-3.0-or-later
"""The study loop as a person does it, against the built program started as its own process.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import json
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import STORE_FOLDER, Journey, query_store, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "start", "start with empty data folders"),
    (2, "import", "import the PDF from the Import command and from a second start"),
    (3, "open", "open the document in a new notebook"),
    (4, "excerpt", "select the first body line and make it an excerpt"),
    (5, "views", "the note shows in the outline, the mind map and the side notes"),
    (6, "comment", "add a comment through the comment editor"),
    (7, "undo", "undo and redo the comment and the excerpt"),
    (8, "review", "make the note a flashcard and review it"),
    (9, "restart", "quit from the menu and start again"),
    (10, "crash", "a second excerpt survives a kill"),
    (11, "bad-input", "bad files are refused and the program keeps running"),
]

COMMENT = "first comment ✓ Ärger 学习"
DECK_TITLE = "Loop deck"
NOTEBOOK_TITLE = "LaTeX News study"


# ---------------------------------------------------------------------------------------------
# Facts about the corpus file, read with the poppler tools as an outside observer would


def first_body_line(pdf):
    """The first line of body text of page 1 (the first line of the first block with at least
    three lines) as (text, box in points)."""
    xml = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox-layout", pdf, "-"],
                         check=True, capture_output=True, text=True).stdout
    xml = re.sub(r"<!DOCTYPE[^>]*>", "", xml)
    xml = xml.replace('xmlns="http://www.w3.org/1999/xhtml"', "")
    root = ET.fromstring(xml)
    page = root.find(".//page")
    size = (float(page.get("width")), float(page.get("height")))
    for block in root.iter("block"):
        lines = block.findall("line")
        if len(lines) < 3:
            continue
        line = lines[0]
        box = tuple(float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
        x0, y0, x1, y1 = box
        text = subprocess.run(
            ["pdftotext", "-f", "1", "-l", "1", "-r", "72", "-x", str(int(x0)), "-y",
             str(int(y0)), "-W", str(int(x1 - int(x0) + 1)), "-H", str(int(y1 - y0)), pdf, "-"],
            check=True, capture_output=True, text=True).stdout
        return text, box, size, lines
    raise RuntimeError("no body text on page 1")


def line_text(pdf, line):
    """A line of page 1 as pdftotext reads it, with its box in points."""
    box = tuple(float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
    x0, y0, x1, y1 = box
    text = subprocess.run(
        ["pdftotext", "-f", "1", "-l", "1", "-r", "72", "-x", str(int(x0)), "-y", str(int(y0)),
         "-W", str(int(x1 - int(x0) + 1)), "-H", str(int(y1 - y0)), pdf, "-"],
        check=True, capture_output=True, text=True).stdout
    return text, box


def drag_over_line(frame, scale, box_pts):
    """Drags along a line of a page from its first letter to a little past its last, as a hand
    does. Text selection takes single characters, so a drag that stops on the last letter may
    leave it out. frame: the drawn page's screen box; scale: pixels per point."""
    import desktop  # journeys that only borrow this helper do not set this module's D
    x, y = frame[0], frame[1]
    x0, y0, x1, y1 = box_pts
    mid = y + (y0 + y1) / 2 * scale
    desktop.drag(x + (x0 + 0.3) * scale, mid, x + (x1 + 3) * scale, mid)


def next_step(interval, factor, grade):
    """The spaced-repetition rule: the next interval (days) and factor after a grade
    (0 hard, 1 good, 2 easy)."""
    factor = min(2.5, max(1.3, factor - 0.15 if grade <= 0 else
                          factor + 0.15 if grade >= 2 else factor))
    if 0 <= interval < 1:
        return (1 / 12 if grade <= 0 else 1.0 if grade == 1 else 2.0), factor
    if 1 <= interval < 5:
        return (interval if grade <= 0 else 5.0 if grade == 1 else 9.0), factor
    grown = int(interval * factor + 0.5)
    if grade <= 0:
        return min(grown - 1, int(1.2 * interval + 0.5)), factor
    if grade == 1:
        return grown, factor
    return max(grown + 1, int(1.1 * interval * factor + 0.5)), factor


# ---------------------------------------------------------------------------------------------


class Loop(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        # Filled in as the loop goes.
        self.topicid = None
        self.bookmd5 = None
        self.noteid = None
        self.note_text = None

    def prepare(self):
        super().prepare()
        self.body_text, self.body_box, self.page_size, self.body_lines = first_body_line(self.pdf)

    # -- what the program shows ---------------------------------------------------------------

    def library_rows(self):
        # The library home lists the documents on its documents pane.
        shown = D.find_all(self.app(), role="push button", name="Documents")
        if shown:
            D.press(shown[0])
            time.sleep(0.3)
        lst = D.find_all(self.app(), role="list", name="Documents")
        if not lst:
            return []
        return [D.name_of(n) for n in D.find_all(lst[0], role="list item")]

    def page_frame(self, number=1):
        """The drawn page inside the page view: its screen box and points-to-pixels scale."""
        page = D.find(self.app(), f"page {number} of the document", role="image",
                      name=f"Page {number}")
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        x, y, w, h = D.extents(inner)
        return (x, y, w, h), w / self.page_size[0]

    def select_line(self, box_pts):
        frame, scale = self.page_frame(1)
        drag_over_line(frame, scale, box_pts)

    def notes_of_notebook(self):
        scripting = D.Scripting()
        for notebook in scripting.notebooks():
            if notebook.get("topicid") == self.topicid:
                return notebook.get("noteids", [])
        return []

    def excerpt_notes(self):
        """The notebook's notes that hold excerpt text, as {noteid: text}."""
        ids = self.notes_of_notebook()
        if not ids:
            return {}
        found = {}
        for d in D.Scripting().dictionaries(ids):
            if d.get("EcTl"):
                found[d["ID  "]] = d["EcTl"]
        return found

    # -- the steps ------------------------------------------------------------------------------

    def step_1(self):
        self.start()
        window = self.main_window(timeout=10)
        D.find(window, "the library", timeout=max(0.5, 10 - (time.monotonic() - self.started_at)),
               role="filler", name="Library")
        elapsed = time.monotonic() - self.started_at
        if elapsed > 10:
            raise D.StepFailed(f"the library window took {elapsed:.1f} s (at most 10 s)")
        time.sleep(0.5)
        if self.error_dialogs():
            raise D.StepFailed(f"an error dialog is open: {self.error_dialogs()}")
        # Without the program's data a first start shows the empty library's hint; with it,
        # the sample notebook the start files (the hint's pane, under it, is hidden).
        D.wait_for("the empty library's hint or the sample notebook", lambda: next(
            (n for n in D.find_all(window) if D.showing(n) and (
                "Your documents and notebooks" in D.name_of(n)
                or "Corvanelle Notebook Sample" in D.name_of(n))), None), 5)
        self.shot("01-library")

    def documents_named(self, file_name):
        return [d for d in D.Scripting().documents() if d.get("pathFile") == file_name]

    def open_in_new_notebook(self, excerpt=True):
        """What journeys that begin with the loop's document do first: import it through the
        panel, take notes on it in a new notebook and, unless told not to, make its first
        body line an excerpt."""
        self.import_through_panel(self.pdf)
        docs = D.wait_for("ltnews20.pdf in the library",
                          lambda: self.documents_named("ltnews20.pdf"), 15)
        self.bookmd5 = docs[0].get("bookMd5")
        Loop.step_3(self)
        if excerpt:
            Loop.step_4(self)

    def step_2(self):
        # A second start given a file hands it to the running program, which imports it.
        other = os.path.join(self.args.corpus, "pdf", "babel.pdf")
        second = subprocess.run([self.args.app, other], env=self.environment(),
                                cwd=self.home, capture_output=True, text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}: "
                               f"{second.stderr[-400:]}")
        if not self.running():
            raise D.StepFailed("the running program ended when a second start handed it a file")
        D.wait_for("babel.pdf in the library (given to a second start)",
                   lambda: self.documents_named("babel.pdf"), 15)
        self.shot("02-second-start")
        # The Import command with the file chosen in the open panel.
        self.import_through_panel(self.pdf)
        try:
            docs = D.wait_for("ltnews20.pdf in the library (chosen in the Import panel)",
                              lambda: self.documents_named("ltnews20.pdf"), 15)
        except D.StepFailed as e:
            raise D.StepFailed(f"{e}; the library holds {D.Scripting().documents()}")
        self.bookmd5 = docs[0].get("bookMd5")
        # The import opened the document over the library, whose panes reload only when it
        # shows again; the store holds both documents.
        if self.error_dialogs():
            raise D.StepFailed(f"an error dialog is open: {self.error_dialogs()}")
        if len(D.Scripting().own_documents()) != 2:
            raise D.StepFailed(f"the library holds {len(D.Scripting().own_documents())} documents "
                               "besides the sample, not 2")
        self.shot("02-imported")

    def step_3(self):
        # The panel import opened the document; the notebook comes from the note-taking bar.
        D.find(self.main_window(), "the document's title in the board", role="label",
               name="ltnews20")
        self.take_notes_in_new_notebook("LaTeX News study")

        def notebook():
            for nb in D.Scripting().notebooks():
                if nb.get("topicTitle") == "LaTeX News study":
                    return nb
            return None
        nb = D.wait_for("the notebook 'LaTeX News study' over the bus", notebook, 10)
        self.topicid = nb["topicid"]
        if self.bookmd5 and self.bookmd5 not in nb.get("books", []):
            raise D.StepFailed(f"the new notebook does not hold the document: {nb.get('books')}")
        board = D.find(self.app(), "the study board", role="filler", name="Study board")
        mind_map = D.find(board, "the notebook pane's mind map", name="Mind map view")
        page, _ = self.page_frame(1)
        mx, my, mw, mh = D.extents(mind_map)
        if not (mw > 100 and page[2] > 100 and (mx + mw <= page[0] + 5 or page[0] + page[2]
                                                 <= mx + 5)):
            raise D.StepFailed(f"the document {page} is not beside the notebook pane "
                               f"{(mx, my, mw, mh)}")
        # Tiles render on their own threads: the page is drawn some time after it shows.
        shares = []

        def drawn():
            shares.append(D.pixels_differing(self.shot("03-notebook-and-document"), page))
            return shares[-1] > 0.01
        try:
            D.wait_for("page 1 drawn", drawn, 15)
        except D.StepFailed:
            share = shares[-1] if shares else 0
            raise D.StepFailed(f"page 1 looks blank: {share:.2%} of its pixels are drawn") from None

    def every_button_named(self, root, what):
        unnamed = [D.extents(b) for b in D.find_all(root, role="push button") if not D.name_of(b)]
        if unnamed:
            raise D.StepFailed(f"{what} has buttons without a name for screen readers at "
                               f"{unnamed}")

    def step_4(self):
        self.select_line(self.body_box)
        menu = D.find(self.app(), "the selection menu", role="filler", name="Selection menu")
        self.shot("04-selection-menu")
        self.every_button_named(menu, "the selection menu")
        D.press(D.find(menu, "the highlight command of the selection menu",
                       role="push button", name="Color 1"))
        notes = D.wait_for("a note with excerpt text", self.excerpt_notes, 10)
        if len(notes) != 1:
            raise D.StepFailed(f"{len(notes)} excerpt notes after one highlight: {notes}")
        self.noteid, text = next(iter(notes.items()))
        if D.normalised(text) != D.normalised(self.body_text):
            raise D.StepFailed(f"the excerpt reads {D.normalised(text)!r}, the line reads "
                               f"{D.normalised(self.body_text)!r}")
        self.note_text = text
        self.every_button_named(D.find(self.app(), "the new note's menu", role="filler",
                                       name="Note menu"), "the note menu")
        self.shot("04-excerpt")

    def in_map_under_parent(self, noteid):
        """The note's place in the notebook's mind map, as the scripting interface reports it:
        its parent node, which lists it among its children."""
        note = D.Scripting().note(noteid)
        parent = note.get("parentNote") if note and note.get("inMindMap") else None
        if not parent:
            return None
        return parent if noteid in D.Scripting().note(parent).get("childNotes", []) else None

    def view_command(self, title):
        """Runs a View menu command; StepSkipped naming it when the program offers it not."""
        if not self.menu_enabled("View", title):
            raise D.StepSkipped(f"View ▸ {title} is disabled: the study board does not offer "
                                "this view command yet")
        self.menu_item("View", title)
        time.sleep(1.0)

    def step_5(self):
        # The mind map: the note is a node under the document's node.
        self.map_parent = D.wait_for("the note as a node of the mind map",
                                     lambda: self.in_map_under_parent(self.noteid), 5)
        time.sleep(1.0)  # the map zooms to its new node
        # As a screen reader finds it: a node of the map view named by the excerpt.
        mind_map = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        node = D.find(mind_map, "the note's node in the mind map", timeout=5, role="list item",
                      contains=D.normalised(self.note_text)[:30])
        x, y, w, h = D.extents(node)
        mx, my, mw, mh = D.extents(mind_map)
        if w < 10 or h < 10 or not (mx <= x + w / 2 <= mx + mw and my <= y + h / 2 <= my + mh):
            raise D.StepFailed(f"the note's node lies at {(x, y, w, h)}, outside the map "
                               f"{(mx, my, mw, mh)}")
        self.shot("05-mind-map")
        missing, seen = [], ["the mind map"]
        # The outline: a row with the excerpt text.
        try:
            self.view_command("Outline")
            D.find(self.app(), "the note's row in the outline", timeout=5,
                   contains=D.normalised(self.note_text)[:30])
            self.shot("05-outline")
            seen.append("the outline")
            self.view_command("Mind Map")
        except D.StepSkipped as e:
            missing.append(f"outline: {e}")
        # The side notes beside page 1: the document alone shows its side-notes column.
        try:
            self.view_command("Document")
            self.shot("05-document")
            toggles = self.shown_enabled(self.app(), "push button", "Side notes")
            if toggles:
                D.press(toggles[0])
                time.sleep(1.0)
            columns = [c for c in D.find_all(self.app(), role="filler", name="Side notes")
                       if D.extents(c)[2] > 50]
            if not columns:
                self.view_command("Document and Notebook")
                raise D.StepSkipped("the document alone shows no side-notes column and no "
                                    "'Side notes' control to open one")
            D.find(columns[0], "the note in the side notes", timeout=5,
                   contains=D.normalised(self.note_text)[:30])
            self.shot("05-side-notes")
            self.view_command("Document and Notebook")
        except D.StepSkipped as e:
            missing.append(f"side notes: {e}")
        if missing:
            raise D.StepSkipped(f"the note is in {' and '.join(seen)}; not checked: "
                                + "; ".join(missing))

    def tap_excerpt(self, box):
        """A tap on an excerpt on page 1 opens its note menu."""
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = box
        D.xdotool("mousemove", "--sync", str(int(x + (x0 + x1) / 2 * scale)),
                  str(int(y + (y0 + y1) / 2 * scale)))
        # A menu still open from before is closed by the first tap; the next one opens it.
        for _ in range(2):
            D.xdotool("click", "1")
            time.sleep(0.6)
            try:
                return D.find(self.app(), "the note's menu on its excerpt", timeout=3,
                              role="filler", name="Note menu")
            except D.StepFailed:
                continue
        raise D.StepFailed("a tap on the excerpt opens no note menu")

    def shown_enabled(self, root, role, name):
        return [n for n in D.find_all(root, role=role, name=name)
                if n.getState().contains(D.pyatspi.STATE_ENABLED)
                and n.getState().contains(D.pyatspi.STATE_VISIBLE)]

    def shot_cut(self, name, x, y, w, h, suffix="strip"):
        """A screenshot named `name`, cut to the box (x, y, w, h) and kept as
        `name-suffix.png`: the cut's path."""
        png = self.shot(name)
        out = os.path.join(self.shots, f"{name}-{suffix}.png")
        subprocess.run(["convert", png, "-crop", f"{int(w)}x{int(h)}+{int(x)}+{int(y)}",
                        "+repage", out], check=True, timeout=60)
        return out

    def page_strip(self, name, y, x0, x1):
        """A screenshot's strip of page 1 around the height y, from x0 to x1."""
        return self.shot_cut(name, x0, y - 12, x1 - x0, 24)

    @staticmethod
    def pixels_apart(a, b):
        """How many pixels of two strips differ clearly (by more than a tenth of the range)."""
        done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"],
                              capture_output=True, text=True, timeout=60)
        return int(float((done.stderr or "0").split()[0]))

    def start_card_drawing(self, editor):
        """The note editor's 'Draw on the card' button, and a moment for the pen to come out."""
        pencil = self.shown_enabled(editor, "push button", "Draw on the card")
        if not pencil:
            raise D.StepFailed("the note editor offers no 'Draw on the card'")
        D.click_centre(pencil[0])
        time.sleep(1.0)

    def add_audio_from_microphone(self, editor):
        """The note editor's Add audio button, then Microphone in the audio source menu."""
        voice = self.shown_enabled(editor, "push button", "Add audio")
        if not voice:
            raise D.StepFailed("the note editor offers no voice comment ('Add audio')")
        D.click_centre(voice[0])
        D.click_centre(D.wait_for("Microphone in the audio source menu", lambda: next(
            (i for i in D.find_all(self.app(), role="menu item", name="Microphone")
             if D.showing(i)), None), 10))

    def step_6(self):
        self.tap_excerpt(self.body_box)
        D.press(D.find(self.app(), "the note menu's 'Note' command", timeout=5,
                       role="push button", name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=5, role="filler",
                        name="Note editor")
        time.sleep(0.8)
        self.shot("06-note-editor")
        # The card's add row, as a person finds it: under the note's parts, "Add a comment".
        add_row = D.find(editor, "the card's 'Add a comment' row", timeout=5,
                         name="Add a comment")
        D.click_centre(add_row)
        field = D.wait_for("an editable comment field taking the typing",
                           lambda: [n for n in D.walk(editor)
                                    if n.getState().contains(D.pyatspi.STATE_EDITABLE)
                                    and n.getState().contains(D.pyatspi.STATE_FOCUSED)], 5)
        D.set_text(field[0], COMMENT)
        time.sleep(0.3)
        D.key("Escape")  # ends the edit, which saves it
        comments = D.wait_for("the comment over the bus",
                              lambda: [c for c in D.Scripting().comments(self.noteid)
                                       if COMMENT in json.dumps(c, ensure_ascii=False)], 5)
        texts = [str(v) for c in comments for v in c.values() if COMMENT in str(v)]
        if not any(t == COMMENT for t in texts):
            raise D.StepFailed(f"the comment is not stored exactly: {texts!r}")
        self.comment_stored = True
        row = D.wait_for("the comment in the store",
                         lambda: (self.stored_note(self.noteid) or ("", ""))[1], 15)
        if COMMENT not in row:
            raise D.StepFailed(f"the store's comment text is {row!r}")
        self.shot("06-comment")
        closers = self.shown_enabled(self.app(), "push button", "Close")
        if closers:
            D.press(closers[0])

    def board_button(self, name):
        """Undo or Redo from the Edit menu, else from the board's own button."""
        if self.menu_enabled("Edit", name):
            self.menu_item("Edit", name)
            time.sleep(1.0)
            return
        buttons = self.shown_enabled(self.app(), "push button", name)
        if not buttons:
            raise D.StepFailed(f"neither Edit ▸ {name} nor a '{name}' button is enabled")
        D.press(buttons[0])
        time.sleep(1.0)

    def step_7(self):
        scripting = D.Scripting()
        commented = getattr(self, "comment_stored", False)
        steps = 2 if commented else 1
        for _ in range(steps):
            self.board_button("Undo")
        D.wait_for("the note gone after undo", lambda: not scripting.note(self.noteid), 5)
        if self.noteid in self.notes_of_notebook():
            raise D.StepFailed("the undone note is still listed in its notebook")
        D.wait_for("the note gone from the mind map",
                   lambda: self.noteid not in scripting.note(self.map_parent)
                   .get("childNotes", []) if getattr(self, "map_parent", None) else True, 5)
        D.wait_for("the note gone from the store",
                   lambda: not self.stored_note(self.noteid), 15)
        self.shot("07-undone")
        for _ in range(steps):
            self.board_button("Redo")
        note = D.wait_for("the note back after redo", lambda: scripting.note(self.noteid), 5)
        if D.normalised(note.get("highlight_text_as")) != D.normalised(self.note_text):
            raise D.StepFailed(f"the note came back reading {note.get('highlight_text_as')!r}")
        if getattr(self, "map_parent", None):
            D.wait_for("the note back in the mind map under its node",
                       lambda: self.in_map_under_parent(self.noteid) == self.map_parent, 5)
        row = D.wait_for("the note back in the store", lambda: self.stored_note(self.noteid), 15)
        if commented and COMMENT not in (row[1] or ""):
            raise D.StepFailed(f"the comment did not come back: {row[1]!r}")
        self.shot("07-redone")
        if not commented:
            raise D.StepSkipped("undo and redo of the excerpt pass; the comment's undo was not "
                                "checked (no comment could be added)")

    def flashcards_of(self, noteid):
        """The flashcards made from a note, as {card id: deck id}, read from the store."""
        # The flashcard flag is bit 15 of the note's flags word.
        rows = query_store(self.home, "select noteid, topicid from BookNote where "
                           "(zindex & 32768) != 0 and evernoteid = ?", (noteid,))
        return dict(rows)

    def repetitions(self, noteid):
        """The note's review records in the store, oldest first: (visited, info, time)."""
        return [(bool(v), json.loads(i or "{}"), t) for v, i, t in query_store(
            self.home, "select visited, info, time from Activity where noteid = ? and "
            "action = 'SpacedRepetition' order by time", (noteid,))]

    def step_8(self):
        # The note menu's "Add to Review" opens the card-deck chooser for this note.
        self.tap_excerpt(self.body_box)
        button = D.find(self.app(), "the note menu's 'Add to Review' command", timeout=5,
                        role="push button", name="Add to Review")
        if not button.getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed("'Add to Review' is shown greyed")
        D.press(button)
        # Its first row stands for a new deck.
        row = D.find(self.app(), "the chooser's new-deck row", timeout=10, role="filler",
                     name="Title of new Deck")
        add = D.find(row, "the new-deck row's 'Add To' button", role="push button",
                     name="Add To")
        time.sleep(0.5)
        self.shot("08-deck-chooser")
        D.press(add)
        field = D.find(self.app(), "the new deck's title field", timeout=5, role="text",
                       name="New Card Deck")
        D.set_text(field, DECK_TITLE)
        time.sleep(0.2)
        D.press(D.find(self.app(), "the title dialog's OK button", timeout=5,
                       role="push button", name="OK"))
        cards = D.wait_for("a flashcard of the note in a new deck",
                           lambda: self.flashcards_of(self.noteid), 15)
        if len(cards) != 1:
            raise D.StepFailed(f"{len(cards)} flashcards made from one note: {cards}")
        card, deck = next(iter(cards.items()))
        titles = dict(query_store(self.home, "select topicid, title from Topic"))
        if titles.get(deck) != DECK_TITLE:
            raise D.StepFailed(f"the card went to {titles.get(deck)!r}, not the new deck")
        time.sleep(2.5)  # the "added" message goes
        # The review: from the library, the deck opens and its cards play.
        self.open_from_library("Card Decks", DECK_TITLE)
        play = D.wait_for("the deck's 'Flashcards' button",
                          lambda: self.shown_enabled(self.app(), "push button", "Flashcards"), 10)
        D.press(play[0])
        time.sleep(1.5)
        D.find(self.app(), "the card of the note", timeout=10, role="filler", name="Note card")
        self.shot("08-card")
        # The answer side, then a grade.
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        time.sleep(1.0)
        good = D.wait_for("the card's 'Good' answer",
                          lambda: [b for b in D.find_all(self.app(), role="push button")
                                   if D.name_of(b).startswith("Good") and D.showing(b)], 10)
        self.shot("08-answer")
        before = time.time()
        D.press(good[0])
        last = D.find(self.app(), "the message after the last card", timeout=10, role="alert")
        self.shot("08-reviewed")
        D.press(D.find(last, "the message's 'Done' button", role="push button", name="Done"))
        records = D.wait_for("the card's review record in the store",
                             lambda: [r for r in self.repetitions(card) if r[0]], 15)
        self.check_schedule(card, records, before)
        # Back to the notebook and its document for the steps after.
        self.open_from_library("Notebooks", NOTEBOOK_TITLE)
        D.find(self.app(), "the document's page 1", timeout=15, role="image", name="Page 1")

    def open_from_library(self, kind, title):
        """Goes back to the library and opens a notebook or deck ("Notebooks" or "Card Decks")
        from its grid, as a person clicks its card."""
        home = self.shown_enabled(self.app(), "push button", "Library")
        if not home:
            # A review still running ends with its 'Done' first.
            done = self.shown_enabled(self.app(), "push button", "Done")
            if done:
                D.press(done[0])
                time.sleep(1.0)
            home = D.wait_for("the board's 'Library' button",
                              lambda: self.shown_enabled(self.app(), "push button", "Library"), 10)
        D.press(home[0])
        # The library's own buttons are in the tree while the board is shown: wait for them
        # to be shown and enabled, as the library slides in.
        button = D.wait_for(f"the library's '{kind}' button",
                            lambda: self.shown_enabled(self.app(), "push button", kind), 10)
        time.sleep(0.5)
        D.press(button[0])
        time.sleep(0.5)
        entry = D.find(self.app(), f"'{title}' in the library's {kind}", timeout=10,
                       role="filler", name=title, description="Notebook")
        D.click_centre(entry)
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        time.sleep(1.0)

    def check_schedule(self, card, visited, answered_at):
        """The answered record holds the grade; the next one is due after the interval the
        schedule rule gives for its base."""
        done = visited[-1][1]
        if done.get("ease") != 1:
            raise D.StepFailed(f"the answered record holds grade {done.get('ease')}, not Good")
        pending = [r for r in self.repetitions(card) if not r[0]]
        if len(pending) != 1:
            raise D.StepFailed(f"{len(pending)} pending review records after the answer")
        interval, factor = next_step(done.get("ivl", 0), done.get("factor", 1.3), 1)
        info, due = pending[0][1], pending[0][2]
        if abs(info.get("ivl", -1) - interval) > 1e-9 or abs(info.get("factor", -1) - factor) > 1e-9:
            raise D.StepFailed(f"the next record is {info}, the rule gives interval {interval} "
                               f"and factor {factor}")
        expected = answered_at + interval * 86400  # the store keeps Unix seconds
        if abs(due - expected) > 60:
            raise D.StepFailed(f"the next review is due at {due}, the rule gives {expected}")

    # -- leaving and coming back --------------------------------------------------------------

    def reading_place(self):
        """Where the document is: the page slider's value and how far page 1's top lies from
        the top of the document's view (the scroll position)."""
        value = self.page_slider().queryValue().currentValue
        view = D.find(self.app(), "the document's pages", role="filler", name="Document pages")
        (x, y, w, h), _ = self.page_frame(1)
        return value, y - D.extents(view)[1]

    def stored_note(self, noteid):
        rows = query_store(self.home, "select highlight_text, notes_text, topicid from BookNote "
                           "where noteid = ?", (noteid,))
        return rows[0] if rows else None

    def restart_to_board(self):
        self.start()
        D.find(self.app(), "the study board after the start", timeout=20, role="filler",
               name="Study board")
        D.find(self.app(), "the document's page 1 after the start", timeout=20, role="image",
               name="Page 1")

    def step_9(self):
        before = self.reading_place()
        window_before = D.extents(self.main_window())
        self.shot("09-before-quit")
        self.quit_from_menu()
        row = self.stored_note(self.noteid)
        if not row:
            raise D.StepFailed(f"the store holds no note {self.noteid} after Quit")
        if D.normalised(row[0]) != D.normalised(self.note_text):
            raise D.StepFailed(f"the stored excerpt reads {row[0]!r}")
        if getattr(self, "comment_stored", False) and COMMENT not in (row[1] or ""):
            raise D.StepFailed(f"the stored comment text is {row[1]!r}")
        self.restart_to_board()
        D.wait_for("the notebook's pane after the start",
                   lambda: D.find_all(self.app(), name="Mind map view"), 10)
        time.sleep(1.0)
        after = self.reading_place()
        if after[0] != before[0] or abs(after[1] - before[1]) > 4:
            raise D.StepFailed(f"the document reopened at page/offset {after}, it was left at "
                               f"{before}")
        note = D.Scripting().note(self.noteid)
        if not note or note.get("topicid") != self.topicid:
            raise D.StepFailed(f"the note is not in its notebook after the start: {note}")
        window_after = D.extents(self.main_window())
        if window_after != window_before:
            raise D.StepFailed(f"the window came back at {window_after}, it was left at "
                               f"{window_before}")
        # Nothing has been done since the start: the undo steps of the last run are gone, from
        # the menu and from the board's button (which follows within a second).
        time.sleep(1.2)
        if self.shown_enabled(self.app(), "push button", "Undo") or self.menu_enabled("Edit",
                                                                                       "Undo"):
            raise D.StepFailed("after the start Undo is enabled with nothing done")
        self.shot("09-after-restart")

    def step_10(self):
        text, box = line_text(self.pdf, self.body_lines[2])
        before = set(self.excerpt_notes())
        self.select_line(box)
        menu = D.find(self.app(), "the selection menu", role="filler", name="Selection menu")
        D.press(D.find(menu, "the highlight command", role="push button", name="Color 2"))
        added = D.wait_for("the second excerpt note",
                           lambda: set(self.excerpt_notes()) - before, 10)
        second = next(iter(added))
        # The program saves at once; wait until the store file shows it, or 2 s at least.
        end = time.monotonic() + 5
        time.sleep(0.5)
        while time.monotonic() < end and not self.stored_note(second):
            time.sleep(0.2)
        self.shot("10-second-excerpt")
        self.kill()
        check = query_store(self.home, "pragma integrity_check")
        if check != [("ok",)]:
            raise D.StepFailed(f"integrity_check after the kill: {check}")
        # After a crash the program need not reopen the document; the notes must be there.
        self.start()
        self.main_window(timeout=15)
        notes = D.wait_for("the notebook's excerpts after the restart", self.excerpt_notes, 10)
        if second not in notes:
            raise D.StepFailed(f"the second excerpt {second} is gone after the kill: {notes}")
        if D.normalised(notes[second]) != D.normalised(text):
            raise D.StepFailed(f"the second excerpt reads {notes[second]!r}, the line {text!r}")
        if self.noteid not in notes:
            raise D.StepFailed("the first excerpt is gone after the kill")
        self.shot("10-after-kill")

    def refused_import(self, path):
        before = sorted(d.get("bookMd5") for d in D.Scripting().documents())
        rows = self.library_rows()
        self.import_through_panel(path)
        name = os.path.basename(path)
        alert = D.find(self.app(), "a message", timeout=10, role="alert")
        words = " ".join(D.name_of(n) for n in D.walk(alert))
        if name not in words:
            raise D.StepFailed(f"the message does not name {name}: {words!r}")
        self.shot(f"11-refused-{name.replace(' ', '-')}")
        D.press(D.find(alert, "the message's OK button", role="push button", name="OK"))
        D.absent(self.app(), "the message", role="alert")
        if not self.running():
            raise D.StepFailed(f"the program ended after importing {name}")
        after = sorted(d.get("bookMd5") for d in D.Scripting().documents())
        if after != before:
            raise D.StepFailed(f"the library changed after refusing {name}: {before} -> {after}")
        if self.library_rows() != rows:
            raise D.StepFailed(f"the library rows changed: {rows} -> {self.library_rows()}")
        copies = [f for f in os.listdir(os.path.join(self.home, "data", STORE_FOLDER,
                                                     "Documents")) if f.startswith(name[:-4])]
        if copies:
            raise D.StepFailed(f"a copy of the refused file stayed in the library: {copies}")

    def step_11(self):
        bad = os.path.join(self.out, "bad")
        os.makedirs(bad, exist_ok=True)
        truncated = os.path.join(bad, "truncated.pdf")
        with open(self.pdf, "rb") as f:
            data = f.read()
        with open(truncated, "wb") as f:
            f.write(data[: len(data) // 3])
        not_pdf = os.path.join(bad, "shopping list.pdf")
        with open(not_pdf, "w") as f:
            f.write("milk\neggs\nthis is no PDF\n")
        for path in (truncated, not_pdf):
            self.refused_import(path)
        # Still usable: the library answers and the document still opens.
        D.find(self.main_window(), "the main window after the refusals", role="filler",
               name="Library")


if __name__ == "__main__":
    sys.exit(run(Loop, STEPS))
