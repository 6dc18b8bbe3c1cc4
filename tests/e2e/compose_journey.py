# SPDX-License-Identifier: AGPL-3.0-or-later
"""What the composed program connects between its panes, reached through the window: the pen
palette from the document's drawing bar, the document search's hits drawn on the page, pages of
another PDF inserted into the document, the PDF export's options, the upload page for a
browser on another device, and the document's contents kept open over the notes.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import json
import os
import re
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "open", "import a PDF and open it in a new notebook"),
    (2, "palette", "the pen in use, tapped again, opens the pen palette; the colour chosen "
                   "there is the colour the pen then draws in"),
    (3, "search", "a search in the documents draws its hits on the page"),
    (4, "insert", "pages of another PDF inserted through the page editing"),
    (5, "pdfoptions", "Export as PDF… shows the PDF options, which close with Cancel"),
    (6, "browser", "the File menu opens the upload page; sharing turned on there answers a browser"),
    (7, "contents", "the contents kept open show in the window's panel over the notes, until closed"),
    (8, "contents-library", "the contents kept open go with their notebook when the library "
                            "comes back"),
]

SEARCH_WORD = "situation"  # twice on the first page of the LaTeX news


def hit_pixels(png, box):
    """Pixels in box (x, y, w, h) of the picture in the search hits' colour: half-transparent
    yellow over the page's white or its black text."""
    return D.count_pixels(png, box, lambda r, g, b: r > 1.6 * b + 40 and g > 1.6 * b + 40
                          and abs(r - g) < 40)


def reddish_pixels(png, box):
    """Pixels in box (x, y, w, h) of the picture that are clearly red."""
    return D.count_pixels(png, box, lambda r, g, b: r > 150 and r > 2 * g and r > 2 * b)


class Compose(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        self.other_pdf = os.path.join(args.corpus, "pdf", "babel.pdf")

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        self.import_through_panel(self.pdf)
        D.find(self.main_window(), "the document's title in the board", timeout=15,
               role="label", name="ltnews20")
        self.take_notes_in_new_notebook("Compose study")
        D.find(self.app(), "the study board", role="filler", name="Study board")
        D.find(self.app(), "page 1 of the document", role="image", name="Page 1")
        self.shot("01-notebook-and-document")

    def step_2(self):
        self.menu_item("Tools", "Pen")
        # The pen in use, tapped again, opens its palette.
        pen = D.wait_for("the document bar's pen button",
                         lambda: [b for b in D.find_all(self.app(), role="push button",
                                                        name="Pen 1") if D.showing(b)], 10)
        D.click_centre(pen[0])
        palette = D.find(self.app(), "the pen palette", timeout=10, name="Pen palette")
        x, y, w, h = D.extents(palette)
        if w < 100 or h < 100:
            raise D.StepFailed(f"the pen palette shows at {(x, y, w, h)}, too small to use")
        path = self.shot("02-palette")
        if D.pixels_differing(path, (x, y, w, h)) < 0.02:
            raise D.StepFailed("the pen palette's area is blank")
        # The fifth colour (red) chosen; tapping the pen once more closes the palette.
        D.click_centre(D.find(palette, "the palette's fifth colour", role="push button",
                              name="Colour 5"))
        time.sleep(0.5)
        D.click_centre(pen[0])
        D.absent(self.app(), "the pen palette", name="Pen palette")
        time.sleep(1.0)
        px, py, pw, ph = D.extents(self.page_one())
        y = py + ph * 0.72
        D.drag(px + pw * 0.2, y, px + pw * 0.6, y, steps=20)
        time.sleep(1.5)
        self.menu_item("Tools", "Select")
        time.sleep(1.0)
        png = self.shot("02-red-stroke")
        box = (int(px + pw * 0.25), int(y - 12), int(pw * 0.3), 24)
        red = reddish_pixels(png, box)
        if red < 100:
            raise D.StepFailed(f"the stroke drawn after choosing red in the palette has {red} red "
                               "pixels: the pen kept its colour")

    def page_one(self):
        return D.wait_for("page 1 on screen", lambda: next(
            (p for p in D.find_all(self.app(), role="image", name="Page 1") if D.showing(p)),
            None), 10)

    def step_3(self):
        page = self.page_one()
        box = D.extents(page)
        before = hit_pixels(self.shot("03-before-search"), box)
        self.menu_item("Reading", "Search in Documents")
        field = D.wait_for("the documents' search field", lambda: next(
            (t for t in D.find_all(self.app(), role="text") if D.showing(t)
             and "earch" in (D.name_of(t) or "") and D.name_of(t) != "Search notebook"),
            None), 10)
        D.click_centre(field)
        D.type_text(SEARCH_WORD)
        D.key("Return")
        D.wait_for("search results listed", lambda: [
            r for r in D.find_all(self.app(), contains="page")
            if (D.name_of(r) or "").startswith("Result ") and D.showing(r)], 60)
        # The hits are drawn by the page's excerpt layer once its tiles are drawn again: the
        # step waits for their colour on the page, not for a time.
        page = self.page_one()
        box = D.extents(page)
        shots = []

        def drawn():
            path = self.shot(f"03-hits-{len(shots):02d}")
            shots.append(path)
            n = hit_pixels(path, box)
            return n if n > before + 200 else None
        try:
            D.wait_for("the search hits drawn on page 1", drawn, 30, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"page 1 {box} shows no hit colour after the search "
                               f"(last picture {shots[-1]})") from None
        os.replace(shots[-1], os.path.join(self.shots, "03-hits-on-page.png"))
        for path in shots[:-1]:
            os.remove(path)
        D.key("Escape")

    def page_map(self):
        """The notebook's page map of the LaTeX news as the store holds it in the notebook's
        options: each page as "file:page"."""
        doc = self.query_store("SELECT md5long FROM Book WHERE file = 'ltnews20.pdf'")
        library = {md5: name for md5, name in self.query_store("SELECT md5long, file FROM Book")}
        for row in self.query_store("SELECT * FROM Topic WHERE title = 'Compose study'"):
            for value in row:
                if isinstance(value, str) and "bookPageMap" in value:
                    pages = json.loads(value)["bookPageMap"].get(doc[0][0], "[]")
                    return [library.get(p.get("linkBookmd5"), "ltnews20.pdf")
                            + f":{p.get('linkPageNo', p.get('pageNo'))}"
                            for p in json.loads(pages)]
        return []

    def step_4(self):
        if self.page_map() not in ([], ["ltnews20.pdf:1", "ltnews20.pdf:2"]):
            raise D.StepFailed(f"the notebook's pages are {self.page_map()} before the edit")
        # The document's own bar, over the pages (the notebook pane has a More button too).
        page = D.extents(self.page_one())
        D.press(D.wait_for("the document bar's More button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and page[0] <= D.extents(b)[0] < page[0] + page[2]
             and D.extents(b)[1] < page[1]), None), 10))
        row = D.find(self.app(), "the 'Edit PDF Pages' row", timeout=10, role="menu item",
                     name="Edit PDF Pages")
        D.click_centre(D.find(row, "the row's switch", role="check box"))
        add = D.wait_for("the page's 'Add Page' button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Add Page")
             if D.showing(b)), None), 10)
        self.shot("04-editing-pages")
        dialog = self.add_pages_from_files(add)
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), self.other_pdf)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))
        D.find(self.app(), "the page picker", timeout=20, name="Pages of the file")
        first = D.find(self.app(), "the picker's first page", timeout=20, name="Page 1",
                       role="list item")
        D.click_centre(first)
        self.shot("04-picker")
        D.press(D.find(self.app(), "the picker's 'Add Selected' button", timeout=10,
                       name="Add Selected"))
        # The chosen page goes after the page whose Add Page was pressed, linked to the other
        # file, which joins the library.
        wanted = ["ltnews20.pdf:1", "babel.pdf:1", "ltnews20.pdf:2"]
        try:
            D.wait_for("the inserted page in the notebook's page map",
                       lambda: self.page_map() == wanted, 30, interval=0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the notebook's pages are {self.page_map()}, not {wanted}") \
                from None
        # The third place shows the file's second page, and is heard so.
        D.wait_for("the third page shown", lambda: next(
            (p for p in D.find_all(self.app(), role="image", name="Page 2 (position 3)")),
            None), 20)
        self.shot("04-inserted")
        # Editing the pages ends from the same switch.
        D.press(D.wait_for("the document bar's More button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and page[0] <= D.extents(b)[0] < page[0] + page[2]
             and D.extents(b)[1] < page[1]), None), 10))
        row = D.find(self.app(), "the 'Edit PDF Pages' row", timeout=10, role="menu item",
                     name="Edit PDF Pages")
        D.click_centre(D.find(row, "the row's switch", role="check box"))
        D.absent(self.app(), "the page's 'Add Page' button", role="push button", name="Add Page")

    def step_5(self):
        self.menu_item("Reading", "Export as PDF…")
        panel = D.find(self.app(), "the PDF options panel", timeout=10,
                       name="Export to PDF options")
        x, y, w, h = D.extents(panel)
        if w < 200 or h < 150:
            raise D.StepFailed(f"the PDF options show at {(x, y, w, h)}, too small to use")
        for name in ("Export the highlighted pages", "Export the whole document",
                     "Export with the side notes"):
            D.find(panel, f"the switch '{name}'", name=name)
        self.shot("05-pdf-options")
        D.press(D.find(self.app(), "the panel's Cancel button", role="push button",
                       name="Cancel"))
        D.absent(self.app(), "the PDF options panel", name="Export to PDF options")

    @staticmethod
    def checked(acc):
        return acc.getState().contains(D.pyatspi.STATE_CHECKED)

    def step_6(self):
        self.menu_item("File", "Access Files from a Browser…")
        page = D.find(self.app(), "the upload page", timeout=10, name="Access files from a browser")
        switch = D.find(page, "the page's sharing switch", role="check box", name="Sharing")
        if self.checked(switch):
            raise D.StepFailed("sharing is on before the user turned it on")
        D.click_centre(switch)
        label = D.wait_for(
            "the address to open in a browser",
            lambda: D.find_all(page, role="label", contains="Address to open in the browser http"),
            15)[0]
        self.shot("06-upload-page-on")
        address = re.search(r"https?://\S+", D.name_of(label)).group(0)
        with urllib.request.urlopen(address, timeout=20) as answer:
            if answer.status != 200:
                raise D.StepFailed(f"the shared address {address} answers {answer.status}")
        D.click_centre(switch)
        D.wait_for("sharing off again", lambda: not self.checked(switch), 10)
        D.press(D.find(page, "the page's Close button", role="push button", name="Close"))
        D.absent(self.app(), "the upload page", name="Access files from a browser")

    def step_7(self):
        # The search of step 3 still shows its results beside the pages: it ends first.
        done = [b for b in D.find_all(self.app(), role="push button", name="Done") if D.showing(b)]
        if done:
            D.press(done[0])
            time.sleep(0.5)
        self.menu_item("Reading", "Contents")
        keep = D.find(self.app(), "the contents' Keep Open button", timeout=10, role="push button",
                      name="Keep the contents open beside the notes")
        D.press(keep)
        panel = D.find(self.app(), "the summary panel", timeout=10, name="Summary")
        D.find(panel, "the contents tabs in the panel", timeout=10, name="Contents, pages or bookmarks")
        time.sleep(0.6)  # it slides up into place
        x, y, w, h = D.extents(panel)
        if w < 200 or h < 200:
            raise D.StepFailed(f"the summary panel shows at {(x, y, w, h)}, too small to read")
        self.shot("07-contents-kept-open")
        D.press(D.find(panel, "the panel's Close button", role="push button", name="Close"))
        D.absent(self.app(), "the summary panel", name="Summary")
        # Opened again, the contents are still there to show.
        self.menu_item("Reading", "Contents")
        D.find(self.app(), "the contents popover again", timeout=10, name="Contents, pages or bookmarks")
        D.key("Escape")

    def step_8(self):
        D.absent(self.app(), "the contents popover", name="Contents, pages or bookmarks")
        self.menu_item("Reading", "Contents")
        D.press(D.find(self.app(), "the contents' Keep Open button", timeout=10,
                       role="push button", name="Keep the contents open beside the notes"))
        D.find(self.app(), "the summary panel", timeout=10, name="Summary")
        self.back_to_library()
        self.shot("08-library")

        def panel_shown():
            return [p for p in D.find_all(self.app(), name="Summary")
                    if D.showing(p) and D.extents(p)[2] > 0]
        if panel_shown():
            raise D.StepFailed(f"the contents of the closed notebook stand over the library at "
                               f"{D.extents(panel_shown()[0])}")


if __name__ == "__main__":
    sys.exit(run(Compose, STEPS))
