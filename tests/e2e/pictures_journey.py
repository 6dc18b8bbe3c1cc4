# SPDX-License-Identifier: AGPL-3.0-or-later
"""The pictures of a book as a reader looks through them: the document bar's More ▸ View
Pictures shows the chapter's pictures one at a time with their count, the named arrows and the
arrow keys page through them, the grid shows them all, and Done closes the viewer; a click on
a picture of a chapter shows that picture alone on the window's page panel. A journey (see
journey.py), run by run-journey."""

import os
import re
import struct
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "open", "the book opens on its first page"),
    (2, "view-pictures", "More ▸ View Pictures shows a picture of the book with its count"),
    (3, "next-picture", "the viewer's Next Picture arrow and the Right key show the next picture "
                        "and its count, Previous Picture and Left the one before"),
    (4, "grid", "All Pictures shows the pictures side by side, and one chosen shows alone"),
    (5, "done", "Done closes the viewer and the book shows again"),
    (6, "picture-click", "a click on a picture of a chapter shows it alone on the page panel, and "
                         "Close goes back to the book"),
]

BOOK = "live-manual.en.epub"  # four pictures in its image folder
COUNT = re.compile(r"^(\d+) of (\d+)$")
PICTURE_BOOK_TITLE = "A chapter with a picture"
RED = (220, 30, 30)


def png(width, height, rgb):
    """A PNG of one colour."""
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def picture_book(path):
    """A book of one chapter that opens with a large red picture."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" '
                   'version="2.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   f'<dc:title>{PICTURE_BOOK_TITLE}</dc:title><dc:identifier id="id">journey-picture-1'
                   '</dc:identifier><dc:language>en</dc:language></metadata><manifest>'
                   '<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>'
                   '<item id="i1" href="image/red.png" media-type="image/png"/>'
                   '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/></manifest>'
                   '<spine toc="ncx"><itemref idref="c1"/></spine></package>')
        z.writestr("OEBPS/toc.ncx",
                   '<?xml version="1.0"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">'
                   '<head><meta name="dtb:uid" content="journey-picture-1"/></head><docTitle><text>'
                   f'{PICTURE_BOOK_TITLE}</text></docTitle><navMap><navPoint id="n1" playOrder="1">'
                   '<navLabel><text>Chapter</text></navLabel><content src="c1.xhtml"/></navPoint>'
                   '</navMap></ncx>')
        z.writestr("OEBPS/c1.xhtml",
                   '<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
                   '<head><title>Chapter</title></head><body>'
                   '<img src="image/red.png" alt="red" style="display: block; width: 100%; height: 60vh"/>'
                   '<p>After the picture.</p></body></html>')
        z.writestr("OEBPS/image/red.png", png(96, 64, RED))


def reddish(colour):
    r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    return r > 180 and g < 90 and b < 90


class PicturesJourney(journey.Journey):
    def __init__(self, args):
        super().__init__(args)
        self.book = os.path.join(self.corpus, "epub", BOOK)
        self.total = 0

    def environment(self):
        env = super().environment()
        env.update({"QTWEBENGINE_DISABLE_SANDBOX": "1",
                    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu"})
        return env

    def chapter_page(self, timeout=20):
        return D.find(self.app(), "the book's chapter page", timeout, role="filler",
                      name="Book chapter page")

    def counter(self):
        """The viewer's "n of m" while it shows, as (n, m)."""
        for node in D.find_all(self.app()):
            match = COUNT.match((D.name_of(node) or "").strip())
            if match and D.showing(node):
                return int(match.group(1)), int(match.group(2))
        return None

    def shown_button(self, name):
        return next((b for b in D.find_all(self.app(), role="push button", name=name)
                     if D.showing(b)), None)

    def control(self, name):
        """A button of the viewer's bars; a tap on the picture brings the bars back when they
        have faded out."""
        def shown():
            button = self.shown_button(name)
            if button is None:
                sheet = D.find(self.app(), "the pictures viewer", role=None,
                               name="Pictures of the chapter")
                x, y, w, h = D.extents(sheet)
                D.xdotool("mousemove", str(int(x + w / 2)), str(int(y + h / 3)), "click", "1")
            return button
        return D.wait_for(f"the viewer's {name} button", shown, 15, interval=1.0)

    def step_1(self):
        self.start(self.book)
        self.chapter_page(timeout=60)

    def step_2(self):
        # The document bar's "…" is its rightmost More button.
        bar_bottom = D.extents(self.main_window())[1] + 120
        more = D.wait_for("the document bar's More (…) button", lambda: [
            b for b in D.find_all(self.main_window(), role="push button", name="More")
            if D.showing(b) and D.extents(b)[2] > 0 and D.extents(b)[1] < bar_bottom], 10)
        D.press(max(more, key=lambda b: D.extents(b)[0]))
        D.click_centre(D.find(self.app(), "More ▸ View Pictures", timeout=10, role="menu item",
                              name="View Pictures"))
        shown = D.wait_for("the viewer's picture count", self.counter, 15)
        self.total = shown[1]
        if shown[0] != 1 or self.total < 2:
            raise D.StepFailed(f"the viewer shows picture {shown[0]} of {self.total}, "
                               f"where the book's image folder holds four")
        self.shot("02-viewer")

    def step_3(self):
        D.click_centre(self.control("Next Picture"))
        D.wait_for("picture 2 counted", lambda: self.counter() == (2, self.total), 10)
        D.click_centre(self.control("Previous Picture"))
        D.wait_for("picture 1 counted again", lambda: self.counter() == (1, self.total), 10)
        # The keys page too, the pointer over the viewer.
        D.key("Right")
        D.wait_for("picture 2 counted after the Right key",
                   lambda: self.counter() == (2, self.total), 10)
        D.key("Left")
        D.wait_for("picture 1 counted after the Left key",
                   lambda: self.counter() == (1, self.total), 10)
        self.shot("03-paged")

    def step_4(self):
        D.click_centre(self.control("All Pictures"))
        title = f"{self.total} photos"
        D.wait_for("the grid's title", lambda: [n for n in D.find_all(self.app(), name=title)
                                                if D.showing(n)], 10)
        self.shot("04-grid")
        cells = D.wait_for("the grid's pictures", lambda: [
            c for c in D.find_all(self.app(), contains="Picture ") if D.showing(c)
            and re.fullmatch(r"Picture \d+", D.name_of(c) or "") and D.extents(c)[2] > 20], 10)
        if len(cells) != self.total:
            raise D.StepFailed(f"the grid shows {len(cells)} picture(s) of {self.total}")
        D.click_centre(next(c for c in cells if D.name_of(c) == "Picture 2"))
        D.wait_for("the chosen picture alone", lambda: self.counter() == (2, self.total), 10)

    def step_5(self):
        D.press(self.control("Done"))
        D.wait_for("the viewer gone", lambda: self.counter() is None, 10)
        D.wait_for("the book's page again", lambda: D.showing(self.chapter_page()), 10)
        self.shot("05-closed")

    def panel_close(self):
        """The page panel's Close button, near the top of the window, while it shows."""
        top = D.extents(self.main_window())[1] + 80
        return next((b for b in D.find_all(self.app(), role="push button", name="Close")
                     if D.showing(b) and D.extents(b)[1] < top), None)

    def step_6(self):
        book = os.path.join(self.out, "picture-book.epub")
        picture_book(book)
        self.import_through_panel(book)

        def page_box():
            # The page found may be the book's before, let go of as the picture book opens: it
            # then answers for no part of the screen, and the new one is looked for again.
            for page in D.find_all(self.app(), role="filler", name="Book chapter page"):
                try:
                    return D.extents(page)
                except NotImplementedError:
                    continue
            return None
        x, y, w, h = D.wait_for("the picture book's chapter page", page_box, 30)
        # The picture fills the first column's width and most of its height.
        px, py = int(x + w * 0.25), int(y + h * 0.35)
        D.wait_for("the picture book's picture on the chapter's page", lambda: reddish(
            D.most_common_colour(self.shot("06-book"), (px - 10, py - 10, 20, 20))), 30, interval=1.0)
        # Drawn is not yet listening: the page's scripts start once the chapter has loaded.
        time.sleep(2.0)
        if self.panel_close():
            raise D.StepFailed("a page panel shows before the picture was clicked")
        D.move_pointer(px, py)
        # Under load the page's scripts may still be starting after the wait above: a click
        # they missed is given again, as a user would, once no panel has come.
        close = None
        for attempt in range(3):
            if self.panel_close() is None:
                D.xdotool("click", "1")
            try:
                close = D.wait_for("the page panel's Close button", self.panel_close, 8)
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
        time.sleep(1.0)
        shown = self.shot("06-picture-alone")
        # The panel covers the page and shows the picture at its own size at its top left.
        left, top = D.extents(self.main_window())[0], D.extents(close)[1] + D.extents(close)[3]
        corner = D.most_common_colour(shown, (left + 20, top + 25, 40, 30))
        if not reddish(corner):
            raise D.StepFailed(f"the page panel shows {corner} where the picture should be")
        D.press(close)
        D.wait_for("the page panel gone", lambda: self.panel_close() is None, 10)
        self.shot("06-closed")


if __name__ == "__main__":
    sys.exit(journey.run(PicturesJourney, STEPS))
