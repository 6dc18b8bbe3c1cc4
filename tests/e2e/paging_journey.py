# SPDX-License-Identifier: AGPL-3.0-or-later
"""Moving through a long PDF as a person does in the window: the page keys, Reading ▸ Go to
Page…, the arrow keys with the page label that says where the reader is, the zoom keys, the
list of pages that jumps to the page chosen, the reading history's Back and Forward after a
link, a selection made far into the document, a bookmark added, gone to and removed, a comment
in the margin beside a new page note, and the pages scrolled one under another, opened again
where they were left after a new start, and the document in two views side by side, both back
after a new start.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "notebook", "import a long PDF through Ctrl+O and open it in a new notebook"),
    (2, "page-keys", "Page Down and Page Up move the document by about a screen"),
    (3, "go-to-page", "Reading ▸ Go to Page… shows the page typed and moves the slider there"),
    (4, "page-label", "the arrow keys turn one page and the page label names it; the wheel over "
                      "the slider moves the pages with it"),
    (18, "home-end", "End shows the last page and Home the first; Space turns on as Page "
                     "Down does and Shift+Space back, also just after the document is opened "
                     "from the library"),
    (5, "zoom", "the zoom keys enlarge the page and bring it back"),
    (15, "zoom-drag", "with the Select text tool a drag upward with Ctrl held zooms the page in "
                      "and one downward zooms it back, selecting nothing"),
    (19, "spread-zoom", "two pages side by side: Ctrl+= and the wheel with Ctrl held enlarge "
                        "both pages alike, side by side and drawn sharp at their new size, and "
                        "Ctrl+- brings both back"),
    (6, "pages-list", "Reading ▸ Pages lists the pages and a chosen one is shown"),
    (7, "history", "a link followed on a page, the bar's Back button returns from it and "
                   "Forward goes there again"),
    (8, "select-far", "far into the document a line dragged over is selected, its menu "
                      "beside it"),
    (9, "bookmark", "Reading ▸ Add Bookmark marks the page and turns the contents to the "
                    "bookmarks, which list it and go there; Reading ▸ Bookmarks lists it, "
                    "Remove Bookmark takes it away and shows the bookmarks left"),
    (14, "margin-comment", "Reading ▸ Comment in the Margin, with no note on screen and the "
                           "notebook beside the document, makes a note on the page read, shows "
                           "the document alone, and the side notes open with its comment "
                           "taking the typing"),
    (10, "continuous", "started again, the document opens at the page left; the bar's More ▸ "
                       "Vertical Scrolling runs the pages one under another; scrolled into a "
                       "page and started again, the document opens there, and a Ctrl drag "
                       "zooms the pages in and back"),
    (11, "writing-space", "Reading ▸ Insert Writing Space opens white space in the page at the "
                          "view's middle, its bottom handle dragged down makes it taller, a click "
                          "at its right edge shows its menu, and Delete takes the space away"),
    (16, "space-collapse", "an empty writing space collapsed from its menu goes; one written "
                           "in stays, folded away, until Expand in the menu at its place on the "
                           "page opens it again with the writing, the menu there offering "
                           "Collapse again; its top handle dragged up "
                           "makes it taller with the writing left where it was"),
    (17, "excerpt-in-contents", "with Tools ▸ Insert at the Document's Contents an excerpt "
                                "far in goes under the contents entry of its page, that entry "
                                "and the entries above it shown in the notebook, the other "
                                "entries kept hidden"),
    (12, "split-views", "the bar's More ▸ Multiple Views shows the document in two views side "
                        "by side, Quit and a new start bring both back, and the menu's row of "
                        "the second view lists the notebook's documents inside the menu"),
    (13, "tips", "Reading ▸ New Highlight shows the tips for excerpting from PDF pages, each "
                 "caption with its picture, and Close ends them"),
]

TIPS = "Excerpts from PDF pages"

NOTEBOOK_TITLE = "Paging"
PAGES = 311  # gnuplot.pdf
# Page 124 refers to "set key (p. 158)" through a link over the page number's words.
LINK_PAGE, LINK_TARGET = 124, 158
LINK_BOX = (500.9, 373.5, 525.3, 382.3)  # "158)." in points from the page's top left
LINK_PAGE_SIZE = (612.0, 792.0)
# The line of that page that holds the link, in points from the page's top left.
LINE_BOX = (72.0, 373.5, 525.3, 382.3)
BOOKMARKS_NOTEBOOK = "B8A3326A-A857-4C43-9C5D-FF49131DAE4A"
MARGIN_COMMENT = "beside page ✓ Rand"


class Paging(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "gnuplot.pdf")

    # -- what the window shows ----------------------------------------------------------------

    def slider(self):
        return self.page_slider()

    def controls_showing(self):
        """Which of the slider and the history buttons show, by name."""
        bar = self.page_controls()
        return {D.name_of(n) for n in D.find_all(bar, hidden=True)
                if D.name_of(n) in ("Page", "Back", "Forward") and D.showing(n)
                and D.extents(n)[2] > 0}

    def slider_value(self):
        return int(round(self.slider().queryValue().currentValue))

    def label_text(self):
        """The page label's words while it shows (it hides two seconds after a change). The
        label is looked up once and then only read: a walk of the whole window can take longer
        than the label shows on a loaded machine."""
        node = getattr(self, "_label", None)
        try:
            if node is not None:
                name = D.name_of(node) or ""
                if " / " in name:
                    return name if D.showing(node) else None
        except Exception:  # the label's node went away with its view
            pass
        self._label = None
        for node in D.find_all(self.app(), role="label", hidden=True):
            name = D.name_of(node) or ""
            if " / " in name:
                self._label = node
                return name if D.showing(node) else None
        return None

    def pages_view(self):
        return D.find(self.app(), "the document's pages", role="filler", name="Document pages")

    def page_shown(self, number):
        """The page image named `number` when it lies inside the document's view."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        for page in D.find_all(self.app(), role="image", name=f"Page {number}"):
            x, y, w, h = D.extents(page)
            if w > 0 and y < vy + vh and y + h > vy:
                return page
        return None

    def shown_page_numbers(self):
        vx, vy, vw, vh = D.extents(self.pages_view())
        shown = []
        for page in D.find_all(self.pages_view(), role="image"):
            name = D.name_of(page) or ""
            if not name.startswith("Page "):
                continue
            x, y, w, h = D.extents(page)
            if w > 0 and y < vy + vh and y + h > vy:
                shown.append(int(name.split()[1]))
        return sorted(shown)

    def wait_label(self, expected, what):
        try:
            return D.wait_for(what, lambda: self.label_text() == expected, 5)
        except D.StepFailed:
            raise D.StepFailed(f"{what}: the label reads {self.label_text()!r}, "
                               f"not {expected!r}") from None

    # -- the steps ------------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        # The import panel comes with the keys a Linux user opens a file with (the window
        # first given the keyboard by a click on the library's empty space, as a window
        # manager gives it to a window opened).
        x, y, w, h = D.extents(self.main_window())
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h - 80), "click", "1")
        time.sleep(0.5)
        D.key("ctrl+o")
        dialog = D.find(self.app(), "the Import panel after Ctrl+O", role="dialog", name="Import")
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), self.pdf)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))
        D.wait_for("gnuplot.pdf in the library",
                   lambda: [d for d in D.Scripting().documents()
                            if d.get("pathFile") == "gnuplot.pdf"], 30)
        D.find(self.main_window(), "the document's title in the board", role="label",
               name="gnuplot")
        self.take_notes_in_new_notebook(NOTEBOOK_TITLE)
        D.wait_for("page 1 on screen", lambda: self.page_shown(1), 20)
        if self.slider().queryValue().maximumValue != PAGES:
            raise D.StepFailed(f"the page slider runs to {self.slider().queryValue().maximumValue}"
                               f", the document has {PAGES} pages")
        self.shot("01-notebook")

    def step_2(self):
        before = self.shown_page_numbers()
        D.key("Next")
        D.key("Next")
        D.key("Next")
        time.sleep(1.0)
        after = self.shown_page_numbers()
        self.shot("02-page-down")
        if not after or not before or max(after) <= max(before):
            raise D.StepFailed(f"three Page Downs left the pages shown at {after} "
                               f"(they were {before})")
        if self.slider_value() <= 1:
            raise D.StepFailed(f"pages {after} are shown, the slider stays at "
                               f"{self.slider_value()}")
        D.key("Prior")
        D.key("Prior")
        D.key("Prior")
        time.sleep(1.0)
        back = self.shown_page_numbers()
        if not back or min(back) != 1:
            raise D.StepFailed(f"three Page Ups after three Page Downs show pages {back}")

    def step_3(self):
        self.menu_item("Reading", "Go to Page…")
        dialog = D.find(self.app(), "the page-number prompt", role="dialog")
        field = D.find(dialog, "the page-number field", role="text", name="Page number")
        ok = D.find(dialog, "the prompt's OK button", role="push button", name="OK")
        D.set_text(field, "120")
        time.sleep(0.3)
        D.press(ok)
        D.wait_for("page 120 on screen", lambda: self.page_shown(120), 10)
        self.shot("03-go-to-page")
        if self.slider_value() != 120:
            raise D.StepFailed(f"page 120 is shown, the slider stands at {self.slider_value()}")

    def turn(self, key, later):
        """Presses an arrow key; the slider moves on (later) or back, the label names the
        slider's page and that page shows. Two pages side by side turn by two."""
        before = self.slider_value()
        D.key(key)
        value = D.wait_for(f"the slider to move after {key}",
                           lambda: (v := self.slider_value()) != before and v, 5)
        if (value > before) != later or abs(value - before) > 2:
            raise D.StepFailed(f"{key} took the slider from {before} to {value}")
        self.wait_label(f"{value} / {PAGES}", f"after {key} to {value}")
        D.wait_for(f"page {value} on screen", lambda: self.page_shown(value), 10)
        return value

    def step_4(self):
        # With the document alone on the board the arrow keys are the document's (beside the
        # notebook they move through its notes).
        # Chosen through the accessibility action, as a screen reader does: the menu closes
        # and the arrow keys that follow are the document's, not the menu bar's.
        D.press(self.open_menu("View", "Document"))
        D.wait_for("the View menu to close once its item is chosen", lambda: not [
            m for m in D.walk(self.app()) if D.role_name(m) in ("menu", "popup menu")
            and D.extents(m)[3] > 30], 5)
        time.sleep(1.5)
        # Away from the page controls' bar: resting on it keeps them shown.
        vx, vy, vw, vh = D.extents(self.pages_view())
        D.move_pointer(vx + vw / 2, vy + vh / 3)
        self.turn("Left", False)
        self.turn("Right", True)
        self.turn("Right", True)
        self.shot("04-page-label")
        # The slider and the history buttons show and hide with the label.
        # (Read before the label: once it is seen still showing, these were shown before it.)
        controls = self.controls_showing()
        if self.label_text() and controls != {"Page", "Back", "Forward"}:
            raise D.StepFailed(f"beside the page label only {sorted(controls)} of the slider "
                               "and the history buttons show")
        time.sleep(3.0)
        if self.label_text():
            raise D.StepFailed(f"the page label still shows {self.label_text()!r} three seconds "
                               "after the last change")
        if self.controls_showing():
            raise D.StepFailed(f"{sorted(self.controls_showing())} still show three seconds "
                               "after the last change, the page label is gone")
        self.shot("04-controls-hidden")
        # The pointer over the bar brings them back, to be dragged or pressed.
        slider = self.page_slider(showing=True)
        D.wait_for("the history buttons beside the slider",
                   lambda: self.controls_showing() == {"Page", "Back", "Forward"}, 5)
        self.shot("04-controls-shown")
        # The pointer resting on the bar keeps them there.
        time.sleep(2.5)
        if self.controls_showing() != {"Page", "Back", "Forward"}:
            raise D.StepFailed(f"with the pointer resting on their bar only "
                               f"{sorted(self.controls_showing())} still show")
        # The wheel over the slider moves it on, and the pages with it.
        before = self.slider_value()
        x, y, w, h = D.extents(slider)
        D.move_pointer(x + w * 0.8, y + h / 2)
        D.xdotool("click", "4")
        value = D.wait_for("the slider moved on by the wheel over it",
                           lambda: (v := self.slider_value()) != before and v, 5)
        try:
            D.wait_for(f"page {value}, where the slider stands, on screen",
                       lambda: self.page_shown(value), 10)
        except D.StepFailed:
            raise D.StepFailed(f"the slider stands at {value}, the pages show "
                               f"{self.shown_page_numbers()}") from None
        self.shot("04-slider-wheel")

    def step_18(self):
        vx, vy, vw, vh = D.extents(self.pages_view())
        D.move_pointer(vx + vw / 2, vy + vh / 3)

        def goes(key, what, probe):
            D.key(key)
            try:
                return D.wait_for(f"{key}: {what}", probe, 5)
            except D.StepFailed:
                raise D.StepFailed(f"after {key} the slider stands at {self.slider_value()}, "
                                   f"the pages show {self.shown_page_numbers()}; expected "
                                   f"{what}") from None

        goes("End", f"page {PAGES} on screen", lambda: self.page_shown(PAGES)
             and self.slider_value() >= PAGES - 1)
        self.shot("18-end")
        goes("Home", "page 1 on screen", lambda: self.page_shown(1) and self.slider_value() <= 2)
        first = self.slider_value()
        on = goes("space", "the slider moved on", lambda: (v := self.slider_value()) > first and v)
        D.wait_for(f"page {on} on screen after Space", lambda: self.page_shown(on), 10)
        goes("shift+space", "the slider back", lambda: self.slider_value() < on)
        self.shot("18-space")
        # Its notebook opened again from the library, the keys are the document's at once: the
        # library under the board kept them (Space opened one of its tiles instead).
        D.click_centre(D.find(self.app(), "the bar's Close the document button",
                              role="push button", name="Close the document"))
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button",
                       name="Notebooks"))
        time.sleep(0.8)
        pane = D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks")
        D.click_centre(D.find(pane, f"'{NOTEBOOK_TITLE}' in the Notebooks pane", timeout=10,
                              role="filler", name=NOTEBOOK_TITLE, description="Notebook"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        D.wait_for("the document back on the board", lambda: self.page_shown(first)
                   or self.page_shown(first + 1), 15)
        time.sleep(1.0)
        goes("End", f"page {PAGES} on screen", lambda: self.page_shown(PAGES))
        goes("Home", "page 1 on screen", lambda: self.page_shown(1))
        D.key("space")
        time.sleep(1.0)
        if not self.pages_view() or not D.showing(self.pages_view()):
            raise D.StepFailed("Space just after the document was opened left the document")
        D.wait_for("Space to turn on after the opening", lambda: self.slider_value() > first, 5)
        self.shot("18-reopened")
        # The document alone again, as the steps after this one read it.
        D.press(self.open_menu("View", "Document"))
        D.wait_for("the View menu to close once its item is chosen", lambda: not [
            m for m in D.walk(self.app()) if D.role_name(m) in ("menu", "popup menu")
            and D.extents(m)[3] > 30], 5)
        time.sleep(1.5)

    def page_width(self, number):
        """How wide page `number` is drawn (its view holds the drawn page, which zooms)."""
        page = D.wait_for(f"page {number} on screen", lambda: self.page_shown(number), 10)
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        return D.extents(inner)[2]

    def step_5(self):
        number = self.slider_value()
        before = self.page_width(number)
        D.key("ctrl+equal")
        time.sleep(1.0)
        larger = self.page_width(self.slider_value())
        self.shot("05-zoom-in")
        if not larger > before * 1.2:
            raise D.StepFailed(f"Control-= left the page {larger} wide (it was {before})")
        D.key("ctrl+minus")
        time.sleep(1.0)
        again = self.page_width(self.slider_value())
        if abs(again - before) > before * 0.05:
            raise D.StepFailed(f"Control-- after Control-= leaves the page {again} wide "
                               f"(it was {before})")

    def zoom_drag(self, x, y, dy):
        """A drag of dy points from (x, y) with Ctrl held, as a person zooms with the mouse."""
        D.move_pointer(x, y)
        D.xdotool("keydown", "ctrl")
        try:
            D.drag(x, y, x, y + dy, steps=20)
        finally:
            D.xdotool("keyup", "ctrl")
        time.sleep(1.0)

    def step_15(self):
        D.press(D.find(self.main_window(), "the Select text tool", name="Select text"))
        number = self.slider_value()
        before = self.page_width(number)
        # Pressed on the page the slider names (the pages may stand two side by side).
        px, py, pw, ph = D.extents(self.page_shown(number))
        x, y, w, h = D.extents(self.pages_view())
        top, bottom = max(py, y), min(py + ph, y + h)
        # 100 points up multiply the zoom by 1.01^100, about 2.7, about the point pressed.
        self.zoom_drag(px + pw / 2, top + (bottom - top) * 0.7, -100)
        larger = self.page_width(number)
        self.shot("15-zoom-drag-in")
        if not 2.4 * before < larger < 3.0 * before:
            raise D.StepFailed(f"a Ctrl drag up 100 points left the page {larger} wide (it was "
                               f"{before}; about {2.7 * before:.0f} was wanted)")
        D.absent(self.app(), "a selection menu after the zoom drag", timeout=1, role="filler",
                 name="Selection menu")
        self.zoom_drag(px + pw / 2, top + (bottom - top) * 0.3, 100)
        again = self.page_width(number)
        self.shot("15-zoom-drag-out")
        if abs(again - before) > before * 0.05:
            raise D.StepFailed(f"a Ctrl drag back down leaves the page {again} wide (it was "
                               f"{before})")
        D.absent(self.app(), "a selection menu after the zoom drag", timeout=1, role="filler",
                 name="Selection menu")
        # The steps after this one use the tool a new document starts with.
        D.press(D.find(self.main_window(), "the Hand tool", name="Hand"))

    def spread(self):
        """The pages side by side in the document's view, left to right: (number, the page's
        view, the drawn page) as extents."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        pages = []
        for page in D.find_all(self.pages_view(), role="image"):
            name = D.name_of(page) or ""
            if not name.startswith("Page ") or not page.childCount:
                continue
            x, y, w, h = D.extents(page)
            if w > 0 and x < vx + vw and x + w > vx and y < vy + vh and y + h > vy:
                pages.append((int(name.split()[1]), (x, y, w, h),
                              D.extents(page.getChildAtIndex(0))))
        return sorted(pages, key=lambda p: p[1][0])

    @staticmethod
    def shown_part(page):
        """The part of a page's drawing on screen: its drawn page inside its view, less a
        margin."""
        _, (x, y, w, h), (dx, dy, dw, dh) = page
        left, top = max(x, dx) + 8, max(y, dy) + 8
        right, bottom = min(x + w, dx + dw) - 8, min(y + h, dy + dh) - 8
        return (left, top, right - left, bottom - top)

    @staticmethod
    def soft_edges(png, box, stretch=None):
        """How blurred the text in box is: the share of its inked pixels that are half-tones
        (grey between ink and paper). With `stretch`, that share for the box enlarged by that
        factor as a picture is stretched, for comparison."""
        x, y, w, h = box
        resize = ["-filter", "Triangle", "-resize", f"{stretch * 100:.1f}%"] if stretch else []
        out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", *resize,
                              "-colorspace", "Gray", "-depth", "8", "-format", "%c",
                              "histogram:info:-"],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        ink = half = 0
        for line in out.splitlines():
            if ":" not in line or "(" not in line:
                continue
            n = int(line.split(":", 1)[0])
            level = float(line.split("(", 1)[1].split(")", 1)[0].split(",")[0].rstrip("%"))
            if level < 64:
                ink += n
            elif level < 200:
                half += n
        return half / max(1, ink + half)

    def same_spread(self, what):
        """Two pages side by side, drawn at one size and top-aligned; answers the spread."""
        pages = self.spread()
        if len(pages) != 2:
            raise D.StepFailed(f"{what}: {len(pages)} pages on screen, not a spread of two")
        (_, _, (_, ly, lw, lh)), (_, _, (_, ry, rw, rh)) = pages
        if abs(lw - rw) > 2 or abs(lh - rh) > 2 or abs(ly - ry) > 2:
            raise D.StepFailed(f"{what}: the left page is drawn {lw}x{lh} at y {ly}, the right "
                               f"{rw}x{rh} at y {ry}")
        return pages

    def expect_sharp(self, shot, before, pages, zoom, what):
        """Each page of the spread at `zoom` is drawn anew at its size: its text's edges as
        crisp as at the size before (shot `before`), well short of that picture stretched."""
        png = self.shot(shot)
        for page, old in zip(pages, before[1]):
            box = self.shown_part(page)
            now = self.soft_edges(png, box)
            crisp = self.soft_edges(before[0], self.shown_part(old))
            stretched = self.soft_edges(before[0], self.shown_part(old), stretch=zoom)
            print(f"e2e: {what}: page {page[0]}: half-tones {now:.3f}, at the size before "
                  f"{crisp:.3f}, that picture stretched {stretched:.3f}")
            if now > (crisp + stretched) / 2:
                raise D.StepFailed(f"{what}: page {page[0]} looks stretched, not drawn anew: "
                                   f"{now:.3f} of its inked pixels are half-tones, "
                                   f"{crisp:.3f} at the size before, {stretched:.3f} for that "
                                   "picture stretched")

    def step_19(self):
        # The view sized for two pages side by side, as a wide window shows them.
        vx, vy, vw, vh = D.extents(self.pages_view())
        pages = self.same_spread("the document alone in the window")
        widths = [p[2][2] for p in pages]
        before = (self.shot("19-spread"), pages)
        D.move_pointer(vx + vw / 2, vy + vh / 2)
        D.key("ctrl+equal")
        D.wait_for("both pages enlarged by Ctrl+=", lambda: all(
            p[2][2] > w * 1.3 for p, w in zip(self.spread(), widths)), 5)
        time.sleep(1.5)
        pages = self.same_spread("after Ctrl+=")
        self.expect_sharp("19-spread-zoom-key", before, pages, pages[0][2][2] / widths[0],
                          "after Ctrl+=")
        # The wheel with Ctrl held over the right page enlarges both further.
        key_widths = [p[2][2] for p in pages]
        rx, ry, rw, rh = self.shown_part(pages[1])
        before = (self.shot("19-spread-before-wheel"), pages)
        D.move_pointer(rx + rw / 2, ry + rh / 2)
        time.sleep(0.1)
        D.xdotool("keydown", "ctrl")
        try:
            for _ in range(5):
                D.xdotool("click", "4")
                time.sleep(0.05)
        finally:
            D.xdotool("keyup", "ctrl")
        D.wait_for("both pages enlarged by the wheel", lambda: all(
            p[2][2] > w * 1.2 for p, w in zip(self.spread(), key_widths)), 5)
        time.sleep(1.5)
        pages = self.same_spread("after the wheel with Ctrl held")
        self.expect_sharp("19-spread-zoom-wheel", before, pages,
                          pages[0][2][2] / key_widths[0], "after the wheel with Ctrl held")
        # Ctrl+- steps both back to the size they had.
        for _ in range(6):
            D.key("ctrl+minus")
            time.sleep(0.3)
        D.wait_for("both pages back at their size", lambda: all(
            abs(p[2][2] - w) <= 2 for p, w in zip(self.spread(), widths)), 5)
        self.same_spread("after Ctrl+-")
        self.shot("19-spread-back")

    def result(self, number):
        """The list's result that leads to page `number`, on screen. Each thumbnail or bookmark
        is read out as the result it is and the page it leads to."""
        return next((n for n in D.find_all(self.app(), contains=f"page {number}")
                     if re.fullmatch(rf"Result \d+, page {number}(:.*)?", D.name_of(n) or "")
                     and D.showing(n) and D.extents(n)[2] > 0), None)

    def step_6(self):
        self.menu_item("Reading", "Pages")
        D.wait_for("page 5's thumbnail in the list of pages", lambda: self.result(5), 10)
        self.shot("06-pages-list")
        D.click_centre(D.wait_for("page 5's thumbnail", lambda: self.result(5), 5))
        D.wait_for("page 5 on screen", lambda: self.page_shown(5), 10)
        D.wait_for("the slider at page 5", lambda: self.slider_value() == 5, 5)
        D.absent(self.app(), "the list of pages after a page was chosen",
                 name="Contents, pages or bookmarks")
        self.shot("06-page-5")


    def history_button(self, name):
        return D.wait_for(f"the {name} button", lambda: next(
            iter(D.find_all(self.page_controls(), hidden=True, role="push button", name=name)),
            None))

    def enabled(self, node):
        return node.getState().contains(D.pyatspi.STATE_ENABLED)

    def press_history(self, name):
        """Brings the bar's controls back with the pointer and clicks the button."""
        self.page_slider(showing=True)
        button = self.history_button(name)
        D.wait_for(f"the {name} button shown", lambda: D.showing(button)
                   and D.extents(button)[2] > 0, 5)
        D.click_centre(button)

    def go_to_link_page(self, number=LINK_PAGE):
        """Reading ▸ Go to Page… to a page (the one with the link); its drawn area's extents."""
        self.menu_item("Reading", "Go to Page…")
        dialog = D.find(self.app(), "the page-number prompt", role="dialog")
        D.set_text(D.find(dialog, "the page-number field", role="text", name="Page number"),
                   str(number))
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        page = D.wait_for(f"page {number} on screen", lambda: self.page_shown(number), 10)
        inner = D.wait_for(f"the drawn area of page {number}",
                           lambda: page.childCount and page.getChildAtIndex(0))
        return D.extents(inner)

    def step_8(self):
        x, y, w, h = self.go_to_link_page()
        scale = w / LINK_PAGE_SIZE[0]
        x0, y0, x1, y1 = LINE_BOX
        top, bottom, mid = y + y0 * scale, y + y1 * scale, y + (y0 + y1) / 2 * scale
        # The part of the line before the link: a drag there selects, it follows nothing.
        D.drag(x + (x0 + 20) * scale, mid, x + (x0 + 260) * scale, mid)
        menu = D.find(self.app(), "the selection menu", timeout=5, role="filler",
                      name="Selection menu")
        mx, my, mw, mh = D.extents(menu)
        self.shot("08-select-far")
        if not (top - 70 <= my + mh <= top + 2 or bottom - 2 <= my <= bottom + 70):
            raise D.StepFailed(f"the selection menu stands at {my}..{my + mh}, not beside the "
                               f"line dragged over ({top:.0f}..{bottom:.0f})")
        D.key("Escape")
        D.absent(self.app(), "the selection menu after Escape", timeout=5, role="filler",
                 name="Selection menu")

    def bookmarks(self):
        return self.query_store(
            "select startpage from BookNote where topicid = ?", (BOOKMARKS_NOTEBOOK,))

    def step_9(self):
        number = self.slider_value()
        if self.bookmarks():
            raise D.StepFailed(f"bookmarks before any was added: {self.bookmarks()}")
        def listed():
            return self.result(number)
        self.menu_item("Reading", "Add Bookmark")
        D.wait_for(f"a bookmark of page {number} in the store",
                   lambda: self.bookmarks() == [(number,)], 5)
        # The contents it opens turn to the bookmarks, the new one listed.
        try:
            D.wait_for(f"page {number}'s new bookmark in the contents", listed, 10)
        except D.StepFailed:
            self.shot("09-bookmark-added")
            raise
        # Elsewhere in the document, the list of bookmarks leads back to it.
        self.go_to_link_page(5)
        D.wait_for(f"page {number}'s bookmark in the list", listed, 10)
        self.shot("09-bookmarks")
        # Only the bookmark: none of the pages listed before it stays on show.
        others = [D.name_of(n) for n in D.find_all(self.app(), contains="Result ")
                  if re.fullmatch(r"Result \d+, page \d+(:.*)?", D.name_of(n) or "")
                  and not re.fullmatch(rf"Result \d+, page {number}(:.*)?", D.name_of(n))
                  and D.showing(n) and D.extents(n)[2] > 0]
        if others:
            raise D.StepFailed(f"beside the bookmark of page {number} the list shows {others[:4]}")
        # Found again: the list fills itself anew a moment after it opens, and the result read
        # before the picture and the look at the others may have gone with the old filling.
        D.click_centre(D.wait_for(f"page {number}'s bookmark", listed, 10))
        D.wait_for(f"page {number} after its bookmark", lambda: self.page_shown(number)
                   and self.slider_value() == number, 10)
        D.key("Escape")
        D.absent(self.app(), "the contents", name="Contents, pages or bookmarks")
        # Reading ▸ Bookmarks lists it too.
        self.menu_item("Reading", "Bookmarks")
        D.wait_for(f"page {number}'s bookmark in Reading ▸ Bookmarks", listed, 10)
        D.key("Escape")
        D.absent(self.app(), "the contents", name="Contents, pages or bookmarks")
        self.menu_item("Reading", "Remove Bookmark")
        D.wait_for("no bookmark after Remove Bookmark", lambda: not self.bookmarks(), 5)
        # The contents turn to the bookmarks again, their lists there though none is left.
        D.wait_for("the contents' lists after Remove Bookmark", lambda: any(
            D.showing(n) for n in D.find_all(self.app(), name="Contents, pages or bookmarks")), 10)
        D.key("Escape")
        D.absent(self.app(), "the contents", timeout=10, name="Contents, pages or bookmarks")

    def notebook_notes(self):
        """The notebook's notes: identity, first page and comment text."""
        return self.query_store(
            "SELECT n.noteid, n.startpage, n.notes_text FROM BookNote n JOIN Topic t "
            "ON n.topicid = t.topicid WHERE t.title = ?", (NOTEBOOK_TITLE,))

    def notebook_field_showing(self):
        return any(D.showing(t) for t in D.find_all(self.app(), role="text",
                                                     name="Search notebook"))

    def step_14(self):
        # The side notes live beside the document alone: beside the notebook there is no room,
        # so the command asked there shows the document alone for the comment.
        self.menu_item("View", "Document and Notebook")
        D.wait_for("the notebook beside the document", self.notebook_field_showing, 10)
        number = self.slider_value()
        before = {row[0] for row in self.notebook_notes()}
        self.menu_item("Reading", "Comment in the Margin")
        made = D.wait_for(f"a new note on page {number} in the store", lambda: [
            row for row in self.notebook_notes() if row[0] not in before], 10)
        if len(made) != 1 or made[0][1] != number:
            raise D.StepFailed(f"Comment in the Margin on page {number} made {made}")
        noteid = made[0][0]
        D.wait_for("the document alone for the comment",
                   lambda: not self.notebook_field_showing(), 10)
        # The side notes open and the new note's comment takes what is typed.
        field = D.wait_for("an editable comment field beside the page taking the typing",
                           lambda: [n for n in D.walk(self.app())
                                    if n.getState().contains(D.pyatspi.STATE_EDITABLE)
                                    and n.getState().contains(D.pyatspi.STATE_FOCUSED)
                                    and D.showing(n)], 10)
        self.shot("14-margin-comment")
        D.set_text(field[0], MARGIN_COMMENT)
        fx, fy, fw, fh = D.extents(field[0])
        done = D.wait_for("the side notes' Done button under the comment", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Done")
            if D.showing(b) and fx - 20 <= D.extents(b)[0] <= fx + fw + 20], 5)
        D.press(done[0])  # ends the edit, which saves it
        def stored():
            rows = [r for r in self.notebook_notes() if r[0] == noteid]
            return rows and MARGIN_COMMENT in (rows[0][2] or "")
        D.wait_for("the comment beside the page in the store", stored, 15)
        self.menu_item("View", "Document and Notebook")
        D.wait_for("the notebook beside the document again", self.notebook_field_showing, 10)

    def step_7(self):
        x, y, w, h = self.go_to_link_page()
        scale = w / LINK_PAGE_SIZE[0]
        (x0, y0, x1, y1) = LINK_BOX
        D.move_pointer(x + (x0 + x1) / 2 * scale, y + (y0 + y1) / 2 * scale)

        def arrived():
            return self.page_shown(LINK_TARGET) and self.slider_value() == LINK_TARGET
        # A page reads its links a moment after it shows: a click before that is a plain tap.
        # Clicks far enough apart that two make no double click.
        for attempt in range(4):
            D.xdotool("click", "1")
            try:
                D.wait_for(f"page {LINK_TARGET} after the link", arrived, 3)
                break
            except D.StepFailed:
                if attempt == 3:
                    raise
        self.shot("07-link-followed")
        back = self.history_button("Back")
        D.wait_for("Back enabled after the link", lambda: self.enabled(back), 5)
        self.press_history("Back")
        D.wait_for(f"page {LINK_PAGE} again after Back", lambda: self.page_shown(LINK_PAGE)
                   and self.slider_value() == LINK_PAGE, 10)
        self.shot("07-back")
        forward = self.history_button("Forward")
        D.wait_for("Forward enabled after Back", lambda: self.enabled(forward), 5)
        self.press_history("Forward")
        D.wait_for(f"page {LINK_TARGET} again after Forward",
                   lambda: self.page_shown(LINK_TARGET) and self.slider_value() == LINK_TARGET,
                   10)


    def shown_pages(self, frames=False):
        """The pages on screen by number, with where each one's top stands (or its frame)."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        shown = {}
        for page in D.find_all(self.pages_view(), role="image"):
            name = D.name_of(page) or ""
            if name.startswith("Page "):
                x, y, w, h = D.extents(page)
                if w > 0 and y < vy + vh and y + h > vy:
                    shown[int(name.split()[1])] = (x, y, w, h) if frames else y
        return shown

    def step_10(self):
        # Read one page at a time, the document opens again at the page it was left on.
        left = self.slider_value()
        self.quit_from_menu()
        self.start()
        D.wait_for("the document's pages after the new start", lambda: D.find_all(
            self.app(), role="filler", name="Document pages"), 30)
        D.wait_for(f"page {left}, where the reading was left, after the new start",
                   lambda: self.page_shown(left), 30)
        if self.slider_value() != left:
            raise D.StepFailed(f"left at page {left}, a new start puts the slider at "
                               f"{self.slider_value()}")
        more = D.wait_for("the document bar's More button", lambda: max(
            (b for b in D.find_all(self.app(), role="push button", name="More") if D.showing(b)),
            key=lambda b: D.extents(b)[0], default=None))
        # A list left open by the step before takes the first click to close.
        item = None
        for attempt in range(3):
            D.click_centre(more)
            try:
                item = D.find(self.app(), "More ▸ Vertical Scrolling", timeout=4,
                              role="menu item", name="Vertical Scrolling")
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
        D.click_centre(item)
        D.absent(self.app(), "the More menu after its choice", role="menu item",
                 name="Vertical Scrolling")
        vx, vy, vw, vh = D.extents(self.pages_view())

        # A page as wide as the view and taller than it: no longer two side by side.
        def stacked():
            return any(w >= vw * 0.9 and h > vh for x, y, w, h in
                       self.shown_pages(frames=True).values())
        D.wait_for("pages one under another", stacked, 10)
        # Part of the way into a page: the wheel over the pages.
        D.move_pointer(vx + vw / 2, vy + vh / 2)
        for _ in range(4):
            D.xdotool("click", "5")
            time.sleep(0.1)
        time.sleep(1.0)
        self.shot("10-continuous")
        number, before = self.place_at_middle()
        if number is None or not 0.02 < before < 0.98:
            raise D.StepFailed(f"after the wheel no page runs through the view's middle "
                               f"partway in: {self.shown_pages()}")
        self.quit_from_menu()
        self.start()
        D.wait_for(f"page {number} on screen after the new start",
                   lambda: number in self.shown_pages(), 30)
        # Pages draw in as they load: the place is read once it stays. The board may show
        # the notebook beside the pages now, so the place is the share of the page above the
        # view's middle, not where the page stands.
        D.wait_for("the pages at rest", lambda: (a := self.shown_pages(frames=True)) and
                   (time.sleep(0.5) or a == self.shown_pages(frames=True)), 10)
        self.shot("10-started-again")
        again_number, again = self.place_at_middle()
        if again_number != number or abs(again - before) > 0.01:
            raise D.StepFailed(f"the view's middle lay {before:.3f} into page {number}, after "
                               f"a new start {again:.3f} into page {again_number}")
        # Opened one under another, the pages zoom together under a Ctrl drag (the Hand tool
        # now), and back.
        before_w = self.shown_pages(frames=True)[number][2]
        vx, vy, vw, vh = D.extents(self.pages_view())
        self.zoom_drag(vx + vw / 2, vy + vh * 0.7, -100)
        wider = self.shown_pages(frames=True).get(number, (0, 0, 0, 0))[2]
        self.shot("10-zoom-drag")
        if not 2.4 * before_w < wider < 3.0 * before_w:
            raise D.StepFailed(f"after a new start one under another, a Ctrl drag up 100 points "
                               f"left page {number} {wider} wide (it was {before_w})")
        self.zoom_drag(vx + vw / 2, vy + vh * 0.3, 100)
        back = self.shown_pages(frames=True).get(number, (0, 0, 0, 0))[2]
        if abs(back - before_w) > before_w * 0.05:
            raise D.StepFailed(f"a Ctrl drag back down leaves page {number} {back} wide (it "
                               f"was {before_w})")

    def slider_maximum(self):
        return int(round(self.slider().queryValue().maximumValue))

    def spaces(self):
        """The white spaces the notebook keeps in its documents' pages."""
        found = []
        # A notebook's options are stored as JSON text in its "forumowner" column.
        for (options,) in self.query_store("SELECT forumowner FROM Topic WHERE title = ?",
                                           (NOTEBOOK_TITLE,)):
            blanks = (json.loads(options or "{}") or {}).get("bookBlankMap") or {}
            for text in blanks.values():
                found += json.loads(text) if text else []
        return found

    def writing_space(self):
        """The writing space on screen, named for a screen reader as what it is."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        for node in D.find_all(self.pages_view(), role="image", name="Writing space"):
            x, y, w, h = D.extents(node)
            if w > 0 and y < vy + vh and y + h > vy:
                return node
        return None

    def step_11(self):
        count = self.slider_maximum()
        number, _ = self.place_at_middle()
        if number is None:
            raise D.StepFailed(f"no page runs through the view's middle: {self.shown_pages()}")
        self.menu_item("Reading", "Insert Writing Space")
        # The page is split about the space: its upper part, the space, its lower part.
        D.wait_for("two more places on the page slider", lambda: self.slider_maximum() == count + 2,
                   10)
        D.wait_for("the space kept in the notebook", lambda: len(self.spaces()) == 1, 15)
        space = D.wait_for("the writing space on screen", self.writing_space, 10)
        # Below the space the rest of the page is heard as that page, as the label shows it.
        lower = f"Page {number} (position {number + 2})"
        try:
            D.wait_for(f"the page's lower part named '{lower}'", lambda: next(
                (p for p in D.find_all(self.pages_view(), role="image", name=lower)), None), 10)
        except D.StepFailed:
            raise D.StepFailed(f"below the space the pages are named "
                               f"{[D.name_of(p) for p in D.find_all(self.pages_view(), role='image')]}"
                               ) from None
        self.shot("11-writing-space")
        # The page label, brought back by the pointer over its bar, counts the new places.
        self.page_slider(showing=True)
        try:
            D.wait_for("the page label counting the new places",
                       lambda: (t := self.label_text()) and t.endswith(f"/ {count + 2}"), 5)
        except D.StepFailed:
            raise D.StepFailed(f"with {count + 2} places the page label reads "
                               f"{self.label_text()!r}") from None
        x, y, w, h = D.extents(space)
        if not 0 < h < w / 3:
            raise D.StepFailed(f"the space is {w}×{h}: not a band across the page")
        # Its bottom edge's handle, dragged down, makes the space taller.
        height = self.spaces()[0].get("blankHeight", 0)
        D.drag(x + w - 55, y + h - 8, x + w - 55, y + h + 72)
        D.wait_for("the space taller in the notebook",
                   lambda: self.spaces() and self.spaces()[0].get("blankHeight", 0) > height + 30,
                   10)
        D.wait_for("the taller space on screen", lambda: (s := self.writing_space()) and
                   D.extents(s)[3] > h + 30 or None, 10)
        x, y, w, h = D.extents(self.writing_space())
        self.shot("11-space-taller")
        menu = None
        # A first click may only make this reader the current one; clicks a second apart.
        for attempt in range(3):
            D.move_pointer(x + w - 12, y + h / 2)
            D.xdotool("click", "1")
            try:
                menu = D.find(self.app(), "the space's menu", timeout=3, role="filler",
                              name="Blank space menu")
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
                time.sleep(1.0)
        D.find(menu, "the menu's Collapse", role="push button", name="Collapse")
        self.shot("11-space-menu")
        D.press(D.find(menu, "the menu's Delete", role="push button", name="Delete"))
        D.wait_for("the page whole again on the slider", lambda: self.slider_maximum() == count,
                   10)
        D.wait_for("no space left in the notebook", lambda: not self.spaces(), 15)

    def space_menu(self, x, y):
        """The blank space menu opened by a click at (x, y), near a page's right edge."""
        # A first click may only make this reader the current one; clicks a second apart.
        for attempt in range(3):
            D.move_pointer(x, y)
            D.xdotool("click", "1")
            try:
                return D.find(self.app(), "the space's menu", timeout=3, role="filler",
                              name="Blank space menu")
            except D.StepFailed:
                if attempt == 2:
                    raise
                time.sleep(1.0)

    def insert_space(self):
        self.menu_item("Reading", "Insert Writing Space")
        D.wait_for("the space kept in the notebook", lambda: len(self.spaces()) == 1, 15)
        return D.extents(D.wait_for("the writing space on screen", self.writing_space, 10))

    def step_16(self):
        count = self.slider_maximum()
        # Nothing written in it: collapsing takes the space away.
        x, y, w, h = self.insert_space()
        menu = self.space_menu(x + w - 12, y + h / 2)
        D.press(D.find(menu, "the menu's Collapse", role="push button", name="Collapse"))
        D.wait_for("the empty space gone from the notebook", lambda: not self.spaces(), 10)
        D.wait_for("the page whole again on the slider", lambda: self.slider_maximum() == count,
                   10)
        # A stroke written in it: collapsed, the space is kept, folded away.
        x, y, w, h = self.insert_space()
        self.menu_item("Tools", "Pen")
        time.sleep(0.5)
        D.drag(x + w * 0.2, y + h * 0.5, x + w * 0.6, y + h * 0.5)
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        written = self.shot("16-space-written")
        band = (int(x), int(y + h * 0.3), int(w * 0.7), int(h * 0.4))
        if D.pixels_differing(written, band) < 0.01:
            raise D.StepFailed("the pen stroke does not show in the writing space")
        menu = self.space_menu(x + w - 12, y + h / 2)
        D.press(D.find(menu, "the menu's Collapse", role="push button", name="Collapse"))
        D.wait_for("the space kept collapsed", lambda: [s.get("close") for s in self.spaces()]
                   == [True], 10)
        D.wait_for("the page whole on the slider", lambda: self.slider_maximum() == count, 10)
        D.absent(self.pages_view(), "the collapsed space on screen", 10, role="image",
                 name="Writing space")
        self.shot("16-space-collapsed")
        # Its place on the page, at the page's right edge, offers Expand.
        menu = self.space_menu(x + w - 12, y)
        D.press(D.find(menu, "the menu's Expand", role="push button", name="Expand"))
        D.wait_for("the space open again", lambda: self.spaces() and
                   not self.spaces()[0].get("close"), 10)
        space = D.wait_for("the writing space on screen again", self.writing_space, 10)
        x, y, w, h = D.extents(space)
        band = (int(x), int(y + h * 0.3), int(w * 0.7), int(h * 0.4))
        D.wait_for("the stroke in the space opened again", lambda: D.pixels_differing(
            self.shot("16-space-expanded"), band) > 0.01, 10)
        # Opened, the same place on the page offers Collapse again.
        menu = self.space_menu(x + w - 12, y - 4)
        items = [D.name_of(b) for b in D.find_all(menu, role="push button")]
        if items[:1] != ["Collapse"]:
            raise D.StepFailed(f"at the open space's place on the page its menu offers {items}")
        D.key("Escape")
        D.absent(self.app(), "the space's menu after Escape", 5, role="filler",
                 name="Blank space menu")
        # The top handle dragged up: taller, the writing kept in its place on screen.
        height = self.spaces()[0].get("blankHeight", 0)
        before = self.shot("16-space-before-top-drag")
        D.drag(x + w - 55, y + 6, x + w - 55, y - 44)
        D.wait_for("the space taller at its top", lambda: (s := self.spaces()) and
                   s[0].get("blankHeight", 0) > height + 30 and
                   s[0].get("blankOffset", 0) < -30, 10)
        D.wait_for("the taller space on screen", lambda: (s := self.writing_space()) and
                   D.extents(s)[3] > h + 30 or None, 10)
        after = self.shot("16-space-top-dragged")
        if D.pixels_changed(before, after, band) > band[2] * band[3] * 0.02:
            raise D.StepFailed("the writing moved when the space's top edge was dragged")
        menu = self.space_menu(x + w - 12, y + h / 2)
        D.press(D.find(menu, "the menu's Delete", role="push button", name="Delete"))
        D.wait_for("no space left in the notebook", lambda: not self.spaces(), 15)

    def outline_notes(self):
        """The notebook's notes that stand for entries of the document's contents (the
        contents flag, bit 14 of the flag word): identity, title, first page, hidden, links."""
        return [(r[0], r[1], r[2], (r[3] or 0) < 0, r[4] or "") for r in self.query_store(
            "SELECT n.noteid, n.notetitle, n.startpage, n.zindex, n.mindlinks FROM BookNote n "
            "JOIN Topic t ON n.topicid = t.topicid WHERE t.title = ? AND (n.zindex & 16384) "
            "AND n.startpage IS NOT NULL", (NOTEBOOK_TITLE,))]

    def step_17(self):
        before = {r[0] for r in self.notebook_notes()}
        self.menu_item("Tools", "Insert at the Document's Contents")
        try:
            x, y, w, h = self.go_to_link_page()
            scale = w / LINK_PAGE_SIZE[0]
            x0, y0, x1, y1 = LINE_BOX
            mid = y + (y0 + y1) / 2 * scale
            vx, vy, vw, vh = D.extents(self.pages_view())
            if not vy < mid < vy + vh:
                raise D.StepFailed(f"the line of page {LINK_PAGE} lies at {mid:.0f}, outside "
                                   f"the pages' view {vy}..{vy + vh}")
            D.drag(x + (x0 + 20) * scale, mid, x + (x0 + 260) * scale, mid)
            menu = D.find(self.app(), "the selection menu", timeout=5, role="filler",
                          name="Selection menu")
            D.press(D.find(menu, "the selection menu's first colour", role="push button",
                           name="Color 1"))
            made = D.wait_for("the excerpt in the store", lambda: [
                r[0] for r in self.notebook_notes() if r[0] not in before and r[1] == LINK_PAGE],
                10)[0]
            self.shot("17-excerpt-in-contents")
            entries = D.wait_for("the contents' entries as notes", self.outline_notes, 10)
            parents = [e for e in entries if made in e[4].split("|")]
            if len(parents) != 1:
                raise D.StepFailed(f"the excerpt hangs under {len(parents)} contents entries")
            parent = parents[0]
            # The last entry that starts on or before the excerpt's page.
            later = [e for e in entries if parent[2] < e[2] <= LINK_PAGE]
            if parent[2] > LINK_PAGE or later:
                raise D.StepFailed(f"the excerpt on page {LINK_PAGE} went under "
                                   f"{parent[1]!r} (page {parent[2]}), not under "
                                   f"{later[-1][1]!r} (page {later[-1][2]})" if later else
                                   f"the excerpt on page {LINK_PAGE} went under {parent[1]!r} "
                                   f"(page {parent[2]})")
            # Shown: that entry and each entry above it; every other entry stays hidden.
            chain, node = [], parent
            while node:
                chain.append(node)
                node = next((e for e in entries if node[0] in e[4].split("|")), None)
            shown = [e for e in entries if not e[3]]
            if any(e[3] for e in chain) or {e[0] for e in shown} != {e[0] for e in chain}:
                raise D.StepFailed(f"entries shown: {[e[1] for e in shown]}; the excerpt's "
                                   f"entry and those above it: {[e[1] for e in chain]}")
            if len(entries) < 20:
                raise D.StepFailed(f"only {len(entries)} of the contents' entries are notes")
        finally:
            self.menu_item("Tools", "Insert at the Document Node")

    def document_views(self):
        """The document views on screen, each the pages of one view, left to right."""
        views = [v for v in D.find_all(self.app(), role="filler", name="Document pages")
                 if D.showing(v) and D.extents(v)[2] > 50 and D.extents(v)[3] > 50]
        return sorted(views, key=lambda v: D.extents(v)[0])

    def split_menu_documents(self):
        """The documents list the split menu shows (the board's document tabs share its
        name, and are no list)."""
        return [t for t in D.find_all(self.app(), name="Documents of the notebook")
                if D.role_name(t) != "filler" and D.extents(t)[2] >= 400]

    def open_split_menu(self):
        """The document bar's More ▸ Multiple Views, over the leftmost document view."""
        left = D.extents(self.document_views()[0])
        D.press(D.wait_for("the document bar's More button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and left[0] <= D.extents(b)[0] < left[0] + left[2]
             and D.extents(b)[1] < left[1]), None), 10))
        D.click_centre(D.find(self.app(), "More ▸ Multiple Views", timeout=10,
                              role="menu item", name="Multiple Views"))

    def step_12(self):
        if len(self.document_views()) != 1:
            raise D.StepFailed(f"{len(self.document_views())} document views show before the "
                               f"split")
        self.open_split_menu()
        # The split modes are offered by their names as the menu writes them.
        D.find(self.app(), "the split menu's 'Horizontal split' row", timeout=10,
               role="menu item", name="Horizontal split")
        D.click_centre(D.find(self.app(), "the split menu's '2' row", timeout=10,
                              role="menu item", name="2"))
        D.absent(self.app(), "the split menu after its choice", role="menu item",
                 name="Horizontal split")
        D.wait_for("two document views", lambda: len(self.document_views()) == 2, 15)
        self.shot("12-two-views")
        self.quit_from_menu()
        self.start()
        try:
            D.wait_for("two document views after a new start",
                       lambda: len(self.document_views()) == 2, 30)
        except D.StepFailed:
            raise D.StepFailed(f"after a new start {len(self.document_views())} document "
                               f"view(s) show where two were left") from None
        views = self.document_views()
        a, b = D.extents(views[0]), D.extents(views[1])
        if a[0] + a[2] > b[0] + 2 and a[1] + a[3] > b[1] + 2:
            raise D.StepFailed(f"the two views overlap: {a} and {b}")
        self.shot("12-started-again")
        # With two views the menu names each view's document; a view's row lists the
        # notebook's documents inside the menu, which grows to show them.
        self.open_split_menu()
        D.click_centre(D.find(self.app(), "the split menu's row of the second view", timeout=10,
                              role="menu item", contains="View 2: "))
        listed = D.wait_for("the notebook's documents inside the split menu, shown whole",
                            lambda: next(iter(self.split_menu_documents()), None), 10)
        self.shot("12-documents-of-a-view")
        # A document chosen there goes back to the menu, which still offers the views.
        D.click_centre(D.wait_for("the document's row in the list", lambda: next(
            (r for r in D.find_all(listed) if D.showing(r)
             and (D.name_of(r) or "").startswith("gnuplot")), None), 10))
        D.wait_for("the documents list gone after a document is chosen",
                   lambda: not self.split_menu_documents(), 10)
        D.find(self.app(), "the split menu again after the list", timeout=10,
               role="menu item", contains="View 2: ")
        D.click_centre(D.find(self.app(), "the split menu's '2' row", timeout=10,
                              role="menu item", name="2"))
        D.absent(self.app(), "the split menu after its choice", role="menu item",
                 name="Horizontal split")
        if len(self.document_views()) != 2:
            raise D.StepFailed(f"{len(self.document_views())} document views show after the "
                               f"documents list")

    def step_13(self):
        self.menu_item("Reading", "New Highlight")
        sheet = D.find(self.app(), "the PDF excerpt tips", 10, role="dialog", name=TIPS)
        for caption in ("Drag over text to excerpt it.", "Or hold on a word, then drag."):
            D.find(sheet, f"the tip '{caption}'", 5, role="label", name=caption)
        self.shot("13-tips")
        D.press(D.find(sheet, "the tips' Close button", 5, role="push button", name="Close"))
        D.absent(self.app(), "the PDF excerpt tips after Close", 10, role="dialog", name=TIPS)

    def place_at_middle(self):
        """The page that runs through the view's middle and how far into it the middle lies."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        middle = vy + vh / 2
        for number, (x, y, w, h) in self.shown_pages(frames=True).items():
            if y <= middle < y + h:
                return number, (middle - y) / h
        return None, 0.0


if __name__ == "__main__":
    sys.exit(run(Paging, STEPS))
