# SPDX-License-Identifier: AGPL-3.0-or-later
"""A web page kept on this computer, imported and read as a new user does: File ▸ Import a Web
Page… opens the browser, whose address field takes the page's file: address; the page shows
with its picture, its link leads to its other page and back; Save as EPUB makes it a book that
opens in the reader with its picture; the book is read with the wheel and the keys, a
highlight and a note are made on it, and after a restart the book opens where it was left with
the highlight drawn; the book's link to the page's other file opens that page in the browser,
which hands it on to the desktop's opener (a stand-in that notes it); the browser opened again
shows the local page it showed last, and a page saved as PDF from it becomes a document too. A page whose own script moves on after a click
stays put unless the click was on its link, and a PDF's path typed into the browser opens the
document in the reader.

The page (tests/corpus/web/local-page) is copied into the journey's own folder first. What a
page shows is read through the page bridge (the engine's debugging port, page_bridge.py)."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import epub_journey  # noqa: E402
import journey  # noqa: E402
import page_bridge  # noqa: E402

D = None  # the desktop helpers, set by journey.run

STEPS = [
    (1, "import", "File ▸ Import a Web Page… opens the browser, and the file: address of a page "
                  "on this computer typed into its field shows the page with its picture"),
    (2, "link", "a link on the local page leads to its other page, named in the address field, "
                "and Back returns"),
    (3, "book", "Save as EPUB makes the local page a book that opens in the reader, its "
                "picture in it and its link to its other page kept as a link to that file"),
    (4, "read", "the book's pages turn with the wheel and with Page Down and Page Up"),
    (5, "highlight", "words of the book highlighted become a note, which takes a comment"),
    (6, "restart", "after a restart the book opens at the page left, its highlight drawn"),
    (7, "booklink", "the book's link to the page's other file opens that page in the browser, "
                    "whose Open in the System Browser hands its file to the desktop"),
    (8, "pdf", "the browser opens again on the local page it showed last, and another local "
               "page saved as PDF joins the library as a document holding its words"),
    (9, "restless", "a click on the words of a local page whose script then moves to another "
                    "file leaves the page shown; a click on its link still leads on"),
    (10, "document", "the path of a PDF on this computer typed into the browser's field opens "
                    "the document in the reader, and the library holds it"),
]

TITLE = "A walk along the river"
NEXT_TITLE = "Further along the river"
PICTURE = (240, 120)  # the page's picture, orange with a blue band
NOTEBOOK = "River walk notes"
RESTLESS_TITLE = "A page that moves on"
ELSEWHERE_TITLE = "Somewhere else on this computer"
MAP = "river-map"  # a PDF kept beside the local page
COMMENT = "Look for the heron here"


class WebPageJourney(epub_journey.EpubJourney):
    def __init__(self, args):
        super().__init__(args)
        # The reader's helpers live with the book's journey, which reaches the desktop by its
        # own name.
        epub_journey.D = D
        self.local_folder = os.path.join(self.out, "local-page")
        self.page_address = "file://" + os.path.join(self.local_folder, "page.html")
        self.next_address = "file://" + os.path.join(self.local_folder, "next.html")
        self.left_at = None
        self.restless_address = "file://" + os.path.join(self.local_folder, "restless.html")
        # The desktop's opener, standing in for the system's: it notes what it was handed.
        self.opener = os.path.join(self.out, "opener")
        self.opened_log = os.path.join(self.opener, "opened.txt")

    def environment(self):
        env = super().environment()
        env["PATH"] = self.opener + os.pathsep + env.get("PATH", "")
        return env

    def prepare(self):
        super().prepare()
        shutil.rmtree(self.local_folder, ignore_errors=True)
        shutil.copytree(os.path.join(self.corpus, "web", "local-page"), self.local_folder)
        # A page whose own script moves to another file of the folder a moment after any click
        # on its words, and a PDF beside the pages.
        with open(os.path.join(self.local_folder, "restless.html"), "w") as f:
            f.write("<!DOCTYPE html><html><head><meta charset='utf-8'>"
                    f"<title>{RESTLESS_TITLE}</title></head><body style='font-size:28px'>"
                    "<p id='words'>Words that a script watches</p>"
                    f"<p><a href='next.html'>{NEXT_TITLE}</a></p>"
                    "<script>document.getElementById('words').addEventListener('click', function () {"
                    " setTimeout(function () { location.href = 'elsewhere.html'; }, 300); });</script>"
                    "</body></html>")
        with open(os.path.join(self.local_folder, "elsewhere.html"), "w") as f:
            f.write("<!DOCTYPE html><html><head><meta charset='utf-8'>"
                    f"<title>{ELSEWHERE_TITLE}</title></head><body><p>elsewhere</p></body></html>")
        shutil.rmtree(self.opener, ignore_errors=True)
        os.makedirs(self.opener)
        opener = os.path.join(self.opener, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s"\n' % self.opened_log)
        os.chmod(opener, 0o755)
        shutil.copy(os.path.join(self.corpus, "pdf", "ltnews20.pdf"),
                    os.path.join(self.local_folder, MAP + ".pdf"))
        # The browser opens first on a start page of the journey's own, on loopback.
        start = self.serve("start.html", "<!DOCTYPE html><html><head><meta charset='utf-8'>"
                           "<title>Start</title></head><body><p>Start page</p></body></html>")
        setter = os.environ.get("CORVANELLE_SET_DEFAULT")
        if not setter or not os.access(setter, os.X_OK):
            raise RuntimeError("the defaults helper (e2e_set_default) is not built")
        subprocess.run([setter, os.path.join(self.home, "config", "Ambrel", "Corvanelle.defaults"),
                        "quillon_downloadurl", start], check=True, timeout=30)

    # -- the browser ------------------------------------------------------------------------------

    def address_field(self, timeout=15):
        return D.find(self.app(), "the browser's address field", timeout, role="text", name="Address")

    def open_import_browser(self):
        self.menu_item("File", "Import a Web Page…")
        return self.address_field()

    def browser_page(self, address):
        return D.wait_for(f"{address} in the browser", lambda: next(
            (t for t in page_bridge.targets(self.port) if t.get("type") == "page"
             and t.get("url", "") == address), None), 20)

    def go_to(self, field, address):
        D.set_text(field, address)
        D.click_centre(field)
        D.key("End")
        D.key("Return")
        return self.browser_page(address)

    def page_view(self):
        return D.find(self.app(), "the browser's page", role="filler", name="Web page")

    def picture_box(self, target):
        """The page's picture on the screen once it has loaded, else None."""
        found = page_bridge.evaluate(self.port, target, """(function () {
  var i = document.images[0];
  if (!i || !i.complete || !i.naturalWidth) return null;
  var b = i.getBoundingClientRect();
  return JSON.stringify([b.left, b.top, b.width, b.height, i.naturalWidth, i.naturalHeight]);
})()""")
        return found

    def expect_picture_drawn(self, target, view, shot):
        box = D.wait_for("the page's picture loaded", lambda: self.picture_box(target), 15)
        if tuple(box[4:]) != PICTURE:
            raise D.StepFailed(f"the picture reads {box[4:]}, not {PICTURE}")
        vx, vy, _, _ = D.extents(view)
        # The blue band across the middle of the picture, as the screen shows it.
        x, y, w, h = vx + box[0], vy + box[1], box[2], box[3]
        band = (int(x + w * 0.2), int(y + h * 0.45), max(1, int(w * 0.6)), max(1, int(h * 0.1)))
        image = self.shot(shot)
        blue = 1 - D.pixels_differing(image, band, background="2040C0")
        if blue < 0.6:
            raise D.StepFailed(f"the picture's blue band {band} shows {blue:.0%} of its blue")

    def link_centre(self, target, words):
        rect = D.wait_for(f"the link '{words}' on the page", lambda: page_bridge.text_rect(
            self.port, target, words), 10)
        vx, vy, _, _ = D.extents(self.page_view())
        return vx + rect[0] + rect[2] / 2, vy + rect[1] + rect[3] / 2

    def shown_now(self):
        """What the reader's page shows, or None while it has no page yet (the book being
        opened) or another is being laid out beside it."""
        try:
            return self.shown()
        except D.StepFailed:
            return None

    # -- the steps ------------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=30)
        field = self.open_import_browser()
        target = self.go_to(field, self.page_address)
        D.wait_for("the page's title", lambda: page_bridge.evaluate(
            self.port, target, "document.title") == TITLE, 15)
        self.expect_picture_drawn(target, self.page_view(), "01-local-page")

    def step_2(self):
        target = self.browser_page(self.page_address)
        x, y = self.link_centre(target, NEXT_TITLE)
        D.xdotool("mousemove", "--sync", str(int(x)), str(int(y)))
        D.xdotool("click", "1")
        self.browser_page(self.next_address)
        field = self.address_field()
        D.wait_for("the other page's address in the field", lambda: D.text_of(field)
                   == self.next_address, 10)
        self.shot("02-next-page")
        back = D.find(self.app(), "the browser's Back button", role="push button", name="Back")
        # Back takes a click once the browser has counted the page it left (a moment after
        # the new page loaded); a click before then does nothing.
        D.wait_for("the Back button enabled", lambda: back.getState().contains(
            D.pyatspi.STATE_ENABLED), 10)
        D.click_centre(back)
        self.browser_page(self.page_address)
        D.wait_for("the page's address in the field again", lambda: D.text_of(field)
                   == self.page_address, 10)

    def step_3(self):
        save = D.find(self.app(), "the browser's Save as EPUB button", role="push button",
                      name="Save as EPUB")
        D.click_centre(save)
        try:
            D.wait_for("the book's title page in the reader", lambda: (
                lambda s: s if s and TITLE in s["text"] else None)(self.shown_now()), 40)
        except D.StepFailed:
            self.shot("03-book-FAILED")
            raise
        D.absent(self.app(), "the browser", 10, role="text", name="Address")
        self.counted()
        # The page's own words follow its title page; the picture is one of the book's files.
        for _ in range(3):
            if "Notes kept on this computer" in (self.shown_now() or {}).get("text", ""):
                break
            D.key("Page_Down")
            time.sleep(1.0)
        page = self.reader_page()
        self.expect_picture_drawn(page, self.chapter_page(), "03-book-picture")
        # The link to the page's other file leads there from the book, as a link to the web
        # leads to the web: it keeps that file's address.
        links = page_bridge.evaluate(self.port, page, "JSON.stringify(Array.prototype.map.call("
                                     "document.querySelectorAll('a'), function (a) {"
                                     " return [a.textContent, a.href]; }))")
        if not any(NEXT_TITLE in t and h == self.next_address for t, h in links or []):
            raise D.StepFailed(f"the book has no link '{NEXT_TITLE}' to {self.next_address}: {links}")
        rows = self.query_store("select file, md5 from Book")
        if not any(TITLE in (r[0] or "") for r in rows):
            raise D.StepFailed(f"the library holds {rows}, not the page's book")

    def step_4(self):
        self.counted()
        start = self.settled_page()
        first, maximum = self.slider_value()
        if maximum < 3:
            raise D.StepFailed(f"the book counts {maximum} pages")
        x, y, w, h = self.page_box()
        for button, ahead in (("5", True), ("4", False)):
            D.xdotool("mousemove", str(int(x + w / 2)), str(int(y + h / 2)))
            time.sleep(0.2)
            for _ in range(3):
                D.xdotool("click", button)
                time.sleep(0.1)
            try:
                D.wait_for(f"the page turned by the wheel {'down' if ahead else 'up'}", lambda: (
                    self.slider_value()[0] > first if ahead else self.slider_value()[0] == first), 10)
            except D.StepFailed:
                self.shot("04-wheel-FAILED")
                raise D.StepFailed(f"after the wheel the slider reads {self.slider_value()} "
                                   f"(was {first})") from None
            time.sleep(0.8)
        back = self.settled_page()
        if back["text"] != start["text"]:
            raise D.StepFailed(f"the wheel back up shows {back['text'][:80]!r}, not the page it left")
        D.xdotool("click", "1")
        for key, want in (("Page_Down", first + 1), ("Page_Down", first + 2), ("Page_Up", first + 1)):
            D.key(key)
            try:
                D.wait_for(f"the slider at {want} after {key}", lambda: self.slider_value()[0] == want, 10)
            except D.StepFailed:
                self.shot("04-keys-FAILED")
                raise D.StepFailed(f"after {key} the slider reads {self.slider_value()}") from None
            time.sleep(0.5)
        self.shot("04-read")

    def step_5(self):
        self.take_notes_in_new_notebook(NOTEBOOK, book=True)
        D.wait_for(f"the notebook '{NOTEBOOK}'", lambda: next(
            (nb for nb in D.Scripting().notebooks() if nb.get("topicTitle") == NOTEBOOK), None), 10)
        self.excerpt_tool()
        shown = self.settled_page()
        words = next((w for w in ("the old bridge", "the heron",
                                  "the towpath", "the weir", "the mill", "the willows",
                                  "the meadow", "the boathouse", "the ferry")
                      if f"past {w}," in shown["text"]), None)
        if not words:
            raise D.StepFailed(f"the page reads {shown['text'][:160]!r}")
        needle = f"past {words}"
        rect = D.wait_for(f"'{needle}' on the page", lambda: page_bridge.text_rect(
            self.port, self.reader_page(), needle), 15)
        # The words alone: the text node holds the whole paragraph.
        box = page_bridge.evaluate(self.port, self.reader_page(), """(function (needle) {
  var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var n = w.nextNode(); n; n = w.nextNode()) {
    var at = n.data.indexOf(needle);
    if (at < 0) continue;
    var r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + needle.length);
    var rects = r.getClientRects();
    if (!rects.length) continue;
    var b = rects[0];
    if (b.left < 0 || b.right > innerWidth) continue;
    return JSON.stringify([b.left, b.top, b.width, b.height]);
  }
  return null;
})(%s)""" % repr(needle)) or rect
        x, y, w, h = self.on_screen(box)
        D.drag(x + 2, y + h / 2, x + w - 2, y + h / 2)
        notes = D.wait_for("the highlight stored as a note", lambda: [
            n for n in self.excerpts() if words in (n[1] or "")], 15)
        self.shot("05-highlighted")
        # The menu the new highlight showed may still be fading out: a click on the highlight
        # brings its note menu, tried again once the other has gone.
        for attempt in range(3):
            D.move_pointer(x + w / 2, y + h / 2)
            D.xdotool("click", "1")
            try:
                menu = D.find(self.app(), "the highlight's note menu", 10, role="filler",
                              name="Note menu")
                D.press(D.find(menu, "the note menu's 'Note' command", 5, role="push button",
                               name="Note"))
                D.find(self.app(), "the note editor", 10, role="filler", name="Note editor")
                break
            except D.StepFailed:
                if attempt == 2:
                    raise
                D.key("Escape")
                time.sleep(1.0)
        time.sleep(0.5)
        D.type_text(COMMENT)
        D.key("Escape")

        def commented():
            rows = self.query_store("select notes, notetitle from BookNote where noteid = ?",
                                    (notes[0][0],))
            return rows and any(COMMENT.encode() in (bytes(v) if isinstance(v, bytes) else (v or "").encode())
                                for v in rows[0])
        D.wait_for(f"'{COMMENT}' kept with the highlight", commented, 15)
        D.key("Escape")
        D.absent(self.app(), "the note editor", 10, role="filler", name="Note editor")
        self.highlighted = words
        self.left_at = (self.slider_value()[0], self.settled_page()["text"])
        self.shot("05-commented")

    def step_6(self):
        self.counted()
        self.left_at = (self.slider_value()[0], self.settled_page()["text"])
        self.quit_from_menu()
        self.start()
        self.chapter_page(timeout=30)
        try:
            D.wait_for("the book at the page left", lambda: self.slider_value()[0] == self.left_at[0]
                       and (self.shown_now() or {}).get("text") == self.left_at[1], 30, interval=0.5)
        except D.StepFailed:
            self.shot("06-restart-FAILED")
            raise D.StepFailed(f"after the restart the slider reads {self.slider_value()} and the "
                               f"page {(self.shown_now() or {}).get('text', '')[:100]!r}; it was left at "
                               f"{self.left_at[0]}: {self.left_at[1][:100]!r}") from None
        D.wait_for("the highlight drawn after the restart", lambda: page_bridge.highlight_boxes(
            self.port, self.reader_page()), 20)
        self.shot("06-after-restart")

    def step_7(self):
        # The link shows near the book's start, above the page left.
        rect = None
        for _ in range(12):
            rect = page_bridge.text_rect(self.port, self.reader_page(), NEXT_TITLE)
            if rect:
                break
            D.key("Page_Up")
            time.sleep(1.0)
        if not rect:
            self.shot("07-no-link-FAILED")
            raise D.StepFailed(f"the link '{NEXT_TITLE}' shows on no page of the book")
        x, y, w, h = self.on_screen(rect)
        D.xdotool("mousemove", "--sync", str(int(x + w / 2)), str(int(y + h / 2)))
        D.xdotool("click", "1")
        try:
            field = self.address_field()
        except D.StepFailed:
            self.shot("07-no-browser-FAILED")
            raise
        self.browser_page(self.next_address)
        D.wait_for("the other page's address in the browser", lambda: D.text_of(field)
                   == self.next_address, 10)
        self.shot("07-book-link")
        system = D.find(self.app(), "the browser's Open in the System Browser button",
                        role="push button", name="Open in the system browser")
        D.click_centre(system)
        D.wait_for("the page's file handed to the desktop", lambda: self.next_address in (
            open(self.opened_log).read() if os.path.exists(self.opened_log) else ""), 10)
        D.press(D.find(self.app(), "the browser's Done button", role="push button", name="Done"))
        D.absent(self.app(), "the browser", 10, role="text", name="Address")

    def step_8(self):
        field = self.open_import_browser()
        self.browser_page(self.next_address)
        target = self.go_to(field, self.next_address)
        D.wait_for("the other page's title", lambda: page_bridge.evaluate(
            self.port, target, "document.title") == NEXT_TITLE, 15)
        before = {r[0] for r in self.query_store("select md5 from Book")}
        save = D.find(self.app(), "the browser's Save as PDF button", role="push button",
                      name="Save as PDF")
        D.click_centre(save)
        added = D.wait_for("the printed page in the library", lambda: [
            r for r in self.query_store("select md5, file from Book") if r[0] not in before], 30)
        self.shot("08-pdf")
        folder = os.path.join(self.home, "data")
        printed = [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files
                   if f.endswith(".pdf") and "WebDownloads" in d]
        if not printed:
            raise D.StepFailed(f"no printed page in a WebDownloads folder; the library added {added}")
        text = subprocess.run(["pdftotext", printed[0], "-"], capture_output=True, text=True,
                              timeout=60).stdout
        if "estuary" not in text:
            raise D.StepFailed(f"the printed page reads {text[:120]!r}")

    def step_9(self):
        field = self.address_field(timeout=5) if D.find_all(self.app(), role="text", name="Address") \
            else self.open_import_browser()
        target = self.go_to(field, self.restless_address)
        D.wait_for("the restless page's title", lambda: page_bridge.evaluate(
            self.port, target, "document.title") == RESTLESS_TITLE, 15)
        x, y = self.link_centre(target, "Words that a script watches")
        D.xdotool("mousemove", "--sync", str(int(x)), str(int(y)))
        D.xdotool("click", "1")
        # The script moves 0.3 s after the click: well within the moment a click's own link
        # would take.
        time.sleep(2.0)
        shown = [t.get("url") for t in page_bridge.targets(self.port) if t.get("type") == "page"]
        if any("elsewhere.html" in (u or "") for u in shown):
            self.shot("09-restless-FAILED")
            raise D.StepFailed(f"the page's own script took the browser to another file: {shown}")
        if D.text_of(field) != self.restless_address:
            raise D.StepFailed(f"the address field reads {D.text_of(field)!r}")
        self.shot("09-stayed")
        x, y = self.link_centre(target, NEXT_TITLE)
        D.xdotool("mousemove", "--sync", str(int(x)), str(int(y)))
        D.xdotool("click", "1")
        self.browser_page(self.next_address)
        D.wait_for("the other page's address in the field", lambda: D.text_of(field)
                   == self.next_address, 10)

    def step_10(self):
        field = self.address_field(timeout=5) if D.find_all(self.app(), role="text", name="Address") \
            else self.open_import_browser()
        path = os.path.join(self.local_folder, MAP + ".pdf")
        D.set_text(field, path)
        D.click_centre(field)
        D.key("End")
        D.key("Return")
        try:
            D.find(self.main_window(), f"the document '{MAP}' open", timeout=20, role="label",
                   name=MAP)
        except D.StepFailed:
            self.shot("10-document-FAILED")
            raise
        D.absent(self.app(), "the browser", 10, role="text", name="Address")
        self.shot("10-document")
        rows = self.query_store("select file from Book")
        if not any(MAP in (r[0] or "") for r in rows):
            raise D.StepFailed(f"the library holds {rows}, not the PDF typed in the browser")


if __name__ == "__main__":
    sys.exit(journey.run(WebPageJourney, STEPS))
