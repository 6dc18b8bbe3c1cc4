# SPDX-License-Identifier: AGPL-3.0-or-later
"""Cards and side notes as a person uses them: three excerpts stand beside their lines in the
side notes, in the page's order; a click on one opens its card in the note editor, and the arrow
keys page to the card of the next note and back; an MP3 file brought in on a card plays from
the bar the card and the outline row show for it.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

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
    (1, "excerpts", "three lines of page 1 made excerpts in a new notebook"),
    (2, "side-notes", "the side notes show the newest note beside its line"),
    (16, "column-wheel", "the wheel over the side notes moves the pages as it does over them, "
                         "and the side notes follow the pages back"),
    (3, "open-card", "a click on the side note opens its card, and a comment typed on the card "
                     "is stored; the editor follows a slow drag down from its grip bar and a "
                     "quick flick back up"),
    (4, "page-cards", "the arrow keys page to the cards of the notes before it and back"),
    (5, "order", "a note chosen on the page joins the side notes above the commented one, "
                 "neither covering the other"),
    (6, "restart", "after a restart the commented note stands in the side notes"),
    (7, "title-undo", "Ctrl+Return on the card gives its note a title, which Edit ▸ Undo takes "
                      "away and Edit ▸ Redo brings back"),
    (8, "picture-undo", "a picture added from the card's Add picture button is stored and shown, "
                        "taken away by Undo and brought back by Redo"),
    (15, "drawing-undo", "while drawing on the card, Ctrl+Z takes back the stroke just drawn "
                         "and leaves the picture added before, and Ctrl+Shift+Z brings the "
                         "stroke back once"),
    (9, "hashtag-undo", "a hashtag made in the card's hashtag panel is stored on the note and "
                        "shown on the card, its manage row named by it with its Rename and "
                        "Delete buttons, taken away by Undo and brought back by Redo"),
    (10, "move-comment", "in Edit comments a comment dragged above another moves there in the "
                         "store and on the card, and a row's delete control removes the picture"),
    (11, "link-undo", "the note menu's Link gives a badge that, dropped on another note in the "
                      "map, links the two notes both ways, a row of each node; Undo takes both "
                      "links away and Redo brings them back"),
    (12, "audio-bar", "an MP3 file brought in through the note editor's Add audio button shows "
                      "on the card and in the outline row as a bar with its length; Play on "
                      "either starts it, the elapsed time runs and Pause takes Play's place"),
    (13, "drop-on-column", "words chosen on the page and dragged onto an empty place of the "
                           "side notes make a note on that page, titled with the words"),
    (14, "cloze-word", "with Emphasis on in the notes search's outline, a click on a word of "
                       "an excerpt hides that word as a cloze in the store; Edit ▸ Undo shows "
                       "it again"),
]

NOTEBOOK = "Cards work"
TITLE = "Card title ✓"
HASHTAG = "cardtag"
COMMENT = "Beside the line ✓"


class Cards(study_loop.Loop):
    def prepare(self):
        study_loop.D = D
        super().prepare()
        # Every other line, so that no excerpt's box touches the next one's.
        self.lines = [study_loop.line_text(self.pdf, l) for l in self.body_lines[0:5:2]]

    def step_1(self):
        study_loop.Loop.step_1(self)
        self.import_through_panel(self.pdf)
        D.find(self.app(), "the study board with the document", timeout=30, role="filler",
               name="Study board")
        self.take_notes_in_new_notebook(NOTEBOOK)
        D.wait_for("the notebook in the store", lambda: self.query_store(
            "SELECT topicid FROM Topic WHERE title = ?", (NOTEBOOK,)), 15)
        self.topicid = self.query_store("SELECT topicid FROM Topic WHERE title = ?",
                                        (NOTEBOOK,))[0][0]
        for n, (text, box) in enumerate(self.lines, 1):
            self.select_line(box)
            menu = D.find(self.app(), "the selection menu", timeout=10, role="filler",
                          name="Selection menu")
            D.press(D.find(menu, "the highlight command", role="push button", name="Color 1"))
            D.wait_for(f"{n} excerpt notes", lambda: len(self.excerpt_notes()) >= n or None, 10)
            D.key("Escape")
            time.sleep(0.5)
        self.shot("01-excerpts")
        self.dump("01")

    # -- what the window shows --------------------------------------------------------------

    def side_notes(self):
        """(words, extents) of the side notes shown, top to bottom."""
        shown = []
        for side in D.find_all(self.app(), role="filler", name="Side notes"):
            for n in D.walk(side):
                if D.role_name(n) == "push button" and D.extents(n)[3] > 0:
                    shown.append((D.extents(n)[1], D.normalised(D.name_of(n)), D.extents(n)))
        return [(words, box) for _, words, box in sorted(shown)]

    def side_note(self, n, what):
        words = D.normalised(self.lines[n][0])[:25]
        try:
            return D.wait_for(what, lambda: [box for name, box in self.side_notes()
                                             if name.startswith(words)] or None, 10)[0]
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the side notes show {self.side_notes()}") from None

    def card_words(self):
        """The words of the note editor's card rows, top to bottom."""
        editors = [e for e in D.find_all(self.app(), role="filler", name="Note editor")
                   if D.extents(e)[2] > 0]
        if not editors:
            return []
        rows = [(D.extents(r)[1], D.normalised(D.name_of(r)))
                for r in D.find_all(editors[0], role="filler")
                if D.name_of(r) and D.extents(r)[3] > 0 and D.extents(r)[2] > 0
                and D.name_of(r) not in ("Cards", "Card page", "Note card", "List", "Card row",
                                         "Note editor", "Move the editor")]
        return [words for _, words in sorted(rows)]

    def wait_card(self, n, what):
        words = D.normalised(self.lines[n][0])[:25]
        try:
            D.wait_for(what, lambda: any(w.startswith(words) for w in self.card_words()) or None,
                       10)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the card shows {self.card_words()}") from None

    def line_top_on_screen(self, n):
        (x, y, w, h), scale = self.page_frame(1)
        return y + self.lines[n][1][1] * scale

    def comments_of(self, n):
        words = D.normalised(self.lines[n][0])[:20]
        return [c or "" for t, c in self.query_store(
            "SELECT highlight_text, notes_text FROM BookNote WHERE topicid = ?", (self.topicid,))
            if t and D.normalised(t).endswith(words) or t and D.normalised(t).startswith(words)]

    # -- the steps ----------------------------------------------------------------------------

    def step_2(self):
        self.menu_item("View", "Document")
        D.press(D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                       name="Side notes"))
        # Only the note just made stands in the column: the others have no words of their own.
        box = self.side_note(2, "the newest note in the side notes")
        top = self.line_top_on_screen(2)
        if abs(box[1] - top) > 40:
            raise D.StepFailed(f"the side note stands at y {box[1]}, its line at y {top:.0f}")
        self.shot("02-side-notes")

    def step_16(self):
        columns = [c for c in D.find_all(self.app(), role="filler", name="Side notes")
                   if D.extents(c)[2] > 0]
        if not columns:
            raise D.StepFailed("no side notes column on screen")
        cx, cy, cw, ch = D.extents(columns[0])
        page = D.find(self.app(), "page 1 of the document", role="image", name="Page 1")
        start = tuple(D.extents(page)[:2])

        def wheel(button):
            # Low in the column, below the cards of page 1's three lines.
            D.xdotool("mousemove", str(cx + cw // 2), str(cy + ch - 60))
            time.sleep(0.1)
            for _ in range(3):
                D.xdotool("click", str(button))
                time.sleep(0.1)

        def page_moved():
            if not D.showing(page):
                return True
            x, y = D.extents(page)[:2]
            return abs(x - start[0]) > 30 or abs(y - start[1]) > 30

        wheel(5)
        try:
            D.wait_for("the pages moved by the wheel over the side notes", page_moved, 5)
        except D.StepFailed:
            self.shot("16-not-moved")
            raise D.StepFailed(f"page 1 stays at {D.extents(page)[:2]} after the wheel "
                               "over the side notes") from None
        self.shot("16-moved")
        wheel(4)
        D.wait_for("page 1 back where it was", lambda: D.showing(page) and all(
            abs(a - b) <= 5 for a, b in zip(D.extents(page)[:2], start)), 5)
        box = self.side_note(2, "the newest note back in the side notes")
        top = self.line_top_on_screen(2)
        if abs(box[1] - top) > 40:
            raise D.StepFailed(f"the side note stands at y {box[1]}, its line at y {top:.0f}")
        self.shot("16-back")

    def step_3(self):
        D.click_centre(D.find(self.app(), "the side note's comment row", timeout=5, role="label",
                              name="Add a comment"))
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        self.wait_card(2, "the side note's card in the editor")
        D.click_centre(D.find(editor, "the card's 'Add a comment' row", timeout=5, role="filler",
                              name="Add a comment"))
        time.sleep(0.8)
        D.type_text(COMMENT)
        time.sleep(0.3)
        D.key("ctrl+Return")
        D.wait_for("the comment in the store", lambda: any(COMMENT in c for c in
                                                           self.comments_of(2)) or None, 10)
        self.wait_card(2, "the card after the comment")
        if COMMENT not in self.card_words():
            raise D.StepFailed(f"the card does not show the new comment: {self.card_words()}")
        self.shot("03-card-comment")
        self.drag_editor_by_its_grip()

    def drag_editor_by_its_grip(self):
        """A slow drag down from the open editor's grip bar, then a quick flick back up."""
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        time.sleep(0.8)

        def panel():
            """The editor's panel: the box that holds its cards."""
            for n in D.walk(editor):
                if D.role_name(n) == "filler" and not D.name_of(n) and any(
                        D.name_of(c) == "Cards" for c in n):
                    return D.extents(n)
            raise D.StepFailed("the note editor shows no panel around its cards")

        def grip_drag(dx, dy, moves, pause):
            """Drags from the middle of the grip bar, which stands a third of the way across
            the panel's top, 13 points below its edge; answers how far the panel moved."""
            x0, y0, w, _ = panel()
            third = (w - 120) // 3
            x, y = x0 + 60 + third + third // 2, y0 + 15
            D.xdotool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.3)
            D.xdotool("mousedown", "1")
            for k in range(1, moves + 1):
                D.xdotool("mousemove", "--sync", str(x + dx * k // moves), str(y + dy * k // moves))
                time.sleep(pause)
            D.xdotool("mouseup", "1")
            time.sleep(0.6)
            x1, y1, _, _ = panel()
            return x1 - x0, y1 - y0

        down = grip_drag(20, 80, 10, 0.03)
        if down != (20, 80):
            raise D.StepFailed(f"a slow drag of (20, 80) from the grip bar moved the panel by {down}")
        # Up in two quick moves of 40: the pointer leaves the panel's top before the drag counts.
        up = grip_drag(0, -80, 2, 0.0)
        self.shot("03-grip-flick")
        if up[1] > -30:
            raise D.StepFailed(f"a quick flick upwards from the grip bar moved the panel by {up}")

    def step_4(self):
        D.key("Left")
        self.wait_card(1, "Left: the card of the note before")
        self.shot("04-previous-card")
        D.key("Left")
        self.wait_card(0, "Left again: the card of the first note")
        D.key("Right")
        self.wait_card(1, "Right: the card of the second note again")
        D.key("Right")
        self.wait_card(2, "Right again: the commented note's card")
        D.press(D.find(self.app(), "the editor's Close button", role="push button",
                       name="Close"))
        D.absent(self.app(), "the note editor closed", role="filler", name="Note editor")

    def step_5(self):
        self.tap_excerpt(self.lines[0][1])
        D.key("Escape")
        first = self.side_note(0, "the chosen note in the side notes")
        third = self.side_note(2, "the commented note still in the side notes")
        if not first[1] + first[3] <= third[1] + 1:
            raise D.StepFailed(f"the first note's side note {first} is not above the third's "
                               f"{third}, or covers it")
        self.shot("05-two-side-notes")

    def step_6(self):
        self.quit_from_menu()
        self.start()
        self.main_window(timeout=30)
        D.find(self.app(), "the study board", timeout=30, role="filler", name="Study board")
        self.shot("06-started")
        self.menu_item("View", "Document")
        if not self.side_notes():
            D.press(D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                           name="Side notes"))
        self.side_note(2, "the commented note in the side notes after a restart")
        self.shot("06-restarted")


    def title_of(self, n):
        words = D.normalised(self.lines[n][0])[:20]
        return [t or "" for h, t in self.query_store(
            "SELECT highlight_text, notetitle FROM BookNote WHERE topicid = ?", (self.topicid,))
            if h and words in D.normalised(h)]

    def step_7(self):
        side = self.side_note(2, "the commented note in the side notes")
        D.xdotool("mousemove", "--sync", str(int(side[0] + side[2] / 2)),
                  str(int(side[1] + side[3] / 2)), "click", "1")
        self.wait_card(2, "the commented note's card in the editor")
        time.sleep(0.5)
        D.key("ctrl+Return")
        time.sleep(0.8)
        D.type_text(TITLE)
        time.sleep(0.3)
        D.key("ctrl+Return")
        D.wait_for("the title in the store", lambda: TITLE in self.title_of(2) or None, 10)
        self.shot("07-titled")
        self.menu_item("Edit", "Undo")
        D.wait_for("the title gone after Undo", lambda: TITLE not in self.title_of(2) or None, 10)
        self.menu_item("Edit", "Redo")
        D.wait_for("the title back after Redo", lambda: TITLE in self.title_of(2) or None, 10)
        if TITLE not in self.card_words():
            raise D.StepFailed(f"the card does not show the title after Redo: {self.card_words()}")
        self.shot("07-redone")


    def media_of(self, n):
        """The media hashes of the note on line n (its excerpt's picture counts too)."""
        words = D.normalised(self.lines[n][0])[:20]
        for h, media in self.query_store(
                "SELECT highlight_text, media_list FROM BookNote WHERE topicid = ?",
                (self.topicid,)):
            if h and words in D.normalised(h):
                return [m for m in (media or "").split("-") if m]
        return []

    def editor(self):
        return D.find(self.app(), "the note editor", timeout=10, role="filler",
                      name="Note editor")

    def step_8(self):
        png = os.path.join(self.out, "picture.png")
        subprocess.run(["convert", "-size", "120x80", "gradient:orange-purple", png], check=True,
                       timeout=60)
        before = self.media_of(2)
        D.press(D.find(self.editor(), "the card's Add picture button", role="push button",
                       name="Add picture"))
        dialog = D.find(self.app(), "the picture file dialog", timeout=10, role="dialog")
        D.find(dialog, "the dialog's file name field", timeout=5, role="text")
        D.type_text(png)
        D.key("Return")
        D.wait_for("the picture among the note's media",
                   lambda: len(self.media_of(2)) == len(before) + 1 or None, 10)
        D.wait_for("the picture's row on the card", lambda: "Picture" in self.card_words()
                   or None, 10)
        self.shot("08-picture")
        self.menu_item("Edit", "Undo")
        D.wait_for("the picture gone after Undo",
                   lambda: self.media_of(2) == before or None, 10)
        self.menu_item("Edit", "Redo")
        D.wait_for("the picture back after Redo",
                   lambda: len(self.media_of(2)) == len(before) + 1 or None, 10)
        D.wait_for("the picture's row on the card after Redo",
                   lambda: "Picture" in self.card_words() or None, 10)

    def strokes_of(self, n):
        """How many strokes the drawing comments of the note on line n keep."""
        words = D.normalised(self.lines[n][0])[:20]
        for h, notes in self.query_store(
                "SELECT highlight_text, notes FROM BookNote WHERE topicid = ?", (self.topicid,)):
            if h and words in D.normalised(h):
                blob = bytes(notes or b"")
                return blob.count(b"points_zipped") if b"PaintNote" in blob else 0
        return 0

    def step_15(self):
        pictures = self.media_of(2)
        strokes = self.strokes_of(2)
        editor = self.editor()
        self.start_card_drawing(editor)
        x, y, w, h = D.extents(D.find(editor, "the card", role="filler", name="Note card"))
        D.drag(x + w * 0.2, y + h * 0.5, x + w * 0.8, y + h * 0.5 + 20, steps=20)
        time.sleep(1.0)
        self.shot("15-drawn")
        # The keys reach the drawing first: the stroke goes, not the step before it.
        D.key("ctrl+z")
        time.sleep(1.5)
        self.shot("15-undone")
        if not set(pictures) <= set(self.media_of(2)):
            raise D.StepFailed("Ctrl+Z while drawing took back the picture added before, not "
                               "the stroke")
        if self.strokes_of(2) != strokes:
            raise D.StepFailed(f"after Ctrl+Z the card keeps {self.strokes_of(2)} strokes, "
                               f"{strokes} before the drawing")
        D.key("ctrl+shift+z")
        D.wait_for("the stroke back once after Ctrl+Shift+Z",
                   lambda: self.strokes_of(2) > strokes or None, 10)
        time.sleep(0.5)
        self.shot("15-redone")
        if self.strokes_of(2) != strokes + 1 or not set(pictures) <= set(self.media_of(2)):
            raise D.StepFailed(f"after Ctrl+Shift+Z the card keeps {self.strokes_of(2)} "
                               f"strokes (one was drawn) and media {self.media_of(2)}")
        for done in self.shown_enabled(editor, "push button", "Done"):
            D.press(done)
            time.sleep(0.8)
            break

    def step_9(self):
        tag = "#" + HASHTAG
        D.press(D.find(self.editor(), "the card's Hashtags button", role="push button",
                       name="Hashtags"))
        D.press(D.find(self.app(), "the hashtag panel's Add Hashtag", timeout=10,
                       role="push button", name="Add Hashtag"))
        D.find(self.app(), "the new hashtag's name field", timeout=10, role="text",
               name="New Hashtag")
        D.type_text(HASHTAG)
        D.key("Return")
        D.wait_for("the hashtag on the note in the store",
                   lambda: any(tag in c for c in self.comments_of(2)) or None, 10)
        D.find(self.app(), "the new hashtag in the panel's list", timeout=10, role="list item",
               name=tag)
        # Manage mode's row of the tag is there for a screen reader, named by the tag and
        # holding its Rename and Delete buttons.
        panel = D.find(self.app(), "the hashtag panel's search field", role="text",
                       name="Search hashtags").parent
        D.press(D.find(panel, "the hashtag panel's Manage", role="push button", name="Manage"))
        row = D.find(panel, "the tag's row in manage mode", timeout=10, role="filler", name=tag)
        D.find(row, "the tag's Rename button", timeout=10, role="push button",
               name=f"Rename {tag}")
        D.find(row, "the tag's Delete button", role="push button", name=f"Delete {tag}")
        self.shot("09-hashtag-manage")
        D.press(D.find(panel, "the hashtag panel's Done", role="push button", name="Done"))
        D.find(panel, "the panel's Manage after Done", timeout=10, role="push button",
               name="Manage")
        D.find(panel, "the tag ticked in the panel's list again", timeout=10, role="list item",
               name=tag)
        D.key("Escape")
        D.wait_for("the hashtag on the card", lambda: tag in self.card_words() or None, 10)
        self.shot("09-hashtag")
        self.menu_item("Edit", "Undo")
        D.wait_for("the hashtag gone after Undo",
                   lambda: not any(tag in c for c in self.comments_of(2)) or None, 10)
        self.menu_item("Edit", "Redo")
        D.wait_for("the hashtag back after Redo",
                   lambda: any(tag in c for c in self.comments_of(2)) or None, 10)


    def card_rows(self):
        """{words: extents} of the editor card's rows."""
        return {D.normalised(D.name_of(r)): D.extents(r)
                for r in D.find_all(self.editor(), role="filler") if D.name_of(r)}

    def step_10(self):
        tag = "#" + HASHTAG
        D.press(D.find(self.editor(), "the card's Edit comments button", role="push button",
                       name="Edit comments"))
        D.find(self.editor(), "a comment row's delete control", timeout=10, role="push button",
               name="Delete comment")
        rows = self.card_rows()
        if tag not in rows or COMMENT not in rows:
            raise D.StepFailed(f"the card's rows are {list(rows)}")
        x, y, w, h = rows[tag]
        fx, fy, fw, fh = rows[COMMENT]
        D.drag(x + w / 2, y + h / 2, fx + fw / 2, fy + 5, steps=20)
        D.wait_for("the hashtag first among the comments in the store",
                   lambda: any(c.startswith(tag) for c in self.comments_of(2)) or None, 10)
        # The card shows the comments in their new order: the moved one first, the rest as
        # they were.
        order = [tag, COMMENT, "Picture"]
        try:
            D.wait_for("the card's comments in their new order",
                       lambda: [w for w in self.card_words() if w in order] == order or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"the card shows {self.card_words()} after the move, not the "
                               f"comments in the order {order}") from None
        self.shot("10-moved")
        # The picture's own delete control: the one level with its row.
        before = self.media_of(2)
        px, py, pw, ph = self.card_rows()["Picture"]
        delete = [b for b in D.find_all(self.editor(), role="push button", name="Delete comment")
                  if py <= D.extents(b)[1] + D.extents(b)[3] / 2 <= py + ph]
        if not delete:
            raise D.StepFailed("the picture's row has no delete control")
        D.press(delete[0])
        D.wait_for("the picture gone from the note's media",
                   lambda: len(self.media_of(2)) == len(before) - 1 or None, 10)
        if "Picture" in self.card_words():
            raise D.StepFailed("the card still shows the deleted picture")
        D.press(D.find(self.editor(), "the Done button of Edit comments", role="push button",
                       name="Done"))
        D.find(self.editor(), "the Edit comments button back after Done", timeout=10,
               role="push button", name="Edit comments")
        D.absent(self.editor(), "the delete controls gone after Done", role="push button",
                 name="Delete comment")
        self.shot("10-done")

    def links_of(self, n):
        """The note ids that the comments of the note on line n link to."""
        ids = set()
        for c in self.comments_of(n):
            ids.update(re.findall(r"corvanelle3?app://note/([0-9A-F-]{36})", c))
        return ids

    def note_id(self, n):
        words = D.normalised(self.lines[n][0])[:20]
        return [i for i, h in self.query_store(
            "SELECT noteid, highlight_text FROM BookNote WHERE topicid = ?", (self.topicid,))
            if h and words in D.normalised(h)][0]

    def map_node(self, n, what):
        """A point inside the map's node of the note on line n that the document does not
        cover."""
        words = D.normalised(self.lines[n][0])[:20]
        document = D.extents(D.find(self.app(), "the document's page", timeout=10, role="image",
                                    name="Page 1"))[0]

        def visible():
            for node in D.find_all(self.app(), role="list item"):
                x, y, w, h = D.extents(node)
                left, right = max(x, 0), min(x + w, document)
                if D.normalised(D.name_of(node)).startswith(words) and h > 0 \
                        and right - left > 40:
                    return (left + right) / 2, y + h / 2
            return None
        return D.wait_for(what, visible, 10)

    def node_height(self, n):
        words = D.normalised(self.lines[n][0])[:20]
        return max([D.extents(node)[3] for node in D.find_all(self.app(), role="list item")
                    if D.normalised(D.name_of(node)).startswith(words)] or [0])

    def step_11(self):
        editors = [e for e in D.find_all(self.app(), role="filler", name="Note editor")
                   if D.extents(e)[2] > 0]
        if editors:
            D.press(D.find(editors[0], "the editor's Close button", role="push button",
                           name="Close"))
        self.menu_item("View", "Document and Notebook")
        first, second = self.note_id(0), self.note_id(1)
        self.tap_excerpt(self.lines[0][1])
        menu = D.find(self.app(), "the note menu", timeout=10, role="filler", name="Note menu")
        D.press(D.find(menu, "the note menu's Link", role="push button", name="Link"))
        badge = D.find(self.app(), "the link's badge", timeout=10, role="filler",
                       name="Drag to a pane")
        # The map may still be moving to the chosen note: the target is looked for after.
        time.sleep(0.5)
        x, y = self.map_node(1, "the second note's node on the map")
        plain = self.node_height(0)
        bx, by, bw, bh = D.extents(badge)
        D.drag(bx + bw / 2, by + bh / 2, x, y, steps=25)
        D.wait_for("the second note linking to the first in the store",
                   lambda: first in self.links_of(1) or None, 10)
        D.wait_for("the first note linking back to the second",
                   lambda: second in self.links_of(0) or None, 10)
        D.absent(self.app(), "the badge gone after the drop", role="filler",
                 name="Drag to a pane")
        # The link is a row of each node: the first note's node grows by it.
        D.wait_for("the first note's node showing its link",
                   lambda: self.node_height(0) > plain + 20 or None, 10)
        self.shot("11-linked")
        self.menu_item("Edit", "Undo")
        D.wait_for("both links gone after Undo",
                   lambda: not self.links_of(0) and not self.links_of(1) or None, 10)
        D.wait_for("the first note's node without its link row after Undo",
                   lambda: self.node_height(0) <= plain + 5 or None, 10)
        self.menu_item("Edit", "Redo")
        D.wait_for("both links back after Redo",
                   lambda: first in self.links_of(1) and second in self.links_of(0) or None, 10)
        self.shot("11-redone")

    def audio_comments(self, n):
        words = D.normalised(self.lines[n][0])[:20]
        return sum(bytes(c or b"").count(b"AudioNote") for h, c in self.query_store(
            "SELECT highlight_text, notes FROM BookNote WHERE topicid = ?", (self.topicid,))
            if h and words in D.normalised(h))

    def audio_bars(self, within):
        return [b for b in D.find_all(within, role="filler", name="Playback controls")
                if D.showing(b) and D.extents(b)[2] > 0]

    def bar_button(self, bar, name):
        return next((b for b in D.find_all(bar, role="push button", name=name)
                     if D.showing(b)), None)

    def bar_time(self, bar, name):
        labels = D.find_all(bar, role="label", name=name)
        return (labels[0].description or "") if labels else ""

    def play_on(self, bar, where):
        """Play on the bar: Pause shows in its place and the elapsed time runs; Pause then
        brings Play back."""
        D.press(self.bar_button(bar, "Play") or D.find(bar, f"{where}: Play", role="push button",
                                                       name="Play"))
        D.wait_for(f"{where}: Pause in Play's place", lambda: self.bar_button(bar, "Pause"), 10)
        D.wait_for(f"{where}: the elapsed time running",
                   lambda: self.bar_time(bar, "Elapsed time") not in ("", "00:00:00") or None, 10)
        self.shot(f"12-{where.replace(' ', '-')}-playing")
        D.press(self.bar_button(bar, "Pause"))
        D.wait_for(f"{where}: Play back after Pause", lambda: self.bar_button(bar, "Play"), 10)

    def choose_audio_source(self, name):
        row = D.wait_for(f"{name} in the audio source menu", lambda: next(
            (i for i in D.find_all(self.app(), role="menu item", name=name) if D.showing(i)),
            None), 10)
        self.shot("12-audio-sources")
        D.click_centre(row)

    def step_12(self):
        mp3 = os.path.join(self.out, "tone.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=3", "-c:a", "libmp3lame", mp3],
                       check=True, timeout=120)
        before = self.audio_comments(2)
        self.menu_item("View", "Document")
        # The note is named by the title step 7 gave it.
        titled = D.normalised(TITLE)
        side = D.wait_for("the titled note in the side notes", lambda: next(
            (box for name, box in self.side_notes() if name.startswith(titled)), None), 10)
        D.xdotool("mousemove", "--sync", str(int(side[0] + side[2] / 2)),
                  str(int(side[1] + side[3] / 2)), "click", "1")
        self.wait_card(2, "the commented note's card in the editor")
        D.press(D.find(self.editor(), "the editor's Add audio button", timeout=5,
                       role="push button", name="Add audio"))
        self.choose_audio_source("MP3 Files")
        dialog = D.find(self.app(), "the MP3 file dialog", timeout=10, role="dialog")
        D.find(dialog, "the dialog's file name field", timeout=5, role="text")
        D.type_text(mp3)
        D.key("Return")
        D.wait_for("the MP3 kept as an audio comment of the note",
                   lambda: self.audio_comments(2) > before or None, 15)
        bars = D.wait_for("the audio bar on the card", lambda: self.audio_bars(self.editor()), 10)
        D.wait_for("the card's bar showing the MP3's length",
                   lambda: self.bar_time(bars[0], "Total time") == "00:00:03" or None, 15)
        self.shot("12-card-bar")
        self.play_on(bars[0], "the card")
        D.press(D.find(self.editor(), "the editor's Close button", role="push button",
                       name="Close"))
        D.absent(self.app(), "the note editor closed", role="filler", name="Note editor")
        self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Outline")
        outline = D.wait_for("the outline", lambda: next((o for o in D.find_all(
            self.app(), role="filler", name="Outline") if D.showing(o) and D.extents(o)[2] > 5),
            None), 10)
        # Rows show their comments out of snippet mode: Ctrl+L in the outline, after a click
        # on a row other than the titled note's (a click on the chosen row edits its title).
        other = D.normalised(self.lines[1][0])[:20]
        row = D.wait_for("another note's outline row", lambda: next(
            (r for r in D.find_all(outline, role="list item")
             if D.normalised(D.name_of(r)).startswith(other) and D.showing(r)), None), 10)
        x, y, w, h = D.extents(row)
        D.xdotool("mousemove", "--sync", str(int(x + w / 3)), str(int(y + h / 2)), "click", "1")
        time.sleep(0.8)
        D.key("ctrl+l")
        bars = D.wait_for("the audio bar in the note's outline row",
                          lambda: self.audio_bars(outline), 15)
        D.wait_for("the row's bar showing the MP3's length",
                   lambda: self.bar_time(bars[0], "Total time") == "00:00:03" or None, 15)
        self.shot("12-outline-bar")
        self.play_on(bars[0], "the outline row")

    def step_13(self):
        self.menu_item("View", "Document")
        if not self.side_notes():
            D.press(D.find(self.app(), "the Side notes button", timeout=10, role="push button",
                           name="Side notes"))
        pane = D.wait_for("the side notes column", lambda: next(
            (c for c in D.find_all(self.app(), role="filler", name="Side notes")
             if D.showing(c) and D.extents(c)[2] > 50), None), 10)
        # A line below the excerpts, apart from them all: a drag there selects words, where
        # one starting on an excerpt would choose the excerpt.
        text, box = study_loop.line_text(self.pdf, self.body_lines[-2])
        words = D.normalised(text)[:20]
        # An empty note takes dropped words as its title; a note with one, as a comment.
        notes = lambda: {r[0]: (r[1] or "") + " " + (r[2] or "") for r in self.query_store(
            "SELECT noteid, notetitle, notes_text FROM BookNote WHERE topicid = ?",
            (self.topicid,))}
        before = notes()
        self.select_line(box)
        D.find(self.app(), "the selection menu", timeout=10, role="filler",
               name="Selection menu")
        # A press on the chosen words carries them out of the page.
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = box
        sx, sy = x + (x0 + x1) / 2 * scale, y + (y0 + y1) / 2 * scale
        cx, cy, cw, ch = D.extents(pane)
        # Low in the column, below the cards beside the page's top lines.
        D.drag(sx, sy, cx + cw / 2, cy + ch * 4 // 5, steps=25)
        made = D.wait_for("a new note holding the words", lambda: [
            n for n, c in notes().items() if n not in before and words in D.normalised(c)]
            or None, 10)
        # On the page the excerpts are on, with no excerpt of its own.
        first = self.query_store("SELECT startpage FROM BookNote WHERE noteid = ?",
                                 (self.note_id(0),))[0][0]
        page = self.query_store("SELECT startpage, highlight_text FROM BookNote WHERE noteid = ?",
                                (made[0],))[0]
        if page[0] != first or page[1]:
            raise D.StepFailed(f"the dropped words made no page note of the excerpts' page "
                               f"{first}: {page}")
        self.shot("13-dropped-on-column")

    def excerpt_text(self, noteid):
        return self.query_store("SELECT highlight_text FROM BookNote WHERE noteid = ?",
                                (noteid,))[0][0] or ""

    def step_14(self):
        self.menu_item("View", "Document and Notebook")
        noteid = self.note_id(1)
        before = self.excerpt_text(noteid)
        if "**" in before:
            raise D.StepFailed(f"the excerpt holds a cloze already: {before!r}")
        self.menu_item("Study", "Search Notes")
        # Emphasis is among the buttons of the search's outline while it is being edited.
        def shown_button(*names):
            return next((b for b in D.find_all(self.app(), role="push button")
                         if D.name_of(b) in names and D.showing(b)), None)
        D.press(D.wait_for("the notes search's Edit button",
                           lambda: shown_button("Edit", "Edit Outline"), 10))
        emphasis = D.wait_for("the notes search's Emphasis button",
                              lambda: shown_button("Emphasis", "Mark emphasis"), 10)
        self.shot("14-search")
        D.press(emphasis)
        words = D.normalised(self.lines[1][0])[:20]
        rows = lambda: [r for r in D.find_all(self.app(), role="list item")
                        if D.normalised(D.name_of(r)).startswith(words) and D.showing(r)]
        D.wait_for("the excerpt's row in the notes search", rows, 10)
        time.sleep(0.8)  # the rows are bound again for masks
        self.shot("14-cloze-mode")
        # The search's row stands over the notebook's: the narrower of the two.
        row = min(rows(), key=lambda r: D.extents(r)[2])
        # On the excerpt's first word, which an untitled row shows at its top.
        x, y, w, h = D.extents(row)
        D.xdotool("mousemove", "--sync", str(int(x + 115)), str(int(y + 25)), "click", "1")
        D.wait_for("a word of the excerpt hidden as a cloze in the store",
                   lambda: "**" in self.excerpt_text(noteid) or None, 10)
        shown = self.excerpt_text(noteid)
        if shown.replace("**", "") != before:
            raise D.StepFailed(f"the cloze changed the excerpt's words: {before!r} became "
                               f"{shown!r}")
        self.shot("14-cloze-word")
        self.menu_item("Edit", "Undo")
        D.wait_for("the word shown again after Undo",
                   lambda: self.excerpt_text(noteid) == before or None, 10)


if __name__ == "__main__":
    sys.exit(run(Cards, STEPS))
