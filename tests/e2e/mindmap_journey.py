# SPDX-License-Identifier: AGPL-3.0-or-later
"""The mind map, ink, voice and text recognition as a person reaches them through the window:
nodes made from the keyboard in the map show in the outline as the map's tree, a node dragged
onto another with the pointer becomes its child (plainly and in drag-and-drop mode), the Tools
menu's Eraser erases a pen stroke, the words of a scanned page are found and excerpted once it
is recognised, a second document's node keeps clear of the first's, a handwriting comment is
drawn on a card, a missing audio input is said, a voice comment is recorded from a tone and
plays from its node, the map is focused on a branch and left again, collapsed and expanded
from its menus, a search of the notebook dims the nodes that do not match, a node's new title
is undone and redone with the keys of the Edit menu, the in-place editor goes from a node's
title to its comment and back with the arrow keys, and the draft map's drag mode is chosen and
the map closed with the pointer.

Run by run-journey inside its own virtual display, session bus and runtime folder (which has
no sound server: the first voice steps meet that; the last one starts a server of its own in
the program's runtime folder, with a steady tone as its default input and a silent output)."""

import base64
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "notebook", "import a PDF, open it in a new notebook and make an excerpt"),
    (2, "map-tree", "nodes made in the map with Tab and Return show in the outline as its tree"),
    (3, "drag-reparent", "a node dragged onto another with the pointer becomes its child"),
    (24, "title-band", "the map wheeled until a node passes the notebook's title: the node goes "
         "under the title's band, the title's letters are not drawn over it"),
    (21, "shift-select", "Shift+clicks on two nodes select both, as the map's multi-selection; "
         "a double click on empty space leaves it"),
    (4, "menu-eraser", "the Tools menu's Eraser erases a pen stroke drawn on the page"),
    (5, "ocr-search", "the words of an image-only PDF are found and excerpted once recognised"),
    (6, "map-overlap", "the second document's node in the map keeps clear of the first's"),
    (7, "handwriting", "a handwriting comment drawn on the card in the note editor is kept, "
         "and a script gets it drawn as a picture"),
    (8, "voice-no-input", "the note editor's voice comment says so when there is no audio input"),
    (9, "no-sound-once", "reading a selection aloud says once that nothing can be heard"),
    (10, "picture-excerpt", "a rectangle excerpt over the scanned page gets its words as text"),
    (11, "rotated-scan", "the words of pages scanned sideways and upside down are found"),
    (27, "ocr-restart", "after a new start the scan's recognised words are its page's text "
         "again: the text excerpt tool dragged across its first line makes an excerpt of them"),
    (12, "voice-recorded", "a voice comment recorded from a generated tone is kept and plays"),
    (13, "map-focus", "the map focused on a branch from its node menu, left again, collapsed and "
         "expanded from the empty space's menu"),
    (14, "map-search", "a search of the notebook dims the map's nodes that do not match"),
    (15, "undo-keys", "a node's new title is undone and redone with the keys of Edit ▸ Undo and "
         "Redo, the menus not opened since the edit"),
    (31, "undo-new-node", "a node made with Tab and named at once goes whole with one Ctrl+Z, "
         "title and node, and comes back named with one Ctrl+Shift+Z"),
    (23, "f2-rename", "F2 on a chosen node edits its title in place, as Ctrl+Return does"),
    (26, "keys-only", "with the keyboard alone the map's arrows choose the node beside the chosen "
         "one and back, Delete deletes it and Ctrl+Z brings it back under its parent; Tab "
         "makes a child that lies over no other node, the tree below moving down"),
    (28, "grow-clear", "a tree grown by a folded branch opened with a click on its switch, by a "
         "branch dropped on it with the pointer and by a web comment pasted onto a node lies over "
         "no other tree, the tree below moving down; the web comment's node fits its comment"),
    (29, "grown-placed", "in notes a script makes one at a time with the map open, a second "
         "change after a first drop (a tall web comment pasted onto a dropped node) moves the "
         "trees below off the grown tree though the drop stored their places, and the tall "
         "comment's node is as tall as its page"),
    (30, "undo-drop", "a drop undone with Ctrl+Z puts the map back and opens no menu over the "
         "page; a view of the whole map made while the label of where new excerpts go is faded "
         "leaves it room when a choice of Tools shows it again"),
    (16, "group-style", "a branch given the group box style from its node menu holds its "
         "children in its box, and keeps that style over a new start until set back"),
    (17, "edit-items", "the map's in-place editor goes from a node's title to its comments and "
         "back with Down and Up; Return ends a title and breaks a comment's line"),
    (18, "map-ink", "organising with the notebook alone, Tools ▸ Pen draws a stroke on the mind "
         "map and the Highlighter a wide yellow one, stored and shown again after a new start"),
    (19, "draft-map", "the draft map's buttons answer the pointer: its drag mode is chosen from "
         "its menu and it closes"),
    (25, "rows-to-draft", "a row of the notes search dragged with the pointer into the open draft "
         "map becomes a reference there, the row's note staying where it was"),
    (32, "child-map-named", "the child map list's New Child Map opens a name field at once, on "
         "the map's name chosen whole: the name typed and Return name it, one Ctrl+Z takes the "
         "named map back to the whole map, and Ctrl+Shift+Z brings it back named"),
    (33, "child-map-list-again", "the child map list, opened again after one of its rows was "
         "chosen, lists the whole map and every child map again, the chosen one marked"),
    (20, "map-ink-beside", "with the document beside the notebook, Tools ▸ Handwriting on the "
         "Mind Map lets a drag on the map draw a stroke that is stored, and switches it off again"),
    (34, "zoom-keys", "with the document beside the notebook, Ctrl+plus and Ctrl+minus, and "
         "View ▸ Zoom In and Zoom Out, zoom the page once it was clicked and leave it alone once "
         "the map was clicked"),
    (22, "clip-over-node", "with the notebook alone, a click on a video clip's node plays the "
         "clip over the node, in a player that casts its shadow on the map; a second click stops "
         "it"),
]

CHILD_TITLES = ("Alpha node", "Beta node", "Gamma node")
# Notes a script makes in the journey's notebook while its map shows.
SCRIPTED_TITLES = ("Scripted one", "Scripted two", "Scripted three", "Scripted four")
# The lines of the scanned page: words no other document of the journey holds.
SCAN_LINES = ("Quartz lanterns glow brightly", "Seventeen purple harbours")
SCAN_PICTURE = (1240, 1754)  # pixels; the page is A4 in points
SCAN_PAGE = (595, 842)
NO_SOUND = "No sound output is available"
# The corpus's scan turned three ways (its maker, tests/corpus/make_rotated_scan.py, says how):
# a word of each page.
ROTATED_WORDS = ("violins", "walruses", "tortoises")
CLIP_NOTEBOOK = "Clip notes"
CLIP_SECONDS = 12


def image_only_pdf(path, lines, work):
    """A one-page PDF holding only a picture of the given lines, without any text: ImageMagick
    draws the picture (its own PDF writer is switched off on Debian); the PDF around the JPEG
    is written here."""
    jpg = os.path.join(work, "scan.jpg")
    args = ["convert", "-size", f"{SCAN_PICTURE[0]}x{SCAN_PICTURE[1]}", "xc:white", "-fill",
            "black", "-font", "DejaVu-Sans", "-pointsize", "56"]
    for i, line in enumerate(lines):
        args += ["-annotate", f"+120+{300 + 120 * i}", line]
    subprocess.run(args + ["-type", "TrueColor", "-quality", "92", jpg], check=True, timeout=60)
    with open(jpg, "rb") as f:
        data = f.read()
    w, h = SCAN_PAGE
    content = f"q {w} 0 0 {h} 0 0 cm /Im0 Do Q".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w} {h}] /Resources << /XObject "
        f"<< /Im0 4 0 R >> >> /Contents 5 0 R >>".encode(),
        f"<< /Type /XObject /Subtype /Image /Width {SCAN_PICTURE[0]} /Height {SCAN_PICTURE[1]} "
        f"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>"
        .encode() + b"\nstream\n" + data + b"\nendstream",
        f"<< /Length {len(content)} >>".encode() + b"\nstream\n" + content + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(path, "wb") as f:
        f.write(bytes(out))


def meets(a, b):
    """Whether two screen boxes (x, y, w, h) overlap."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and \
        b[1] < a[1] + a[3]


def holds(a, b):
    """Whether screen box a holds screen box b."""
    return a[0] <= b[0] and a[1] <= b[1] and b[0] + b[2] <= a[0] + a[2] and \
        b[1] + b[3] <= a[1] + a[3]


class MindMapJourney(study_loop.Loop):
    def prepare(self):
        study_loop.D = D
        super().prepare()

    # -- what is on screen ------------------------------------------------------------------

    def map_view(self):
        return D.find(self.app(), "the notebook pane's mind map", name="Mind map view")

    def map_node(self, text, timeout=5):
        return D.find(self.map_view(), f"the node '{text}' in the mind map", timeout=timeout,
                      role="list item", contains=text)

    def children_of(self, noteid):
        return D.Scripting().note(noteid).get("childNotes", [])

    def note_title(self, noteid):
        rows = self.query_store("SELECT notetitle FROM BookNote WHERE noteid = ?", (noteid,))
        return rows[0][0] if rows else None

    def zoom_to_fit(self):
        """The map's own Zoom To Fit, from the menu a click on empty space opens (a first click
        may only end the selection or close a menu). Without it the map stays as it is."""
        for _ in range(3):
            x, y = self.empty_point()
            D.xdotool("mousemove", "--sync", str(x), str(y))
            D.xdotool("click", "1")
            time.sleep(1.0)  # apart: two clicks in a row would make a new node
            shown = self.shown_enabled(self.app(), "push button", "Zoom To Fit")
            if shown:
                D.press(shown[0])
                time.sleep(1.2)
                return True
        return False

    def map_names(self):
        """The names of the map's unfolded nodes, on screen or scrolled away: the canvas lists
        them all (the tree walk passes over those out of sight)."""
        shown = D.find_all(self.map_view(), role="list item")
        if not shown:
            return []
        canvas = shown[0].parent
        return [D.normalised(D.name_of(canvas.getChildAtIndex(i)))
                for i in range(canvas.childCount)]

    def shows_node(self, text):
        return any(D.normalised(text) in n for n in self.map_names())

    def empty_point(self):
        """A point of the map view clear of every node (with a margin)."""
        mx, my, mw, mh = D.extents(self.map_view())
        boxes = [D.extents(n) for n in D.find_all(self.map_view(), role="list item")]
        for fx, fy in ((0.5, 0.7), (0.1, 0.9), (0.9, 0.9), (0.1, 0.2), (0.9, 0.2), (0.5, 0.95)):
            x, y = int(mx + mw * fx), int(my + mh * fy)
            if not any(bx - 30 <= x <= bx + bw + 30 and by - 30 <= y <= by + bh + 30
                       for bx, by, bw, bh in boxes):
                return x, y
        raise D.StepFailed("the map has no empty space to click")

    def map_command(self, name, node=None, title_band=False):
        """Runs a command of the menu a click opens: a node's menu when `node` names one, else
        the empty space's. A first click may only end a selection or close another menu. A
        group box is clicked on its title band: its middle holds its children."""
        for _ in range(3):
            if node:
                x, y, w, h = D.extents(self.map_node(node))
                x, y = (x + 40, y + 18) if title_band else (x + w // 2, y + h // 2)
            else:
                x, y = self.empty_point()
            D.xdotool("mousemove", "--sync", str(x), str(y))
            D.xdotool("click", "1")
            time.sleep(1.0)  # apart: two clicks in a row would be a double click
            shown = self.shown_enabled(self.app(), "push button", name)
            if shown:
                D.press(shown[0])
                time.sleep(1.2)
                return
        where = f"the node '{node}'" if node else "the map's empty space"
        raise D.StepFailed(f"a click on {where} offers no '{name}'")

    def mindclose(self, noteid):
        rows = self.query_store("SELECT mindclose FROM BookNote WHERE noteid = ?", (noteid,))
        return bool(rows and rows[0][0])

    def click_node(self, text):
        x, y, w, h = D.extents(self.map_node(text))
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        time.sleep(0.8)

    def type_title(self, title):
        D.type_text(title)
        time.sleep(0.3)
        D.key("Return")  # ends the title editor
        time.sleep(1.0)

    def node_drag(self, text, onto, hold=0.2, steps=12):
        """Presses on a node, moves onto another node as a hand does, and lets go."""
        x0, y0, w0, h0 = D.extents(self.map_node(text))
        x1, y1, w1, h1 = D.extents(self.map_node(onto))
        ax, ay, bx, by = x0 + w0 // 2, y0 + h0 // 2, x1 + w1 // 2, y1 + h1 // 2
        D.xdotool("mousemove", "--sync", str(ax), str(ay))
        D.xdotool("mousedown", "1")
        time.sleep(hold)
        for i in range(1, steps + 1):
            D.xdotool("mousemove", "--sync", str(int(ax + (bx - ax) * i / steps)),
                      str(int(ay + (by - ay) * i / steps)))
            time.sleep(0.05)
        time.sleep(0.3)
        D.xdotool("mouseup", "1")
        time.sleep(1.5)

    def stored_children(self, noteid):
        rows = self.query_store("SELECT mindlinks FROM BookNote WHERE noteid = ?", (noteid,))
        links = rows[0][0] if rows and rows[0][0] else ""
        return [i for i in links.split("|") if i]

    def note_named(self, title):
        rows = self.query_store("SELECT noteid FROM BookNote WHERE topicid = ? AND notetitle = ?",
                                (self.topicid, title))
        if len(rows) != 1:
            raise D.StepFailed(f"{len(rows)} notes titled {title!r} in the store")
        return rows[0][0]

    def outline_rows(self):
        """The outline's rows in order, each with its depth as the row draws it (the fold
        control is indented by the row's level)."""
        rows = []
        for item in D.find_all(self.app(), role="list item"):
            folds = [c for c in D.walk(item) if D.role_name(c) == "push button"
                     and "Fold" in D.name_of(c)]
            if folds and D.extents(item)[2] > 300:
                rows.append((D.name_of(item), D.extents(folds[0])[2], D.extents(item)[1]))
        rows.sort(key=lambda r: r[2])
        return [(name, indent) for name, indent, _ in rows]

    # -- the steps --------------------------------------------------------------------------

    def step_1(self):
        study_loop.Loop.step_1(self)
        study_loop.Loop.open_in_new_notebook(self)
        self.document_area = D.extents(D.find(self.app(), "page 1 of the document",
                                               role="image", name="Page 1"))
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.zoom_to_fit()
        self.shot("01-map")

    def step_2(self):
        # Tab makes a child of the excerpt's node, Return a sibling after it; Tab again a child
        # of that sibling. Each new node opens its title editor, which Return ends.
        self.click_node(D.normalised(self.note_text)[:20])
        D.key("Tab")
        time.sleep(1.0)
        self.type_title(CHILD_TITLES[0])
        D.key("Return")
        time.sleep(1.0)
        self.type_title(CHILD_TITLES[1])
        D.key("Tab")
        time.sleep(1.0)
        self.type_title(CHILD_TITLES[2])
        self.shot("02-made-in-the-map")
        alpha, beta, gamma = (self.note_named(t) for t in CHILD_TITLES)
        self.ids = {"alpha": alpha, "beta": beta, "gamma": gamma}
        if self.stored_children(self.noteid) != [alpha, beta] or \
                self.stored_children(beta) != [gamma]:
            raise D.StepFailed("the store does not hold the map's tree: the excerpt's children "
                               f"{self.stored_children(self.noteid)}, Beta's "
                               f"{self.stored_children(beta)}")
        self.menu_item("View", "Outline")
        time.sleep(1.5)
        self.shot("02-outline")
        rows = self.outline_rows()
        names = [D.normalised(n) for n, _ in rows]
        want = [D.normalised(self.note_text)] + [D.normalised(t) for t in CHILD_TITLES]
        try:
            start = names.index(want[0])
        except ValueError:
            raise D.StepFailed(f"the outline has no row for the excerpt: {names}") from None
        got = rows[start:start + 4]
        if [D.normalised(n) for n, _ in got] != want:
            raise D.StepFailed(f"the outline lists {names[start:]}, the map's tree is {want}")
        excerpt, a, b, g = (indent for _, indent in got)
        if not (excerpt < a == b < g):
            raise D.StepFailed("the outline's rows are not indented as the map's tree: "
                               f"{[(n, i) for n, i in got]}")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)

    def step_3(self):
        ids = getattr(self, "ids", None)
        if not ids:
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.zoom_to_fit()
        # A plain drag: the node floats under the pointer and lands on the other node.
        self.node_drag(CHILD_TITLES[2], CHILD_TITLES[0])
        self.shot("03-dragged")
        if ids["gamma"] not in self.stored_children(ids["alpha"]) or \
                ids["gamma"] in self.stored_children(ids["beta"]):
            raise D.StepFailed("a drag of Gamma onto Alpha left the tree as it was: Alpha's "
                               f"children {self.stored_children(ids['alpha'])}, Beta's "
                               f"{self.stored_children(ids['beta'])}")
        # The same in drag-and-drop mode, where the node is dragged as its link.
        toggle = self.shown_enabled(self.app(), "push button", "Drag and drop")
        if not toggle:
            raise D.StepFailed("the map shows no 'Drag and drop' mode button")
        D.click_centre(toggle[0])
        time.sleep(0.8)
        try:
            self.zoom_to_fit()
            self.node_drag(CHILD_TITLES[1], CHILD_TITLES[0])
            self.shot("03-dragged-in-drag-mode")
            # Dropped as its link (the mode's default), the note arrives under Alpha.
            titles = [self.note_title(i) for i in self.stored_children(ids["alpha"])]
            if CHILD_TITLES[1] not in titles:
                raise D.StepFailed("in drag-and-drop mode a drag of Beta onto Alpha brought "
                                   f"nothing to Alpha: its children are {titles}")
        finally:
            D.click_centre(self.shown_enabled(self.app(), "push button", "Drag and drop")[0])
            time.sleep(0.5)

    def step_24(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.zoom_to_fit()
        title = D.wait_for("the map's Idea box button naming the notebook",
                           lambda: self.shown_button("Idea box"), 10)
        tx, ty, tw, th = D.extents(title)
        mx, my, mw, mh = D.extents(self.map_view())
        before = self.shot("24-before-wheel")

        def under_title():
            for node in D.find_all(self.map_view(), role="list item"):
                x, y, w, h = D.extents(node)
                if w > 0 and h > 0 and x < tx + tw and tx < x + w and y < ty + th and ty < y + h:
                    return D.name_of(node)
            return None
        # The wheel over the map's empty middle moves the nodes up, one notch at a time, until
        # one of them lies where the title is.
        x, y = self.empty_point()
        D.move_pointer(x, y)
        crossing = None
        for _ in range(40):
            D.xdotool("click", "5")
            time.sleep(0.3)
            crossing = under_title()
            if crossing:
                break
        if not crossing:
            raise D.StepFailed("forty notches of the wheel brought no node under the map's title "
                               f"at {(tx, ty, tw, th)}")
        time.sleep(0.8)
        after = self.shot("24-node-under-title")
        # The title's own rectangle looks as it did over empty map: its letters and the band.
        changed = D.pixels_changed(before, after, (tx, ty, tw, th))
        if changed > 0.02 * tw * th:
            raise D.StepFailed(f"with the node '{D.normalised(crossing)[:30]}' under the title, "
                               f"{changed} of the title's {tw * th} pixels changed: the node is "
                               "drawn through the title's letters")
        # Below the band the nodes are drawn as ever: the wheel moved them, it did not hide them.
        if D.pixels_changed(before, after, (mx, ty + th + 5, mw, max(10, my + mh - ty - th - 60))) \
                == 0:
            raise D.StepFailed("the wheel changed nothing of the map below its title")
        self.zoom_to_fit()

    def node_selected(self, text):
        node = self.map_node(text)
        return D._safe(lambda: node.getState().contains(D.pyatspi.STATE_SELECTED), False)

    def step_21(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.zoom_to_fit()
        titles = list(CHILD_TITLES[:2])
        for title in titles:
            x, y, w, h = D.extents(self.map_node(title))
            D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
            D.xdotool("keydown", "shift")
            D.xdotool("click", "1")
            D.xdotool("keyup", "shift")
            time.sleep(1.2)
        self.shot("21-shift-selected")
        picked = [t for t in titles if self.node_selected(t)]
        if picked != titles:
            raise D.StepFailed(f"Shift+clicks on {titles} left {picked} selected")
        # A double click on empty space ends the multi-selection (and makes no node there).
        x, y = self.empty_point()
        D.xdotool("mousemove", "--sync", str(x), str(y))
        D.xdotool("click", "--repeat", "2", "--delay", "120", "1")
        time.sleep(1.5)
        still = [t for t in titles if self.node_selected(t)]
        if still:
            raise D.StepFailed(f"a double click on empty space left {still} selected")

    def ink_stroke(self, y, x0, x1):
        D.drag(x0, y, x1, y, steps=20)
        time.sleep(1.5)

    def step_4(self):
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        (px, py, pw, ph), _ = self.page_frame(1)
        y = py + ph * 0.70
        x0, x1 = px + pw * 0.15, px + pw * 0.65
        before = self.page_strip("04-before", y, x0 - 10, x1 + 10)
        # The Eraser chosen from the menu first of all tools draws nothing.
        self.menu_item("Tools", "Eraser")
        time.sleep(1.0)
        self.ink_stroke(y, x0, x1)
        first = self.page_strip("04-eraser-first", y, x0 - 10, x1 + 10)
        if self.pixels_apart(before, first) > 200:
            raise D.StepFailed("Tools ▸ Eraser, the first tool chosen, drew a stroke on the page "
                               f"({self.pixels_apart(before, first)} pixels changed)")
        self.menu_item("Tools", "Pen")
        time.sleep(1.0)
        self.ink_stroke(y, x0 + 20, x1 - 20)
        inked = self.page_strip("04-pen", y, x0 - 10, x1 + 10)
        drawn = self.pixels_apart(before, inked)
        if drawn < 200:
            raise D.StepFailed(f"Tools ▸ Pen drew no stroke on the page ({drawn} pixels changed)")
        self.menu_item("Tools", "Eraser")
        time.sleep(1.0)
        self.ink_stroke(y, x0, x1)
        erased = self.page_strip("04-erased", y, x0 - 10, x1 + 10)
        left = self.pixels_apart(before, erased)
        if left > drawn // 4:
            raise D.StepFailed(f"Tools ▸ Eraser did not erase the pen stroke: {left} of its "
                               f"{drawn} pixels are still drawn")
        self.menu_item("Tools", "Select")
        time.sleep(0.8)

    def recognition_file(self, md5):
        return os.path.join(self.home, "cache", "Ambrel", "Corvanelle", "OCRCacheFiles",
                            f"{md5}.texts", "1.1")

    def step_5(self):
        scan = os.path.join(self.out, "scan.pdf")
        image_only_pdf(scan, SCAN_LINES, self.out)
        text = subprocess.run(["pdftotext", scan, "-"], capture_output=True, text=True,
                              timeout=60).stdout
        if text.strip():
            raise D.StepFailed(f"the generated scan is not image-only: it reads {text!r}")
        self.import_through_panel(scan)
        docs = D.wait_for("scan.pdf in the library", lambda: self.documents_named("scan.pdf"), 15)
        md5 = docs[0].get("bookMd5")
        # While the page is read its progress shows on it: a dark panel low on the page. The
        # screen is watched, not the accessibility tree, which a loaded machine walks slower
        # than a page is read.
        x, y, w, h = self.document_area
        panel = (int(x + w / 2 - 70), int(y + h - 175), 140, 60)
        frames = os.path.join(self.out, "recognising.png")

        def progress_drawn():
            D.screenshot(frames)
            return D.pixels_differing(frames, panel, background="ffffff") > 0.6
        D.wait_for("the recognition progress drawn on the page", progress_drawn, 60, 0.05)
        self.shot("05-recognising")
        path = self.recognition_file(md5)
        D.wait_for("the page's recognised text kept", lambda: os.path.exists(path), 180, 0.5)
        D.wait_for("the recognition progress gone", lambda: not [
            n for n in D.find_all(self.app(), name="Recognition progress") if D.showing(n)], 10)
        self.shot("05-recognised")
        # The document's search finds a recognised word.
        buttons = [b for b in D.find_all(self.app(), role="push button",
                                         name="Search in documents") if D.showing(b)]
        if not buttons:
            raise D.StepFailed("no 'Search in documents' button shows")
        D.click_centre(buttons[0])
        field = D.wait_for("the search field", lambda: next(
            (t for t in D.find_all(self.app(), role="text") if D.extents(t)[2] > 50
             and "earch" in (D.name_of(t) or "") and D.showing(t)
             and D.name_of(t) != "Search notebook"), None), 10)
        D.click_centre(field)
        D.type_text("lanterns")
        D.key("Return")
        D.wait_for("a search result for a recognised word", lambda: [
            r for r in D.find_all(self.app(), contains="page")
            if (D.name_of(r) or "").startswith("Result ") and D.showing(r)], 30)
        self.shot("05-search-result")
        done = [b for b in D.find_all(self.app(), role="push button", name="Done")
                if D.showing(b)]
        if done:
            D.click_centre(done[0])
        else:
            D.key("Escape")
        time.sleep(0.8)
        # The recognised words are the page's text: the text excerpt tool dragged across the
        # first line makes an excerpt that reads them.
        self.excerpt_scan_line("05-excerpt", "after the search")

    def excerpt_scan_line(self, shot, when):
        """Drags the text excerpt tool across the first line of the scan's page 1 and expects an
        excerpt reading the line's recognised words."""
        before = set(self.excerpt_notes())
        pages = [p for p in D.find_all(self.app(), role="image", name="Page 1")
                 if D.showing(p) and D.extents(p)[2] > 100 and p.childCount]
        if not pages:
            raise D.StepFailed(f"the scan's page 1 is not shown {when}")
        self.menu_item("Tools", "Text Excerpt")
        time.sleep(0.8)
        x, y, w, h = D.extents(pages[-1].getChildAtIndex(0))
        scale = w / SCAN_PAGE[0]
        px = SCAN_PAGE[0] / SCAN_PICTURE[0]  # points a picture pixel
        mid = y + (300 - 20) * px * scale
        D.drag(x + 110 * px * scale, mid, x + 1000 * px * scale, mid)
        made = D.wait_for(f"an excerpt of the recognised line {when}", lambda: {
            k: v for k, v in self.excerpt_notes().items() if k not in before}, 10)
        self.shot(shot)
        noteid, text = next(iter(made.items()))
        text = D.normalised(text)
        if "lanterns" not in text.lower():
            raise D.StepFailed(f"the excerpt of the recognised line {when} reads {text!r}")
        # Made of the page's text, not a picture of the line recognised on its own.
        picture = self.query_store("SELECT length(highlight_pic) FROM BookNote WHERE noteid = ?",
                                   (noteid,))
        if picture and picture[0][0]:
            raise D.StepFailed(f"the excerpt of the line {when} is a picture: the page had no "
                               "text to excerpt")

    def step_6(self):
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.5)
        self.zoom_to_fit()
        self.shot("06-map")
        boxes = {}
        for name in ("ltnews20", "scan"):
            nodes = [n for n in D.find_all(self.map_view(), role="list item", name=name)]
            if not nodes:
                raise D.StepFailed(f"the map shows no node for the document '{name}'")
            boxes[name] = D.extents(nodes[0])
        (ax, ay, aw, ah), (bx, by, bw, bh) = boxes["ltnews20"], boxes["scan"]
        if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
            raise D.StepFailed(f"the two documents' nodes lie over each other: {boxes}")

    def select_tool(self):
        """Tools ▸ Select, unless it is the tool already (chosen again it offers its modes)."""
        item = self.open_menu("Tools", "Select")
        chosen = item.getState().contains(D.pyatspi.STATE_CHECKED)
        D.key("Escape")
        time.sleep(0.3)
        if not chosen:
            self.menu_item("Tools", "Select")
            time.sleep(0.5)

    def open_editor(self):
        """The note editor of the journey's first excerpt, from its note menu on page 1."""
        self.select_tool()
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)
        tabs = [t for t in D.find_all(self.app(), name="ltnews20")
                if D.showing(t) and D.extents(t)[1] < 130 and D.role_name(t) == "label"]
        if tabs:
            D.click_centre(tabs[0])
            time.sleep(1.5)
        self.tap_excerpt(self.body_box)
        D.press(D.find(self.app(), "the note menu's 'Note' command", timeout=5,
                       role="push button", name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=5, role="filler",
                        name="Note editor")
        time.sleep(0.8)
        return editor

    def close_editor(self):
        closers = self.shown_enabled(self.app(), "push button", "Close")
        if closers:
            D.press(closers[0])
            time.sleep(0.8)

    def drawn_strokes(self):
        """How many strokes the note's card drawing holds in the store (its comments blob
        keeps a drawing comment with one zipped point list a stroke)."""
        rows = self.query_store("SELECT notes FROM BookNote WHERE noteid = ?", (self.noteid,))
        blob = bytes(rows[0][0] or b"") if rows else b""
        return blob.count(b"points_zipped") if b"PaintNote" in blob else 0

    def step_7(self):
        editor = self.open_editor()
        self.start_card_drawing(editor)
        self.shot("07-drawing")
        done = self.shown_enabled(editor, "push button", "Done")
        if not done:
            raise D.StepFailed("'Draw on the card' shows no drawing tools (no Done button)")
        x, y, w, h = D.extents(D.find(editor, "the card", role="filler", name="Note card"))
        top = y + h * 0.5
        D.drag(x + w * 0.2, top, x + w * 0.8, top + 30, steps=20)
        time.sleep(0.5)
        D.drag(x + w * 0.2, top + 60, x + w * 0.8, top + 40, steps=20)
        time.sleep(1.0)
        self.shot("07-drawn")
        D.press(done[0])
        D.wait_for("the card's two strokes kept as a drawing comment of the note",
                   lambda: self.drawn_strokes() >= 2, 10)
        self.shot("07-done")
        self.close_editor()
        # A script asking for the note's pictures gets the drawing drawn: its strokes on the
        # comment's picture, on a clear ground.
        def comment_picture():
            records = D.Scripting().dictionaries([self.noteid], with_image=True)
            comments = records[0].get("CmDs", []) if records else []
            return next((c["IMag"] for c in comments if c.get("IMag")), None)
        picture = D.wait_for("the drawing comment's picture for scripts", comment_picture, 10)
        flat = os.path.join(self.out, "07-comment-picture.png")
        subprocess.run(["convert", picture, "-background", "white", "-flatten", flat],
                       check=True, timeout=60)
        inked = D.pixels_differing(flat, (0, 0, 4000, 4000), "ffffff")
        if inked < 0.002:
            raise D.StepFailed(f"the drawing comment's picture for scripts shows no strokes "
                               f"({inked:.4f} of it inked)")

    @staticmethod
    def sound_device_present():
        """Whether this machine has a sound card the program could reach without a server."""
        try:
            with open("/proc/asound/cards") as f:
                return "no soundcards" not in f.read()
        except OSError:
            return False

    def step_8(self):
        if self.sound_device_present():
            raise D.StepSkipped("this machine has a sound card: the missing input is not met")
        editor = self.open_editor()
        self.add_audio_from_microphone(editor)
        # This run has no sound server: no audio input, and the program says so.
        alert = D.wait_for("the program saying there is no audio input", lambda: [
            a for a in D.find_all(self.app(), role="alert")
            if "recording device" in " ".join(D.name_of(c) for c in D.walk(a))], 10)
        self.shot("08-no-audio-input")
        D.key("Return")
        time.sleep(0.8)
        if D.find_all(self.app(), role="alert"):
            D.key("Escape")
        self.close_editor()
        del alert

    def no_sound_said(self):
        return [n for n in D.find_all(self.app(), role="label", contains=NO_SOUND)
                if D.showing(n)]

    def step_9(self):
        if self.sound_device_present():
            raise D.StepSkipped("this machine has a sound card: the missing output is not met")
        self.select_tool()
        self.document_tab("ltnews20")
        # A line of page 1 selected and read aloud from its selection menu: this run has no
        # sound server, and the program says nothing can be heard.
        _, box = study_loop.line_text(self.pdf, self.body_lines[1])
        self.select_line(box)
        menu = D.find(self.app(), "the selection menu", role="filler", name="Selection menu")
        D.press(D.find(menu, "the selection menu's Speak", role="push button", name="Speak"))
        D.wait_for("the program saying no sound output is available", self.no_sound_said, 10,
                   0.05)
        self.shot("09-no-sound")
        D.wait_for("the message gone", lambda: not self.no_sound_said(), 15)
        # The excerpt read aloud from its note menu plays as silently, and is not told again.
        menu = self.tap_excerpt(self.body_box)
        D.press(D.find(menu, "the note menu's Speak", role="push button", name="Speak"))
        end = time.monotonic() + 6
        while time.monotonic() < end:
            if self.no_sound_said():
                self.shot("09-said-again")
                raise D.StepFailed("a second reading aloud said again that no sound output "
                                   "is available")
            time.sleep(0.1)
        self.shot("09-not-said-again")
        # The window still answers: the speech server that has nothing to play into is
        # never waited for.
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.map_view()
        self.menu_item("View", "Document and Notebook")
        time.sleep(1.0)

    def document_tab(self, name):
        """Brings the document named `name` forward by its tab above the pages."""
        tabs = [t for t in D.find_all(self.app(), name=name)
                if D.showing(t) and D.extents(t)[1] < 130 and D.role_name(t) == "label"]
        if not tabs:
            raise D.StepFailed(f"no tab of the document '{name}' shows")
        D.click_centre(tabs[0])
        time.sleep(1.5)

    def menu_checked(self, menu, item):
        checked = self.open_menu(menu, item).getState().contains(D.pyatspi.STATE_CHECKED)
        D.key("Escape")
        time.sleep(0.3)
        return checked

    def shown_page(self, number):
        pages = [p for p in D.find_all(self.app(), role="image", name=f"Page {number}")
                 if D.showing(p) and D.extents(p)[2] > 100 and p.childCount]
        if not pages:
            raise D.StepFailed(f"page {number} of the document does not show")
        return D.extents(pages[-1].getChildAtIndex(0))

    def step_10(self):
        self.select_tool()
        self.document_tab("scan")
        if not self.menu_checked("Tools", "Recognise Text Automatically"):
            self.menu_item("Tools", "Recognise Text Automatically")
            time.sleep(0.8)
        before = set(self.query_store(
            "SELECT noteid FROM BookNote WHERE topicid = ?", (self.topicid,)))
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.8)
        # A rectangle around the scan's second line (its baseline 420 pixels down).
        x, y, w, h = self.shown_page(1)
        scale = w / SCAN_PICTURE[0]
        D.drag(x + 90 * scale, y + 355 * scale, x + 900 * scale, y + 445 * scale, steps=16)

        def made():
            rows = self.query_store("SELECT noteid FROM BookNote WHERE topicid = ?",
                                    (self.topicid,))
            return [r[0] for r in set(rows) - before]
        new = D.wait_for("the rectangle excerpt's note", made, 10)
        if len(new) != 1:
            raise D.StepFailed(f"{len(new)} notes made by one rectangle excerpt")
        self.shot("10-picture-excerpt")

        def text():
            d = D.Scripting().dictionaries(new)
            return D.normalised(d[0].get("EcTl", "")) if d else ""
        try:
            D.wait_for("the picture excerpt's recognised text", lambda: "purple" in
                       text().lower(), 60, 0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the picture excerpt's text reads {text()!r}, the line is "
                               f"{SCAN_LINES[1]!r}") from None
        self.shot("10-picture-excerpt-text")
        self.select_tool()

    def search_field(self):
        """The document search's field, opening the search when it is not shown."""
        def shown():
            return next((t for t in D.find_all(self.app(), role="text")
                         if D.extents(t)[2] > 50 and "earch" in (D.name_of(t) or "")
                         and D.showing(t) and D.name_of(t) != "Search notebook"), None)
        if not shown():
            buttons = [b for b in D.find_all(self.app(), role="push button",
                                             name="Search in documents") if D.showing(b)]
            if not buttons:
                raise D.StepFailed("no 'Search in documents' button shows")
            D.click_centre(buttons[0])
        return D.wait_for("the search field", shown, 10)

    def search_results(self, word, page):
        """Searches the open document for a word; answers the results on the given page."""
        field = self.search_field()
        D.set_text(field, word)
        D.click_centre(field)
        D.key("End")
        D.key("Return")
        return D.wait_for(f"a search result for '{word}' on page {page}", lambda: [
            D.name_of(r) for r in D.find_all(self.app(), contains=f"page {page}")
            if (D.name_of(r) or "").startswith("Result ") and D.showing(r)], 30)

    def step_11(self):
        self.select_tool()
        scan = os.path.join(self.corpus, "pdf", "scan-rotated.pdf")
        self.import_through_panel(scan)
        docs = D.wait_for("scan-rotated.pdf in the library",
                          lambda: self.documents_named("scan-rotated.pdf"), 15)
        md5 = docs[0].get("bookMd5")
        # Each page is read as it is shown: the first, then the others turned to.
        for page in (1, 2, 3):
            path = os.path.join(os.path.dirname(self.recognition_file(md5)), f"{page}.1")
            if page > 1:
                D.key("Next")
            try:
                D.wait_for(f"page {page}'s recognised text kept", lambda: os.path.exists(path),
                           180, 0.5)
            except D.StepFailed:
                self.shot(f"11-page-{page}-unread")
                raise
            self.shot(f"11-page-{page}")
        for page, word in enumerate(ROTATED_WORDS, 1):
            try:
                self.search_results(word, page)
            except D.StepFailed:
                self.shot(f"11-no-{word}")
                raise D.StepFailed(f"the search finds no '{word}' on page {page} of the turned "
                                   "scan") from None
            self.shot(f"11-found-{word}")
        done = [b for b in D.find_all(self.app(), role="push button", name="Done")
                if D.showing(b)]
        if done:
            D.click_centre(done[0])
        else:
            D.key("Escape")
        time.sleep(0.8)

    def board_after_start(self):
        """After a new start: the notebook's study board, opened from the library unless the
        start brought it back."""
        self.main_window(timeout=20)
        time.sleep(1.0)
        if not D.find_all(self.app(), role="filler", name="Study board"):
            D.press(D.find(self.app(), "the library's 'Notebooks' button", timeout=20,
                           role="push button", name="Notebooks"))
            time.sleep(0.5)
            D.click_centre(D.find(self.app(), "the notebook in the library", timeout=10,
                                  role="filler", name=study_loop.NOTEBOOK_TITLE,
                                  description="Notebook"))
            D.find(self.app(), "the study board", timeout=15, role="filler",
                   name="Study board")
            time.sleep(1.0)

    def step_27(self):
        # A page recognised once is not read again: after a new start its saved words are the
        # page's text straight away.
        self.select_tool()
        self.quit_from_menu()
        self.start()
        self.board_after_start()
        self.document_tab("scan")
        time.sleep(1.5)
        self.excerpt_scan_line("27-excerpt-after-restart", "after a new start")
        self.select_tool()

    def audio_comments(self):
        """How many voice comments the note holds in the store."""
        rows = self.query_store("SELECT notes FROM BookNote WHERE noteid = ?", (self.noteid,))
        blob = bytes(rows[0][0] or b"") if rows else b""
        return blob.count(b"AudioNote")

    def step_12(self):
        if not (shutil.which("pulseaudio") and shutil.which("pactl")):
            raise D.StepSkipped("no sound server to make an input from (scripts/setup installs "
                                "pulseaudio)")
        before = self.audio_comments()
        # The program learns of a sound server when it starts: quit, start the server, start
        # again and open the notebook.
        self.quit_from_menu()
        self.start_sound_server()
        try:
            self.start()
            self.board_after_start()
            editor = self.open_editor()
            self.add_audio_from_microphone(editor)
            recorder = D.find(self.app(), "the voice recorder", timeout=10,
                              name="Voice recorder")
            if [a for a in D.find_all(self.app(), role="alert") if D.showing(a)]:
                self.shot("12-alert")
                raise D.StepFailed("the program says there is no audio input while the tone "
                                   "plays into the default input")
            # Seconds of the tone: the recording grows in the program's temporary folder once
            # the media pipeline runs, which takes a while on a loaded machine.
            D.wait_for("seconds of the tone recorded", lambda: self.recorded_bytes() > 20000,
                       60, 0.2)
            self.shot("12-recording")
            stop = D.find(recorder, "the recorder's stop button", timeout=5,
                          role="push button", name="Stop recording")
            D.press(stop)
            D.wait_for("the recording kept as a voice comment of the note",
                       lambda: self.audio_comments() > before, 20)
            D.wait_for("the recorder closed", lambda: not [
                r for r in D.find_all(self.app(), name="Voice recorder") if D.showing(r)], 10)
            self.shot("12-recorded")
            self.check_recording()
            self.close_editor()
            # A click on the note's node in the map plays its recording: the program's stream
            # shows on the sound server.
            self.menu_item("View", "Mind Map")
            time.sleep(1.5)
            self.zoom_to_fit()
            self.click_node(D.normalised(self.note_text)[:20])
            D.wait_for("the recording playing on the sound server", self.program_streams, 10,
                       0.1)
            self.shot("12-playing")
            D.key("Escape")
        finally:
            self.stop_sound_server()

    def recorded_bytes(self):
        top = os.path.join(self.home, "cache")
        sizes = [0]
        for folder, _, files in os.walk(top):
            if os.path.basename(folder) == "recordings":
                sizes += [os.path.getsize(os.path.join(folder, f)) for f in files]
        return max(sizes)

    def program_streams(self):
        done = subprocess.run(["pactl", "list", "short", "sink-inputs"],
                              env=self.sound_environment(), capture_output=True, text=True,
                              timeout=10)
        return [line for line in done.stdout.splitlines() if line.strip()]

    def check_recording(self):
        """The newest voice comment's media in the store holds seconds of the tone."""
        rows = self.query_store("SELECT notes FROM BookNote WHERE noteid = ?", (self.noteid,))
        blob = bytes(rows[0][0] or b"")
        at = blob.rfind(b"AudioNote")
        hashes = re.findall(rb"[0-9a-f]{32}", blob[:at])
        if not hashes:
            raise D.StepFailed("the voice comment names no recording")
        media = self.query_store("SELECT data FROM Media WHERE md5 = ?",
                                 (hashes[-1].decode(),))
        if not media or not media[0][0]:
            raise D.StepFailed(f"the store holds no media for the recording {hashes[-1]!r}")
        path = os.path.join(self.out, "recording.mp4")
        with open(path, "wb") as f:
            f.write(bytes(media[0][0]))
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                "-of", "csv=p=0", path], capture_output=True, text=True,
                               timeout=60)
        seconds = float(probe.stdout.strip() or 0)
        level = subprocess.run(["ffmpeg", "-hide_banner", "-i", path, "-af", "volumedetect",
                                "-f", "null", "-"], capture_output=True, text=True, timeout=60)
        mean = re.search(r"mean_volume: (-?[0-9.]+) dB", level.stderr)
        if seconds < 1.0 or not mean or float(mean.group(1)) < -40:
            loudness = mean.group(1) if mean else "?"
            raise D.StepFailed(f"the stored recording is {seconds:.2f} s long at {loudness} "
                               "dB: not the tone")

    def step_13(self):
        ids = getattr(self, "ids", None)
        if not ids:
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        excerpt = D.normalised(self.note_text)[:20]
        alpha = CHILD_TITLES[0]
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.5)
        self.zoom_to_fit()
        # Focus from Alpha's own menu: the map shows Alpha's branch and nothing above it.
        self.map_command("Focus", node=alpha)
        try:
            D.wait_for("the map showing Alpha's branch alone", lambda: self.shows_node(alpha)
                       and not self.shows_node(excerpt), 10)
        except D.StepFailed:
            self.shot("13-not-focused")
            raise D.StepFailed(f"Focus on Alpha left the map showing {self.map_names()}") \
                from None
        self.shot("13-focused")
        # The empty space's menu leaves the focus: the whole notebook is back.
        self.map_command("Exit Focus")
        try:
            D.wait_for("the map showing the whole notebook", lambda: self.shows_node(excerpt)
                       and self.shows_node(alpha), 10)
        except D.StepFailed:
            self.shot("13-still-focused")
            raise D.StepFailed(f"Exit Focus left the map showing {self.map_names()}") from None
        self.shot("13-whole")
        # Collapse all folds every branch, the document's too, so that its node alone shows,
        # and keeps the excerpt's branch closed in the store; Expand all brings them back and
        # opens it again.
        self.zoom_to_fit()
        self.map_command("Collapse all")
        try:
            D.wait_for("the branches folded", lambda: self.shows_node("ltnews20") and not any(
                self.shows_node(t) for t in (excerpt,) + CHILD_TITLES), 10)
        except D.StepFailed:
            self.shot("13-not-collapsed")
            raise D.StepFailed(f"Collapse all left the map showing {self.map_names()}") \
                from None
        self.shot("13-collapsed")
        D.wait_for("the excerpt's branch stored as closed", lambda: self.mindclose(self.noteid),
                   10)
        self.map_command("Expand all")
        try:
            D.wait_for("the branches shown again", lambda: all(
                self.shows_node(t) for t in (excerpt, alpha, CHILD_TITLES[2])), 10)
        except D.StepFailed:
            self.shot("13-not-expanded")
            raise D.StepFailed(f"Expand all left the map showing {self.map_names()}") from None
        self.shot("13-expanded")
        D.wait_for("the excerpt's branch stored as open",
                   lambda: not self.mindclose(self.noteid), 10)

    def node_contrast(self, png, text):
        """How strongly a node's box is drawn: the spread of its grey levels (a dimmed node's
        text and border lie close to its background)."""
        x, y, w, h = D.extents(self.map_node(text))
        out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                              "-colorspace", "Gray", "-format", "%[fx:standard_deviation]",
                              "info:"], check=True, capture_output=True, text=True, timeout=60)
        return float(out.stdout.strip() or 0)

    def contrasts(self, name):
        png = self.shot(name)
        return {t: self.node_contrast(png, t) for t in (CHILD_TITLES[0], CHILD_TITLES[2])}

    def notebook_search(self, text):
        field = next((t for t in D.find_all(self.app(), role="text", name="Search notebook")
                      if D.showing(t)), None)
        if not field:
            raise D.StepFailed("no 'Search notebook' field shows beside the map")
        D.click_centre(field)
        D.key("ctrl+a")
        if text:
            D.type_text(text)
        else:
            D.key("BackSpace")
        time.sleep(2.0)

    def step_14(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        alpha, gamma = CHILD_TITLES[0], CHILD_TITLES[2]
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.zoom_to_fit()
        plain = self.contrasts("14-before")
        # Gamma's title is searched: every other node is drawn dimmed, Gamma as before. The
        # search zooms to what it found; the whole map is brought back to compare.
        self.notebook_search("Gamma")
        self.zoom_to_fit()
        found = self.contrasts("14-searched")
        if found[alpha] > 0.6 * found[gamma] or found[gamma] < 0.6 * plain[gamma]:
            raise D.StepFailed("a search for 'Gamma' did not dim the nodes that do not match: "
                               f"contrast before {plain}, during the search {found}")
        # An emptied search brings every node back.
        self.notebook_search("")
        self.zoom_to_fit()
        after = self.contrasts("14-cleared")
        if after[alpha] < 0.6 * after[gamma]:
            raise D.StepFailed(f"the emptied search left Alpha dimmed: contrast {after}")

    def shown_button(self, name, within=None):
        """A push button of that name on screen, inside the box `within` when given."""
        def inside(b):
            if not within:
                return True
            x, y, w, h = D.extents(b)
            wx, wy, ww, wh = within
            return wx <= x + w / 2 <= wx + ww and wy <= y + h / 2 <= wy + wh
        found = [b for b in self.shown_enabled(self.app(), "push button", name) if inside(b)]
        return found[0] if found else None

    def idea_box_command(self, name):
        D.click_centre(D.wait_for("the map's Idea box button", lambda: self.shown_button(
            "Idea box"), 10))
        time.sleep(1.5)
        D.click_centre(D.wait_for(f"the child maps' '{name}'", lambda: self.shown_button(name),
                                  10))
        time.sleep(2.0)

    def space_name_field(self, timeout=10):
        """The name field a new child map opens, or None when it is not shown in `timeout` s."""
        def field():
            return next((f for f in D.find_all(self.app(), role="text") if D.showing(f)
                         and D.text_of(f).startswith("Child Map")), None)
        if not timeout:
            return field()
        try:
            return D.wait_for("the new child map's name field", field, timeout)
        except D.StepFailed:
            self.shot("no-name-field")
            raise D.StepFailed("no name field opened for the new child map") from None

    def child_maps(self):
        return [r[0] for r in self.query_store(
            "SELECT notetitle FROM BookNote WHERE topicid = ? AND (zindex & 134217728) != 0",
            (self.topicid,))]

    def idea_title(self):
        button = self.shown_button("Idea box")
        return D.description_of(button) if button else None

    def step_32(self):
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        # The whole map is named after the notebook.
        root_title = self.query_store("SELECT title FROM Topic WHERE topicid = ?",
                                      (self.topicid,))[0][0]
        before = self.child_maps()
        self.idea_box_command("New Child Map")
        field = self.space_name_field()
        made = D.text_of(field)
        text = field.queryText()
        chosen = [text.getSelection(i) for i in range(text.getNSelections())]
        if [(a, b) for a, b in chosen] != [(0, len(made))]:
            raise D.StepFailed(f"the name field holds {made!r} with {chosen} chosen, not all of it")
        self.shot("32-name-field")
        name = "Reading plan"
        D.type_text(name)
        D.key("Return")
        try:
            D.wait_for("the child map named in the store",
                       lambda: sorted(self.child_maps()) == sorted(before + [name]), 10)
        except D.StepFailed:
            raise D.StepFailed(f"the notebook's child maps are {self.child_maps()}, "
                               f"were {before}") from None
        D.wait_for("the map's title naming it", lambda: self.idea_title() == name, 10)
        self.shot("32-named")
        D.key("ctrl+z")
        try:
            D.wait_for("the named map gone after one Ctrl+Z",
                       lambda: sorted(self.child_maps()) == sorted(before), 10)
        except D.StepFailed:
            raise D.StepFailed(f"after one Ctrl+Z the child maps are {self.child_maps()}") \
                from None
        try:
            D.wait_for("the whole map shown again", lambda: self.idea_title() == root_title, 10)
        except D.StepFailed:
            self.shot("32-undone")
            raise D.StepFailed(f"after the Ctrl+Z the map is titled {self.idea_title()!r}, the "
                               f"whole map {root_title!r}") from None
        self.shot("32-undone")
        D.key("ctrl+shift+z")
        try:
            D.wait_for("the map back, named, after Ctrl+Shift+Z",
                       lambda: sorted(self.child_maps()) == sorted(before + [name]), 10)
        except D.StepFailed:
            raise D.StepFailed(f"after Ctrl+Shift+Z the child maps are {self.child_maps()}") \
                from None
        D.key("ctrl+z")
        D.wait_for("the named map gone again", lambda: sorted(self.child_maps()) == sorted(before),
                   10)

    def step_19(self):
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        # A child map of the notebook, then the draft map beside the main one.
        self.idea_box_command("New Child Map")
        # The new map's name field opens at once; Escape keeps the name it was made with.
        self.space_name_field()
        D.key("Escape")
        D.wait_for("the name field closed", lambda: not self.space_name_field(0), 5)
        self.idea_box_command("Open the Draft Map")
        mode = D.wait_for("the draft map's drag mode button",
                          lambda: self.shown_button("Drag mode"), 10)
        self.shot("19-draft-map")
        mx, my, mw, mh = D.extents(mode)
        bar = (mx - 600, my - 10, 700, mh + 20)  # the draft map's title bar, around its buttons

        def menu_row(title):
            return next((b for b in D.find_all(self.app(), role="menu item", name=title)
                         if D.showing(b)), None)

        # A click on the mode button opens the mode menu (the title bar under it, which moves
        # the window when dragged, took the click).
        D.click_centre(mode)
        try:
            D.wait_for("the 'Switch Drag Mode' menu", lambda: menu_row("Drag node as LINK 1"), 5)
        except D.StepFailed:
            self.shot("19-no-mode-menu")
            raise D.StepFailed("a click on the draft map's drag mode button opened no menu") \
                from None
        # Each row's symbol, left of its words, is drawn: a symbol no font holds came out blank.
        # The menu may still be fading in when first seen.
        ink = {}

        def copy_symbol_drawn():
            menu = self.shot("19-mode-menu")
            for title in ("Drag node as COPY", "Drag node as CUT"):
                x, y, w, h = D.extents(menu_row(title))
                ink[title] = D.pixels_differing(menu, (x + 8, y + 10, 36, h - 20))
            return ink["Drag node as COPY"] >= max(0.02, 0.3 * ink["Drag node as CUT"])
        try:
            D.wait_for("the COPY row's symbol", copy_symbol_drawn, 4, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the mode menu's COPY row shows no symbol: ink beside it {ink}") \
                from None
        D.click_centre(menu_row("Drag node as LINK 2"))
        time.sleep(1.0)
        D.click_centre(self.shown_button("Drag mode", bar))
        row = D.wait_for("the mode menu again", lambda: menu_row("Drag node as LINK 2"), 5)
        self.shot("19-mode-chosen")
        if not row.getState().contains(D.pyatspi.STATE_CHECKED):
            raise D.StepFailed("the mode chosen is not checked in the menu")
        D.key("Escape")
        time.sleep(0.8)
        # Its close button, on the same bar, closes it.
        close = self.shown_button("Close", bar)
        if not close:
            raise D.StepFailed("the draft map shows no close button")
        D.click_centre(close)
        try:
            D.wait_for("the draft map closed", lambda: not self.shown_button("Drag mode"), 5)
        except D.StepFailed:
            self.shot("19-not-closed")
            raise D.StepFailed("a click on the draft map's close button left it open") from None
        self.shot("19-closed")

    def step_25(self):
        ids = getattr(self, "ids", None)
        if not ids:
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        # Back to the notebook's whole map (the last step left the child map shown): the notes
        # search then lists every note, and the draft map shows the child map.
        D.click_centre(D.wait_for("the map's Idea box button", lambda: self.shown_button(
            "Idea box"), 10))
        time.sleep(1.5)
        root = self.shown_button(study_loop.NOTEBOOK_TITLE)
        if root:
            D.click_centre(root)
        else:
            D.key("Escape")
        time.sleep(2.0)
        self.idea_box_command("Open the Draft Map")
        mode = D.wait_for("the draft map's drag mode button",
                          lambda: self.shown_button("Drag mode"), 10)
        mx, my, mw, mh = D.extents(mode)

        def draft_view():
            return next((v for v in D.find_all(self.app(), name="Mind map view")
                         if D.showing(v) and (lambda e: e[0] <= mx <= e[0] + e[2] and
                                              e[1] <= my + mh <= e[1] + e[3])(D.extents(v))),
                        None)
        draft = D.wait_for("the draft map's view", draft_view, 5)
        self.menu_item("Study", "Search Notes")
        search = D.find(self.app(), "the notes search", timeout=10, role="filler",
                        name="Notes search")
        row = D.find(search, "Alpha's row in the notes search", timeout=10, role="list item",
                     name=CHILD_TITLES[0])
        parent_before = [n for n in (self.noteid, ids["beta"]) if ids["alpha"] in
                         self.stored_children(n)]
        # A point of the draft map clear of its nodes and of the search pane over its left.
        dx, dy, dw, dh = D.extents(draft)
        sx, sy, sw, sh = D.extents(search)
        boxes = [D.extents(n) for n in D.find_all(draft, role="list item")]
        spot = None
        for fx, fy in ((0.7, 0.6), (0.8, 0.4), (0.7, 0.8), (0.85, 0.7), (0.6, 0.5)):
            x, y = int(dx + dw * fx), int(dy + dh * fy)
            if x > sx + sw + 20 and not any(bx - 30 <= x <= bx + bw + 30 and
                                            by - 30 <= y <= by + bh + 30
                                            for bx, by, bw, bh in boxes):
                spot = (x, y)
                break
        if not spot:
            raise D.StepFailed(f"the draft map at {(dx, dy, dw, dh)} has no empty place to drop on")
        rx, ry, rw, rh = D.extents(row)
        ax, ay = rx + rw // 4, ry + rh // 2
        D.xdotool("mousemove", "--sync", str(ax), str(ay))
        D.xdotool("mousedown", "1")
        time.sleep(0.1)
        steps = 25
        for i in range(1, steps + 1):
            D.xdotool("mousemove", "--sync", str(int(ax + (spot[0] - ax) * i / steps)),
                      str(int(ay + (spot[1] - ay) * i / steps)))
            time.sleep(0.05)
        time.sleep(0.5)
        self.shot("25-over-the-draft")
        D.xdotool("mouseup", "1")
        time.sleep(2.0)
        self.shot("25-dropped")

        def reference():
            rows = self.query_store("SELECT noteid FROM BookNote WHERE topicid = ? AND "
                                    "evernoteid = ? AND noteid != ?",
                                    (self.topicid, ids["alpha"], ids["alpha"]))
            return rows[0][0] if rows else None
        try:
            made = D.wait_for("a reference to Alpha in the store", reference, 20, 1.0)
        except D.StepFailed:
            raise D.StepFailed("Alpha's row dropped on the draft map made no reference to it "
                               "in the store") from None
        # Where it hangs: under a note of the map shown in the draft, or at the map's top.
        links = "|".join(r[0] or "" for r in self.query_store(
            "SELECT mindlinks FROM BookNote WHERE topicid = ? UNION ALL SELECT mindlinks FROM Topic "
            "WHERE topicid = ?", (self.topicid, self.topicid)))
        if made not in links.split("|"):
            raise D.StepFailed("the reference made from Alpha's row hangs nowhere in the map")
        parent_after = [n for n in (self.noteid, ids["beta"]) if ids["alpha"] in
                        self.stored_children(n)]
        if parent_after != parent_before:
            raise D.StepFailed(f"dragging Alpha's row out moved Alpha itself: its parent was "
                               f"{parent_before}, is {parent_after}")
        # Left as the step found it: the search put away by its bar button, the draft map
        # closed, the child map shown in the notebook pane.
        toggle = self.shown_button("Outline", (0, 40, 400, 60))
        if toggle:
            D.click_centre(toggle)
            time.sleep(1.0)
        close = self.shown_button("Close", (mx - 600, my - 10, 700, mh + 20))
        if close:
            D.click_centre(close)
            time.sleep(1.0)
        D.click_centre(D.wait_for("the map's Idea box button", lambda: self.shown_button(
            "Idea box"), 10))
        time.sleep(1.5)
        child = next((b for b in self.shown_enabled(self.app(), "push button", None)
                      if (D.name_of(b) or "").startswith("Child Map")
                      and "(current)" not in D.name_of(b)), None)
        if child:
            D.click_centre(child)
        else:
            D.key("Escape")
        time.sleep(2.0)
        if D.find_all(self.app(), role="filler", name="Notes search") and any(
                D.showing(f) for f in D.find_all(self.app(), role="filler", name="Notes search")):
            raise D.StepFailed("the notes search stays open over the pane after its bar button")

    def step_15(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        gamma = CHILD_TITLES[2]
        noteid = self.note_named(gamma)
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.zoom_to_fit()
        # A double click on the node opens its title editor; the new title ends it.
        x, y, w, h = D.extents(self.map_node(gamma))
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "--repeat", "2", "--delay", "120", "1")
        time.sleep(1.5)
        D.key("End")
        D.type_text(" renamed")
        D.key("Return")
        renamed = gamma + " renamed"
        D.wait_for("the new title in the store", lambda: self.note_title(noteid) == renamed, 10)
        self.shot("15-renamed")
        # The keys alone, with no menu opened since the edit: the Edit menu's items are brought
        # up to date when it opens, and the keys must not answer from an older state.
        D.key("ctrl+z")
        try:
            D.wait_for("the title back after Ctrl+Z", lambda: self.note_title(noteid) == gamma, 10)
        except D.StepFailed:
            self.shot("15-not-undone")
            raise D.StepFailed(f"Ctrl+Z left the title {self.note_title(noteid)!r}") from None
        D.wait_for("the node drawn with its old title", lambda: self.shows_node(gamma), 10)
        self.shot("15-undone")
        D.key("ctrl+shift+z")
        try:
            D.wait_for("the new title again after Ctrl+Shift+Z",
                       lambda: self.note_title(noteid) == renamed, 10)
        except D.StepFailed:
            raise D.StepFailed(f"Ctrl+Shift+Z left the title {self.note_title(noteid)!r}") \
                from None

    def step_31(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        title = "Made and named"
        parent = CHILD_TITLES[0]
        self.zoom_to_fit()
        self.click_node(parent)
        D.key("Escape")  # a click can open the node's menu; the key is the map's
        time.sleep(0.3)
        before = self.stored_children(self.ids["alpha"])
        D.key("Tab")
        time.sleep(1.0)
        self.type_title(title)
        noteid = self.note_named(title)
        if self.stored_children(self.ids["alpha"]) != before + [noteid]:
            raise D.StepFailed(f"the new node is not Alpha's last child: "
                               f"{self.stored_children(self.ids['alpha'])}")
        self.shot("31-made")
        stored = lambda: bool(self.query_store(  # noqa: E731
            "SELECT noteid FROM BookNote WHERE noteid = ?", (noteid,)))
        D.key("ctrl+z")
        try:
            D.wait_for("the new note gone after one Ctrl+Z", lambda: not stored(), 10)
        except D.StepFailed:
            self.shot("31-not-gone")
            raise D.StepFailed(f"one Ctrl+Z left the new node, titled "
                               f"{self.note_title(noteid)!r}") from None
        D.wait_for("the node gone from the map", lambda: not self.shows_node(title), 10)
        if self.stored_children(self.ids["alpha"]) != before:
            raise D.StepFailed("Alpha's children after the Ctrl+Z are "
                               f"{self.stored_children(self.ids['alpha'])}, were {before}")
        self.shot("31-undone")
        D.key("ctrl+shift+z")
        try:
            D.wait_for("the node back, named, after one Ctrl+Shift+Z",
                       lambda: self.note_title(noteid) == title, 10)
        except D.StepFailed:
            raise D.StepFailed(f"Ctrl+Shift+Z left the title {self.note_title(noteid)!r}") \
                from None
        D.wait_for("the named node drawn again", lambda: self.shows_node(title), 10)
        # The map as the steps after this one expect it.
        D.key("ctrl+z")
        D.wait_for("the new note gone again", lambda: not stored(), 10)

    def step_23(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        # Gamma's title is the one step 15 left renamed, and the only node of that title.
        title = CHILD_TITLES[2] + " renamed"
        noteid = self.note_named(title)
        self.zoom_to_fit()
        self.click_node(title)
        D.key("Escape")  # a click can open the node's menu; the key is the map's
        time.sleep(0.3)
        D.key("F2")
        time.sleep(1.0)
        D.key("ctrl+End")  # a long title wraps: End alone ends its first line
        D.type_text(" keyed")
        D.key("Return")
        try:
            D.wait_for("the title typed after F2 in the store",
                       lambda: self.note_title(noteid) == title + " keyed", 10)
        except D.StepFailed:
            self.shot("23-not-renamed")
            raise D.StepFailed(f"after F2 the title is {self.note_title(noteid)!r}") from None
        self.shot("23-renamed")
        # The steps after this one find the node by the title it had.
        D.key("ctrl+z")
        D.wait_for("the title back after Ctrl+Z", lambda: self.note_title(noteid) == title, 10)

    def chosen_node(self):
        """The name of the map's node that holds the keyboard, or None."""
        for node in D.find_all(self.map_view(), role="list item"):
            if D._safe(lambda: node.getState().contains(D.pyatspi.STATE_SELECTED), False):
                return D.normalised(D.name_of(node))
        return None

    def step_26(self):
        ids = getattr(self, "ids", None)
        if not ids:
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        gamma = self.note_title(ids["gamma"])  # as the steps before leave it
        self.zoom_to_fit()
        self.click_node(CHILD_TITLES[0])
        D.key("Escape")  # a click can open the node's menu; from here on only keys
        time.sleep(0.3)
        if self.chosen_node() != D.normalised(CHILD_TITLES[0]):
            raise D.StepFailed(f"a click on Alpha chose {self.chosen_node()!r}")
        # Alpha's one child lies to its right.
        D.key("Right")
        try:
            D.wait_for("Gamma chosen by the Right arrow",
                       lambda: self.chosen_node() == D.normalised(gamma), 5)
        except D.StepFailed:
            self.shot("26-right")
            raise D.StepFailed(f"Right from Alpha chose {self.chosen_node()!r}, not its child "
                               "Gamma") from None
        D.key("Left")
        try:
            D.wait_for("Alpha chosen again by the Left arrow",
                       lambda: self.chosen_node() == D.normalised(CHILD_TITLES[0]), 5)
        except D.StepFailed:
            raise D.StepFailed(f"Left from Gamma chose {self.chosen_node()!r}, not Alpha") \
                from None
        D.key("Right")
        D.wait_for("Gamma chosen again", lambda: self.chosen_node() == D.normalised(gamma), 5)
        D.key("Delete")

        def stored():
            return bool(self.query_store("SELECT 1 FROM BookNote WHERE noteid = ?",
                                         (ids["gamma"],)))
        try:
            D.wait_for("Gamma gone from the store", lambda: not stored(), 15, 0.5)
        except D.StepFailed:
            self.shot("26-not-deleted")
            raise D.StepFailed("Delete on the chosen Gamma left it in the store") from None
        # The map redraws once the deletion is stored; it may come a moment after.
        try:
            D.wait_for("Gamma gone from the map", lambda: not self.shows_node(gamma), 5)
        except D.StepFailed:
            raise D.StepFailed("the map still shows Gamma after Delete") from None
        D.key("ctrl+z")
        try:
            D.wait_for("Gamma back under Alpha", lambda: stored() and ids["gamma"] in
                       self.stored_children(ids["alpha"]), 15, 0.5)
        except D.StepFailed:
            self.shot("26-not-undone")
            raise D.StepFailed("Ctrl+Z after Delete did not bring Gamma back under Alpha: "
                               f"stored {stored()}, Alpha's children "
                               f"{self.stored_children(ids['alpha'])}") from None
        D.wait_for("Gamma drawn again", lambda: self.shows_node(gamma), 10)
        self.shot("26-undone")
        # Tab on Alpha makes a second child: the tree grows, and the trees below it (the
        # scanned document's) move down at once, so no node lies over the new one or over
        # another tree's.
        title = "Epsilon node"
        D.key("Left")
        D.wait_for("Alpha chosen from Gamma", lambda: self.chosen_node() ==
                   D.normalised(CHILD_TITLES[0]), 5)
        D.key("Tab")
        self.node_editor("the title editor of Alpha's new child", "")
        D.type_text(title)
        D.key("Return")
        made = D.wait_for("the new child stored under Alpha", lambda: next(
            (i for i in self.stored_children(ids["alpha"]) if self.note_title(i) == title),
            None), 10)
        time.sleep(1.0)
        self.zoom_to_fit()
        self.shot("26-new-child")
        nodes = [(D.name_of(n), D.extents(n)) for n in D.find_all(self.map_view(),
                                                                 role="list item")]
        mine = [e for name, e in nodes if D.normalised(title) in D.normalised(name)]
        if not mine:
            raise D.StepFailed(f"the map shows no node '{title}' after Tab and Return")
        documents = {D.normalised(name): e for name, e in nodes
                     if D.normalised(name) in ("ltnews20", "scan")}
        if len(documents) != 2:
            raise D.StepFailed(f"the map shows the documents' nodes {sorted(documents)}")
        # The document's box that holds the tree is the only node the new child meets.
        over = [name for name, e in nodes if e != mine[0] and meets(e, mine[0])
                and not holds(e, mine[0])]
        if over:
            raise D.StepFailed(f"Alpha's new child at {mine[0]} lies over {over}")
        if not holds(documents["ltnews20"], mine[0]):
            raise D.StepFailed(f"Alpha's new child at {mine[0]} is outside its document's box "
                               f"{documents['ltnews20']}")
        # The grown tree's box keeps clear of the scanned document's, below it.
        if meets(documents["ltnews20"], documents["scan"]):
            raise D.StepFailed(f"the grown tree {documents['ltnews20']} lies over the scanned "
                               f"document's {documents['scan']}")
        # The new child goes again, so the steps after find Alpha as they did.
        self.click_node(title)
        D.key("Escape")
        D.key("Delete")
        D.wait_for("the new child gone from the store", lambda: not self.query_store(
            "SELECT 1 FROM BookNote WHERE noteid = ?", (made,)), 15, 0.5)

    def documents_shown(self):
        """The boxes of the two documents' nodes, by name, as the map draws them now."""
        nodes = [(D.normalised(D.name_of(n)), D.extents(n))
                 for n in D.find_all(self.map_view(), role="list item")]
        documents = {name: e for name, e in nodes if name in ("ltnews20", "scan")}
        if len(documents) != 2:
            raise D.StepFailed(f"the map shows the documents' nodes {sorted(documents)}")
        return documents

    def keeps_clear(self, how, shot):
        """After the first document's tree grew: its box holds its nodes and keeps clear of
        the scanned document's, below it."""
        time.sleep(1.0)
        self.zoom_to_fit()
        self.shot(shot)
        documents = self.documents_shown()
        if meets(documents["ltnews20"], documents["scan"]):
            raise D.StepFailed(f"after {how} the grown tree {documents['ltnews20']} lies over "
                               f"the scanned document's {documents['scan']}")
        return documents

    def free_tree(self, root, children):
        """A free note made from the empty space's menu, its children made with Tab and
        Return; each title typed into the editor the new node opens."""
        self.map_command("New note")
        self.node_editor(f"the title editor of the new note '{root}'", "")
        D.type_text(root)
        D.key("Return")
        time.sleep(1.0)
        for i, title in enumerate(children):
            D.key("Tab" if i == 0 else "Return")
            self.node_editor(f"the title editor of '{title}'", "")
            D.type_text(title)
            D.key("Return")
            time.sleep(1.0)
        made = self.note_named(root)
        kids = [self.note_title(i) for i in self.stored_children(made)]
        if kids != list(children):
            raise D.StepFailed(f"the new note '{root}' has the children {kids}")
        return made

    def step_28(self):
        ids = getattr(self, "ids", None)
        if not ids:
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        gamma = self.note_title(ids["gamma"])
        self.zoom_to_fit()
        # A folded branch dropped on Gamma, then opened with a click on its switch (right of
        # the node, a node width of 700 map units drawn w pixels wide).
        fold = self.free_tree("Fold root", ("Fold one", "Fold two", "Fold three"))
        self.click_node("Fold root")
        D.key("Escape")  # the click can open the node's menu
        time.sleep(0.3)
        D.key("period")
        D.wait_for("Fold root folded", lambda: self.mindclose(fold), 10, 0.5)
        self.zoom_to_fit()
        self.node_drag("Fold root", gamma)
        D.wait_for("Fold root under Gamma", lambda: fold in self.stored_children(ids["gamma"]),
                   10, 0.5)
        self.keeps_clear("the folded branch's drop", "28-folded-dropped")
        x, y, w, h = D.extents(self.map_node("Fold root"))
        switch = (x + w + max(1, round(25 * w / 700)), y + h // 2)
        D.xdotool("mousemove", "--sync", str(switch[0]), str(switch[1]))
        D.xdotool("click", "1")
        try:
            D.wait_for("Fold root opened by its switch", lambda: not self.mindclose(fold), 10,
                       0.5)
        except D.StepFailed:
            self.shot("28-switch-not-clicked")
            raise D.StepFailed(f"a click on Fold root's switch at {switch} (the node at "
                               f"{(x, y, w, h)}) left it folded") from None
        D.wait_for("Fold root's children shown", lambda: self.shows_node("Fold three"), 10)
        self.keeps_clear("the branch opened by a click on its switch", "28-unfolded")
        # A branch of three dropped with the pointer on a leaf of the grown tree.
        drop = self.free_tree("Drop root", ("Drop one", "Drop two", "Drop three"))
        self.zoom_to_fit()
        self.node_drag("Drop root", "Fold two")
        D.wait_for("Drop root under Fold two", lambda: drop in self.stored_children(
            self.note_named("Fold two")), 10, 0.5)
        self.keeps_clear("the branch's drop on a leaf", "28-dropped")
        # A web comment, a page with a picture copied in another program, pasted with the
        # Paste key onto a node: the node grows by the comment's picture, not by a fixed
        # band of 300 map units, and the tree below moves down.
        picture = subprocess.run(["convert", "-size", "80x20", "xc:#cc3333", "png:-"],
                                 capture_output=True, timeout=30).stdout
        page = ("<p>Short web note <img src=\"data:image/png;base64,"
                + base64.b64encode(picture).decode() + "\"></p>")
        self.hold_clipboard("text/html", page.encode())
        try:
            x, y, w, h = D.extents(self.map_node("Fold three"))
            self.click_node("Fold three")
            D.key("Escape")
            time.sleep(0.3)
            D.key("ctrl+v")
            target = self.note_named("Fold three")
            D.wait_for("the web comment stored on Fold three", lambda: self.query_store(
                "SELECT 1 FROM BookNote WHERE noteid = ? AND "
                "instr(notes, cast('HtmlNote' as blob)) > 0", (target,)), 10, 0.5)
        finally:
            self.release_clipboard()
        time.sleep(3.0)  # the page is rendered, then the node measured again
        self.keeps_clear("the web comment's paste", "28-web-comment")
        _, _, w2, h2 = D.extents(self.map_node("Fold three"))
        grown = (h2 / w2 - h / w) * 700  # in map units, whatever the zoom
        if not 40 < grown < 220:
            raise D.StepFailed(f"the web comment made its node {grown:.0f} map units taller "
                               "(a line and a small picture: about 130)")
        # The nodes made go again, one by one (Delete takes the chosen node, its children
        # moving up), so the steps after find the map as they did.
        for title in ("Fold root", "Drop root", "Fold one", "Fold two", "Fold three",
                      "Drop one", "Drop two", "Drop three"):
            made = self.note_named(title)
            self.click_node(title)
            D.key("Escape")
            time.sleep(0.3)
            D.key("Delete")
            D.wait_for(f"'{title}' gone from the store", lambda: not self.query_store(
                "SELECT 1 FROM BookNote WHERE noteid = ?", (made,)), 15, 0.5)
            time.sleep(0.5)

    def scripted_note(self, title):
        """A note the scripting interface makes in the journey's notebook, titled, once the
        open map shows it."""
        noteid = D.Scripting().new_note(self.topicid, title)
        D.wait_for(f"'{title}' in the open map", lambda: self.shows_node(title), 15, 0.5)
        return noteid

    def delete_scripted(self, noteids):
        D.Scripting().call("DeleteNotes", D.GLib.Variant("as", list(noteids)), signature="(v)")
        D.wait_for("the scripted notes gone from the store", lambda: not any(
            self.query_store("SELECT 1 FROM BookNote WHERE noteid = ?", (i,)) for i in noteids),
            15, 0.5)
        time.sleep(1.0)

    def document_beside_map(self):
        self.select_tool()
        self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)

    def step_29(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.document_beside_map()
        one, two, three, four = SCRIPTED_TITLES
        made = {}
        try:
            for title in SCRIPTED_TITLES:
                made[title] = self.scripted_note(title)
            self.zoom_to_fit()
            # The first drop stores the place of every tree that had none.
            self.node_drag(four, one)
            D.wait_for(f"'{four}' under '{one}'",
                       lambda: made[four] in self.stored_children(made[one]), 10, 0.5)
            place = lambda title: self.query_store(  # noqa: E731
                "SELECT mindpos FROM BookNote WHERE noteid = ?", (made[title],))[0][0]
            stored = place(two)
            if not stored:
                raise D.StepFailed(f"the first drop stored no place for '{two}'")
            # A page with a picture 700 pixels tall, copied in another program, pasted onto
            # the dropped node: the node takes the page's height, far over a band of 300.
            self.zoom_to_fit()
            x, y, w, h = D.extents(self.map_node(four))
            picture = subprocess.run(["convert", "-size", "40x700", "xc:#3333cc", "png:-"],
                                     capture_output=True, timeout=30).stdout
            page = ("<p>Tall web note</p><img src=\"data:image/png;base64,"
                    + base64.b64encode(picture).decode() + "\"><p>end of it</p>")
            self.hold_clipboard("text/html", page.encode())
            try:
                self.click_node(four)
                D.key("Escape")
                time.sleep(0.3)
                D.key("ctrl+v")
                D.wait_for(f"the web comment stored on '{four}'", lambda: self.query_store(
                    "SELECT 1 FROM BookNote WHERE noteid = ? AND "
                    "instr(notes, cast('HtmlNote' as blob)) > 0", (made[four],)), 10, 0.5)
            finally:
                self.release_clipboard()
            time.sleep(4.0)  # the page is rendered, then the node measured again
            self.zoom_to_fit()
            self.shot("29-tall-web-comment")
            boxes = {t: D.extents(self.map_node(t)) for t in SCRIPTED_TITLES}
            _, _, w2, h2 = boxes[four]
            grown = (h2 / w2 - h / w) * 700  # in map units, whatever the zoom
            if grown < 800:
                raise D.StepFailed(f"the tall web comment made its node {grown:.0f} map units "
                                   "taller (a page with a 700-pixel picture: over 1,000)")
            tree_bottom = max(boxes[t][1] + boxes[t][3] for t in (one, four))
            for below in (two, three):
                if boxes[below][1] < tree_bottom or any(meets(boxes[t], boxes[below])
                                                        for t in (one, four)):
                    raise D.StepFailed(f"'{below}' at {boxes[below]} lies inside the grown "
                                       f"tree of '{one}' (its nodes at {boxes[one]} and "
                                       f"{boxes[four]})")
            if meets(boxes[two], boxes[three]):
                raise D.StepFailed(f"'{two}' and '{three}' lie over each other: {boxes}")
            if place(two) == stored:
                raise D.StepFailed(f"'{two}' moved off the grown tree but its place was not "
                                   "stored")
        finally:
            if made:
                self.delete_scripted(made.values())

    def step_30(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        self.document_beside_map()
        title = "Dropped and undone"
        made = []
        try:
            made.append(self.scripted_note(title))
            excerpt = D.normalised(self.note_text)[:20]
            before = self.stored_children(self.noteid)
            self.zoom_to_fit()
            self.node_drag(title, excerpt)
            D.wait_for("the dropped note under the excerpt",
                       lambda: made[0] in self.stored_children(self.noteid), 10, 0.5)
            D.key("ctrl+z")
            D.wait_for("the drop undone in the store",
                       lambda: self.stored_children(self.noteid) == before, 10, 0.5)
            time.sleep(1.5)  # what follows an undo comes 0.2 s and 0.4 s after it
            self.shot("30-drop-undone")
            menu = [n for n in ("Research", "Link")
                    if self.shown_enabled(self.app(), "push button", n)]
            if menu:
                raise D.StepFailed("after the drop was undone the excerpt's menu stands open "
                                   f"over the page (its {menu})")
            D.wait_for(f"'{title}' free in the map again", lambda: self.shows_node(title), 5)
            # The label of where new excerpts go, faded out before the view of the whole map
            # is made, then shown by a choice of where they go: no node lies under it.
            labels = [b for b in D.find_all(self.app(), role="push button",
                                            name="Insert position") if D.showing(b)]
            if not labels:
                raise D.StepFailed("the notebook pane shows no label of where new excerpts go")
            box = D.extents(labels[0])
            D.wait_for("the label of where new excerpts go faded out", lambda: D.label_grey_share(
                self.shot("30-label-fading"), box) < 0.2, 30, 1.0)
            self.zoom_to_fit()
            self.menu_item("Tools", "Insert at the Document Node")
            time.sleep(0.8)
            shown = self.shot("30-label-shown")
            if D.label_grey_share(shown, box) < 0.2:
                raise D.StepFailed("choosing where new excerpts go did not show its label")
            under = [D.name_of(n) for n in D.find_all(self.map_view(), role="list item")
                     if D.showing(n) and meets(D.extents(n), box)]
            if under:
                raise D.StepFailed(f"the label of where new excerpts go at {box} stands over "
                                   f"the nodes {under}")
        finally:
            if made:
                self.delete_scripted(made)

    GROUP_BIT = 1 << 12  # the note's flag word: shown as a group box

    def group_box_stored(self, noteid):
        rows = self.query_store("SELECT zindex FROM BookNote WHERE noteid = ?", (noteid,))
        return bool(rows and rows[0][0] is not None and int(rows[0][0]) & self.GROUP_BIT)

    def holds(self, outer, inner):
        """Whether the node `inner` is drawn inside the node `outer`'s box."""
        ox, oy, ow, oh = D.extents(self.map_node(outer))
        ix, iy, iw, ih = D.extents(self.map_node(inner))
        return ox <= ix and oy <= iy and ix + iw <= ox + ow and iy + ih <= oy + oh

    def style_menu(self, node, group_box=False):
        """The node's style menu, opened from its node menu: its rows' names."""
        self.map_command("Group style", node=node, title_band=group_box)
        rows = D.wait_for("the style menu", lambda: [
            D.name_of(b) for b in self.shown_enabled(self.app(), "push button", None)
            if D.name_of(b).startswith(("Rect space", "Tree branch"))], 5)
        return rows

    def step_16(self):
        if not getattr(self, "ids", None):
            raise D.StepSkipped("the map's nodes were not made (step 2)")
        alpha = CHILD_TITLES[0]
        inner = next((self.note_title(i) for i in self.stored_children(self.ids["alpha"])
                      if self.note_title(i)), None)
        if not inner:
            raise D.StepSkipped("Alpha has no titled child to hold (step 3)")
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.zoom_to_fit()
        rows = self.style_menu(alpha)
        if "Tree branch \u2713" not in rows:
            raise D.StepFailed(f"a tree branch's style menu does not check 'Tree branch': {rows}")
        D.press(self.shown_enabled(self.app(), "push button", "Rect space")[0])
        D.wait_for("Alpha stored as a group box",
                   lambda: self.group_box_stored(self.ids["alpha"]), 10)
        self.zoom_to_fit()
        try:
            D.wait_for(f"'{inner}' drawn inside Alpha's box", lambda: self.holds(alpha, inner),
                       10)
        except D.StepFailed:
            self.shot("16-not-held")
            raise D.StepFailed(f"as a group box Alpha does not hold '{inner}' in its box") \
                from None
        self.shot("16-group-box")
        # Over a new start the branch is still a group box, and its menu says so.
        self.quit_from_menu()
        self.restart_to_board()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        self.zoom_to_fit()
        try:
            D.wait_for(f"'{inner}' inside Alpha's box after the start",
                       lambda: self.holds(alpha, inner), 10)
        except D.StepFailed:
            self.shot("16-lost-over-start")
            raise D.StepFailed("after a new start Alpha no longer holds its children in its "
                               "box") from None
        self.shot("16-group-box-after-start")
        rows = self.style_menu(alpha, group_box=True)
        if "Rect space \u2713" not in rows:
            raise D.StepFailed(f"after the start the style menu does not check 'Rect space': "
                               f"{rows}")
        D.press(self.shown_enabled(self.app(), "push button", "Tree branch")[0])
        D.wait_for("Alpha stored as a tree branch again",
                   lambda: not self.group_box_stored(self.ids["alpha"]), 10)
        self.zoom_to_fit()
        D.wait_for(f"'{inner}' beside Alpha again", lambda: not self.holds(alpha, inner), 10)
        self.shot("16-tree-branch")

    def node_editor(self, what, *texts):
        """The map's in-place editor once it holds the keyboard with one of `texts` in it."""
        wanted = {D.normalised(t) for t in texts}

        def probe():
            return next((e for e in D.find_all(self.app(), role="text", name="Node text")
                         if D.focused(e) and D.normalised(D.text_of(e)) in wanted), None)
        try:
            return D.wait_for(what, probe, 10)
        except D.StepFailed:
            self.shot("17-no-editor")
            raise

    def text_comments(self, noteid):
        """The note's text comments as the store holds them (searchable text, and how many)."""
        rows = self.query_store("SELECT notes, notes_text FROM BookNote WHERE noteid = ?",
                                (noteid,))
        blob = bytes(rows[0][0] or b"") if rows else b""
        return blob.count(b"TextNote"), (rows[0][1] or "") if rows else ""

    def double_click_node(self, text, fy=0.5):
        x, y, w, h = D.extents(self.map_node(text))
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + int(h * fy)))
        D.xdotool("click", "--repeat", "2", "--delay", "120", "1")

    def step_17(self):
        title, first, second = "Delta node", "Comment one", "line two"
        self.select_tool()
        self.menu_item("View", "Mind Map")
        D.find(self.app(), "the mind map", name="Mind map view")
        self.zoom_to_fit()
        # Tab makes a child of the excerpt's node with its title editor open; Return there
        # ends the edit and stores the title.
        self.click_node(D.normalised(self.note_text)[:20])
        D.key("Tab")
        self.node_editor("the new node's title editor", "")
        D.type_text(title)
        self.node_editor("the typed title", title)
        D.key("Return")
        D.wait_for("the title stored by Return",
                   lambda: self.query_store("SELECT noteid FROM BookNote WHERE topicid = ? AND "
                                            "notetitle = ?", (self.topicid, title)), 10)
        D.absent(self.app(), "the in-place editor after Return in a title", role="text",
                 name="Node text")
        noteid = self.note_named(title)
        # Down at the end of the title opens the slot for a first comment. In a comment Return
        # is a line break; Control-Return ends the edit.
        self.double_click_node(title)
        self.node_editor("the title editor after a double click", title)
        D.key("End")
        D.key("Down")
        self.node_editor("the new comment's editor after Down", "")
        D.type_text(first)
        D.key("Return")
        D.type_text(second)
        self.node_editor("the two lines typed in the comment", f"{first} {second}")
        self.shot("17-comment-typed")
        D.key("ctrl+Return")
        try:
            D.wait_for("the comment stored with its two lines",
                       lambda: self.text_comments(noteid)[0] == 1
                       and first in self.text_comments(noteid)[1]
                       and second in self.text_comments(noteid)[1], 10)
        except D.StepFailed:
            raise D.StepFailed(f"after Control-Return the store holds the comments "
                               f"{self.text_comments(noteid)}") from None
        D.absent(self.app(), "the in-place editor after Control-Return", role="text",
                 name="Node text")
        # Down from the end of the title reaches the comment, Up from its start the title's
        # end, where typing goes on; Return there ends the edit.
        self.double_click_node(title, 0.25)
        opened = self.node_editor("an editor after a double click on the node", title,
                                  f"{first} {second}")
        if D.normalised(D.text_of(opened)) != title:  # the click fell on the comment
            D.key("ctrl+Home")
            D.key("Up")
            self.node_editor("the title's editor after Up from the comment", title)
        D.key("End")
        D.key("Down")
        self.node_editor("the comment's editor after Down", f"{first} {second}")
        D.key("Up")
        self.node_editor("the title's editor after Up", title)
        D.type_text(" more")
        D.key("Return")
        try:
            D.wait_for("the title ended by Return and stored",
                       lambda: self.note_title(noteid) == title + " more", 10)
        except D.StepFailed:
            raise D.StepFailed(f"after Up, typing and Return the title is "
                               f"{self.note_title(noteid)!r}") from None
        D.absent(self.app(), "the in-place editor after Return in a title", role="text",
                 name="Node text")
        self.shot("17-title-after-up")
        count, text = self.text_comments(noteid)
        if count != 1 or first not in text or second not in text:
            raise D.StepFailed(f"going through the comment changed it: {count} comments, {text!r}")

    def map_sketches(self):
        """The comment lists of the notebook's hidden map sketch notes."""
        rows = self.query_store("SELECT notes FROM BookNote WHERE topicid = ? AND zindex < 0 "
                                "AND (zindex & 8192) != 0", (self.topicid,))
        return [r[0] for r in rows if r[0]]

    def map_strip(self, name, y, x0, x1):
        return self.shot_cut(name, x0, y - 15, x1 - x0, 30)

    @staticmethod
    def colour_drop(a, b):
        """How far each of red, green and blue fell from strip a to strip b, on average (0-1)."""
        def mean(png):
            done = subprocess.run(["convert", png, "-scale", "1x1!", "-format",
                                   "%[fx:r] %[fx:g] %[fx:b]", "info:"],
                                  capture_output=True, text=True, timeout=60, check=True)
            return [float(v) for v in done.stdout.split()]
        return tuple(round(x - y, 4) for x, y in zip(mean(a), mean(b)))

    def step_18(self):
        # In the notebook's own map: the draft map's step after it opens a child map of it.
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Notebook")
        D.absent(self.app(), "the document's pages with the notebook alone", role="image",
                 name="Page 1")
        self.menu_item("View", "Mind Map")
        self.map_view()
        D.wait_for("the map's nodes", lambda: D.find_all(self.map_view(), role="list item"), 10)
        x, y = self.empty_point()
        x0, x1 = x - 70, x + 70
        before = self.map_strip("18-before", y, x0 - 10, x1 + 10)
        stored_before = len(self.map_sketches())
        self.menu_item("Tools", "Pen")
        # The menu reopened: the board has answered the command before the drag.
        pen_checked = self.menu_checked("Tools", "Pen")
        D.drag(x0, y, x1, y, steps=20)
        self.shot("18-drawn")
        D.wait_for(f"the stroke stored in the map's sketch note (Pen checked: {pen_checked})",
                   lambda: len(self.map_sketches()) > stored_before, 10)
        inked = self.map_strip("18-inked", y, x0 - 10, x1 + 10)
        drawn = self.pixels_apart(before, inked)
        if drawn < 150:
            raise D.StepFailed(f"the pen drew no stroke on the map ({drawn} pixels changed, "
                               f"{stored_before} sketch notes before)")
        pen = self.colour_drop(before, inked)
        if max(pen) - min(pen) > 0.5 * max(pen):
            raise D.StepFailed(f"the black pen drew a coloured stroke (drop in red, green, blue "
                               f"{pen})")
        # The highlighter brush draws its own wide, translucent yellow: blue falls, red and
        # green hardly.
        y2 = y + 26
        before_brush = self.map_strip("18-before-brush", y2, x0 - 10, x1 + 10)
        sketch_before = self.map_sketches()
        self.menu_item("Tools", "Highlighter")
        if not self.menu_checked("Tools", "Highlighter") or self.menu_checked("Tools", "Pen"):
            raise D.StepFailed("with the map's highlighter chosen, Tools ▸ Highlighter is not "
                               "the one pen checked")
        D.drag(x0, y2, x1, y2, steps=20)
        D.wait_for("the brush stroke stored in the map's sketch note",
                   lambda: self.map_sketches() != sketch_before, 10)
        brush = self.colour_drop(before_brush, self.map_strip("18-brushed", y2, x0 - 10, x1 + 10))
        if not (brush[2] > 0.06 and brush[2] > 3 * max(brush[0], brush[1], 0.005)):
            raise D.StepFailed(f"the highlighter drew no yellow on the map (drop in red, green, "
                               f"blue {brush})")
        # Select ends the handwriting: a drag on empty space draws nothing more.
        self.menu_item("Tools", "Select")
        self.quit_from_menu()
        self.start()
        self.map_view()
        D.wait_for("the map's nodes after the start",
                   lambda: D.find_all(self.map_view(), role="list item"), 20)
        try:
            D.wait_for("the stroke shown again after the start",
                       lambda: self.pixels_apart(
                           before, self.map_strip("18-restarted", y, x0 - 10, x1 + 10)) >= 150,
                       15)
        except D.StepFailed:
            raise D.StepFailed("after a new start the map no longer shows the stroke (stored: "
                               f"{len(self.map_sketches())} sketch notes)") from None

    def child_map_rows(self):
        """The names of the rows the child map list shows, or [] while it shows none."""
        lists = [f for f in D.find_all(self.app(), role="filler", name="Child MindMaps")
                 if D.showing(f)]
        names = []
        for listing in lists:
            for b in D.find_all(listing, role="push button"):
                name = D.name_of(b)
                if D.showing(b) and D.extents(b)[2] > 0 and name != "Commands of this map" \
                        and name not in names:
                    names.append(name)
        return names

    def open_child_map_list(self):
        D.click_centre(D.wait_for("the map's Idea box button", lambda: self.shown_button(
            "Idea box"), 10))
        try:
            return D.wait_for("the child map list's rows", self.child_map_rows, 10)
        except D.StepFailed:
            self.shot("33-empty-list")
            raise D.StepFailed("the child map list opened with no rows in it, the whole map's "
                               f"and the child maps {self.child_maps()} stored") from None

    def step_33(self):
        self.select_tool()
        self.menu_item("View", "Mind Map")
        time.sleep(1.0)
        if not self.child_maps():
            self.idea_box_command("New Child Map")
            if self.space_name_field(timeout=5):
                D.key("Return")
            time.sleep(1.0)
        maps = self.child_maps()
        if not maps:
            raise D.StepFailed("no child map was made for the list to show")
        chosen = sorted(maps)[0]
        rows = self.open_child_map_list()
        row = next((r for r in rows if r.startswith(chosen)), None)
        if not row:
            raise D.StepFailed(f"the child map list shows {rows}, not the child map {chosen!r}")
        D.click_centre(self.shown_button(row))
        D.wait_for("the map showing the chosen child map", lambda: self.idea_title() == chosen, 10)
        self.shot("33-chosen")
        # Opened again, as one goes back from a child map: every row is there again.
        again = self.open_child_map_list()
        self.shot("33-listed-again")
        wanted = [study_loop.NOTEBOOK_TITLE] + sorted(maps)
        missing = [w for w in wanted if not any(r.startswith(w) for r in again)]
        if missing:
            raise D.StepFailed(f"opened again, the child map list shows {again}, without {missing}")
        if f"{chosen} (current)" not in again:
            raise D.StepFailed(f"opened again, the child map list does not mark {chosen!r} as the "
                               f"one shown: {again}")
        # Left as found: the whole map shown.
        D.click_centre(self.shown_button(next(r for r in again
                                              if r.startswith(study_loop.NOTEBOOK_TITLE))))
        root = self.query_store("SELECT title FROM Topic WHERE topicid = ?", (self.topicid,))[0][0]
        D.wait_for("the whole map shown again", lambda: self.idea_title() == root, 10)

    def map_beside_document(self):
        """Organising, the map shown beside the document, the select tool chosen."""
        self.select_tool()
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Document and Notebook")
        self.menu_item("View", "Mind Map")
        self.map_view()
        time.sleep(1.0)

    def step_20(self):
        # The map of the child map opened before, which has no nodes yet.
        self.map_beside_document()
        if self.menu_checked("Tools", "Handwriting on the Mind Map"):
            raise D.StepFailed("Tools ▸ Handwriting on the Mind Map is checked before it is chosen")
        self.menu_item("Tools", "Handwriting on the Mind Map")
        if not self.menu_checked("Tools", "Handwriting on the Mind Map"):
            raise D.StepFailed("Tools ▸ Handwriting on the Mind Map is not checked once chosen")
        x, y = self.empty_point()
        before = self.map_strip("20-before", y, x - 80, x + 80)
        sketches = self.map_sketches()
        D.drag(x - 70, y, x + 70, y, steps=20)
        D.wait_for("the stroke drawn beside the document stored in a sketch note",
                   lambda: self.map_sketches() != sketches, 10)
        drawn = self.pixels_apart(before, self.map_strip("20-inked", y, x - 80, x + 80))
        if drawn < 100:
            raise D.StepFailed(f"the map shows no stroke drawn beside the document ({drawn} "
                               "pixels changed)")
        self.menu_item("Tools", "Handwriting on the Mind Map")
        if self.menu_checked("Tools", "Handwriting on the Mind Map"):
            raise D.StepFailed("Tools ▸ Handwriting on the Mind Map stays checked when chosen "
                               "again")

    def page_width_shown(self):
        """How wide the document's first page on screen is drawn (its drawn area zooms)."""
        def width():
            pages = [p for p in D.find_all(self.app(), role="image")
                     if D.name_of(p).startswith("Page ") and D.showing(p)
                     and D.extents(p)[2] > 100 and p.childCount]
            return pages and D.extents(pages[0].getChildAtIndex(0))[2]
        return D.wait_for("a page of the document on screen", width, 10)

    def step_34(self):
        self.map_beside_document()
        before = self.page_width_shown()
        pages = [p for p in D.find_all(self.app(), role="image")
                 if D.name_of(p).startswith("Page ") and D.showing(p) and D.extents(p)[2] > 100]
        px, py, pw, ph = D.extents(pages[0])
        # A click on the page's lower part, clear of its text: the page takes the keys.
        D.xdotool("mousemove", "--sync", str(px + pw // 2), str(py + ph - 40))
        D.xdotool("click", "1")
        time.sleep(0.8)
        for zoom_in, zoom_out in ((lambda: D.key("ctrl+plus"), lambda: D.key("ctrl+minus")),
                                  (lambda: self.menu_item("View", "Zoom In"),
                                   lambda: self.menu_item("View", "Zoom Out"))):
            zoom_in()
            try:
                D.wait_for("the clicked page zoomed in", lambda: self.page_width_shown()
                           > before * 1.2, 5)
            except D.StepFailed:
                self.shot("34-page-not-zoomed")
                raise D.StepFailed(f"with the page clicked, zooming in left it "
                                   f"{self.page_width_shown()} wide (it was {before})") from None
            zoom_out()
            D.wait_for("the page back at its width", lambda: abs(self.page_width_shown() - before)
                       <= before * 0.05, 5)
        self.shot("34-page-zoomed-back")
        # The map clicked takes the keys back: the page stays as it is.
        x, y = self.empty_point()
        D.xdotool("mousemove", "--sync", str(x), str(y))
        D.xdotool("click", "1")
        time.sleep(1.0)
        D.key("ctrl+plus")
        time.sleep(1.0)
        after = self.page_width_shown()
        D.key("ctrl+minus")
        if abs(after - before) > before * 0.02:
            raise D.StepFailed(f"with the map clicked, Ctrl+plus zoomed the page to {after} "
                               f"(it was {before})")

    def make_video(self):
        """A silent test picture with its running counter, made by ffmpeg so that no media
        file is kept in the repository; silent, as this journey's program has no sound
        server."""
        if not shutil.which("ffmpeg"):
            raise D.StepSkipped("ffmpeg is missing (scripts/setup installs it)")
        video = os.path.join(self.out, "clip-card.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size=320x240:rate=25:duration={CLIP_SECONDS}", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", video], check=True, timeout=60)
        return video

    def clip_nodes(self):
        """The map's nodes of the notebook's clips: a clip's node has neither title nor text,
        so it is the one without a name, beside the video's own node."""
        return [n for n in D.find_all(self.map_view(), role="list item")
                if not D.normalised(D.name_of(n)) and D.extents(n)[2] > 20]

    def step_22(self):
        video = self.make_video()
        self.select_tool()
        self.back_to_library()
        self.import_through_panel(video)
        D.find(self.app(), "the video's picture", timeout=20, role="filler", name="Video")
        D.find(self.app(), "the video's timeline", timeout=20, role="filler",
               name="Video timeline")
        self.take_notes_in_new_notebook(CLIP_NOTEBOOK, book=True)
        D.wait_for("the clip notebook in the store", lambda: self.query_store(
            "SELECT topicid FROM Topic WHERE title = ?", (CLIP_NOTEBOOK,)), 15)
        time.sleep(1.0)
        clip = D.find(self.app(), "the clip button", role="check box", name="Record a clip")
        D.click_centre(clip)
        time.sleep(2.5)
        D.click_centre(clip)
        D.wait_for("a clip note in the notebook", lambda: self.query_store(
            "SELECT n.noteid FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
            "WHERE t.title = ? AND n.startpos LIKE 'DA3DAVIV|%'", (CLIP_NOTEBOOK,)), 15)
        # The video plays on after the clip: while it plays a whole video, the map plays no
        # clip of its own. A click on its picture pauses it.
        picture = D.find(self.app(), "the video's picture", role="filler", name="Video")
        box = D.extents(picture)
        earlier = self.shot("22-after-recording")
        time.sleep(1.0)
        if D.pixels_changed(earlier, self.shot("22-still-playing"), box) > 200:
            D.click_centre(picture)
            time.sleep(0.5)
        # Beside the video the map hands its clips to the video's own player: with the
        # notebook alone the clip plays over its node.
        self.menu_item("Study", "Organise")
        self.menu_item("View", "Notebook")
        self.menu_item("View", "Mind Map")
        node = D.wait_for("the clip's node in the map", lambda: next(iter(self.clip_nodes()),
                                                                     None), 15)
        time.sleep(1.0)
        if self.clip_players():
            raise D.StepFailed("a clip player shows over the map before any node was clicked")
        before = self.shot("22-before-play")
        x, y, w, h = D.extents(node)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        player = D.wait_for("the clip's player over its node",
                            lambda: next(iter(self.clip_players()), None), 10)
        box = D.extents(player)
        # The player lies on the clip's node, not somewhere else in the map.
        if not (box[0] < x + w // 2 < box[0] + box[2] and box[1] < y + h // 2 < box[1] + box[3]):
            raise D.StepFailed(f"the clip's player {box} does not lie over its node "
                               f"{(x, y, w, h)}")
        time.sleep(1.0)
        first = self.shot("22-playing")
        time.sleep(1.2)
        later = self.shot("22-playing-later")
        if D.pixels_changed(first, later, box) < 200:
            raise D.StepFailed("the picture over the clip's node did not change while playing")
        # The shadow falls below and to the right of the player, on the map beside it.
        self.expect_soft_shadow(before, later, box, 0.6, "the map")
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        D.xdotool("click", "1")
        D.wait_for("the clip's player gone after a second click",
                   lambda: not self.clip_players(), 10)


if __name__ == "__main__":
    sys.exit(run(MindMapJourney, STEPS))
