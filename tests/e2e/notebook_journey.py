# SPDX-License-Identifier: AGPL-3.0-or-later
"""The study menus' tools on a book: with an EPUB open, Tools ▸ Text Excerpt switches the
reader to selecting text and Tools ▸ Select back to reading, each menu item showing its check
mark as the tool in use changes. Sending the book's notebook to another device opens the send
dialog, with no message beside it that the sending is not available; the activity of shared
notebooks shows from the same menu, and where the book is kept, with a message when no cloud
drive is set up. While notes are taken, the reading bar and its Layers button are away, and the
note-taking bar's More menu lists the notebooks over the book instead. Organising, the Study
menu exports the notebook's map as PDF pages into a preview, and the notebook shown alone
comes back alone after a new start. The menu item, the study board that runs the command and the book's reader
are three parts of the window; the check marks are read from the accessibility tree as a
screen reader reads them.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

D = None  # the desktop helpers, set by journey.run

STEPS = [
    (1, "open", "the book opens in the reader"),
    (2, "text-tool", "Tools ▸ Text Excerpt selects text in the book and is checked"),
    (3, "select-tool", "Tools ▸ Select goes back to reading and is checked"),
    (4, "send", "Study ▸ Send to Another Device… opens the send dialog and says nothing against it"),
    (5, "activity", "Study ▸ Activity in Shared Notebooks… shows the activity list whole"),
    (6, "documents-kept", "Study ▸ Keep the Documents… shows where the book is kept; without a cloud drive it stays here"),
    (7, "layers", "the book's reading bar offers Select text and no note-taking, and its Layers "
                  "button lists the notebooks over the book"),
    (8, "view-pdf", "Study ▸ Export the Outline or Map as PDF… shows the notebook's map as a page "
                    "in a preview, which closes"),
    (12, "more-rows", "organising beside the map, the notebook bar's More menu offers the map's "
                      "rows; its Vertical Map Layout switch stores the vertical layout on the "
                      "notebook, and a second press the default one"),
    (9, "notebook-alone", "organising, View ▸ Notebook shows the notebook alone, and after Quit "
                          "and a new start the notebook comes back alone"),
    (10, "notebook-list", "Study ▸ Notebooks of This Document… lists the book's notebooks; the "
                          "window's keys wait while the list shows"),
    (11, "guidance", "Study ▸ Switch Notebook or Document… slides in the panel of the notebook's "
                     "ways of working, documents and notebooks; Escape puts it away, and its "
                     "Library row goes back to the library"),
]

GUIDANCE = "Switch Notebook or Document…"

NOTEBOOK_LIST = "Notebooks of This Document…"

VIEW_PDF = "Export the Outline or Map as PDF…"

BOOK = "live-manual.en.epub"


class NotebookJourney(journey.Journey):
    def environment(self):
        env = super().environment()
        env.update({
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
        })
        return env

    def checked(self, item, menu="Tools"):
        """Whether the menu's item shows its check mark (the menu is closed again)."""
        node = self.open_menu(menu, item)
        on = node.getState().contains(D.pyatspi.STATE_CHECKED)
        D.key("Escape")
        time.sleep(0.3)
        return on

    def wait_checked(self, item, want, what):
        D.wait_for(what, lambda: self.checked(item) == want or None, 10, interval=0.5)

    def step_1(self):
        self.start(os.path.join(self.corpus, "epub", BOOK))
        D.find(self.app(), "the book's chapter page", 30, role="filler", name="Book chapter page")
        # The tools act once the book's first page is there.
        self.wait_checked("Select", True, "Tools ▸ Select checked while the book is read")
        self.shot("01-book")

    def step_2(self):
        if self.checked("Text Excerpt"):
            raise D.StepFailed("Text Excerpt is checked before it was chosen")
        self.menu_item("Tools", "Text Excerpt")
        self.wait_checked("Text Excerpt", True, "Tools ▸ Text Excerpt checked after choosing it")
        if self.checked("Select"):
            raise D.StepFailed("Select stays checked beside Text Excerpt")
        self.shot("02-text-tool")

    def step_3(self):
        self.menu_item("Tools", "Select")
        self.wait_checked("Select", True, "Tools ▸ Select checked after choosing it")
        if self.checked("Text Excerpt"):
            raise D.StepFailed("Text Excerpt stays checked after Select")
        # Choosing the tool in use again leaves it as it is.
        self.menu_item("Tools", "Select")
        time.sleep(0.5)
        if not self.checked("Select"):
            raise D.StepFailed("choosing Select again switched the book away from reading")
        self.shot("03-select-tool")

    def step_4(self):
        self.menu_item("Study", "Send to Another Device…")
        D.find(self.app(), "the send dialog", 10, name="Send notebooks to a nearby device")
        # A message would show within its two seconds.
        until = time.monotonic() + 2.5
        while time.monotonic() < until:
            said = [D.name_of(n) for n in D.walk(self.app()) if "not available" in (D.name_of(n) or "")]
            if said:
                self.shot("04-send-refused")
                raise D.StepFailed(f"beside the send dialog the window says {said}")
            time.sleep(0.3)
        self.shot("04-send")

    def step_5(self):
        # The send dialog of the step before goes first.
        D.key("Escape")
        D.absent(self.app(), "the send dialog", 5, name="Send notebooks to a nearby device")
        self.menu_item("Study", "Activity in Shared Notebooks…")
        listed = D.find(self.app(), "the activity list", 10, name="Activities")
        # The feed shows whole, not pressed against an edge of the window.
        D.wait_for("the activity list at its height", lambda: D.extents(listed)[3] >= 300 or None, 5)
        self.shot("05-activity")

    def step_6(self):
        D.key("Escape")
        here, drive = "Keep the Documents on This Computer", "Keep the Documents in the Cloud Drive"
        if not self.checked(here, "Study") or self.checked(drive, "Study"):
            raise D.StepFailed("the book kept on this computer is not the one choice checked")
        self.menu_item("Study", drive)
        # No cloud drive is set up here: the user is told, and the book stays where it is.
        said = D.wait_for("a message that the cloud drive is not set up", self.error_dialogs, 10)
        self.shot("06-no-drive")
        D.key("Return")
        D.wait_for("the message closed", lambda: not self.error_dialogs(), 5)
        if not self.checked(here, "Study") or self.checked(drive, "Study"):
            raise D.StepFailed(f"after {said} the book no longer shows as kept on this computer")

    def shown_buttons(self, name):
        return [b for b in D.find_all(self.app(), role="push button", name=name) if D.showing(b)]

    def step_7(self):
        # A book is read, not taken notes in: its reading bar offers no Take notes, and its
        # own Layers button lists the notebooks over it.
        layers = D.wait_for("the reading bar's Layers button", lambda: self.shown_buttons("Layers"), 10)
        D.wait_for("the book's Select text button", lambda: self.shown_buttons("Select text"), 10)
        if self.shown_buttons("Take notes"):
            raise D.StepFailed("a book's reading bar offers Take notes")
        D.click_centre(layers[0])
        listed = D.find(self.app(), "the notebooks over the book", timeout=10,
                        name="Notebooks of the document")
        x, y, w, h = D.extents(listed)
        if w < 200 or h < 40:
            raise D.StepFailed(f"the notebooks over the book show at {(x, y, w, h)}, too small to read")
        self.shot("07-layers")
        D.key("Escape")
        D.absent(self.app(), "the notebooks over the book", timeout=10, name="Notebooks of the document")

    def step_8(self):
        self.menu_item("Study", "Organise")
        # The book has no notebook yet: its notes go into a new one, under the title offered.
        dialog = D.find(self.app(), "the new-notebook prompt", 15, role="dialog")
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        D.absent(self.app(), "the new-notebook prompt", 10, role="dialog")
        D.find(self.app(), "the notebook pane's mind map", 20, name="Mind map view")
        D.wait_for(f"Study ▸ {VIEW_PDF} enabled beside the map",
                   lambda: self.menu_enabled("Study", VIEW_PDF) or None, 15, interval=0.5)
        self.menu_item("Study", VIEW_PDF)
        preview = D.find(self.app(), "the PDF preview", 30, role="dialog", name="PDF preview")
        pages = D.find(preview, "the preview's pages", 10, name="Pages")
        D.wait_for("the map's page in the preview",
                   lambda: D.find_all(pages, role="list item") or None, 10)
        self.shot("08-view-pdf")
        D.press(D.find(preview, "the preview's Close button", role="push button", name="Close"))
        D.absent(self.app(), "the PDF preview", 10, role="dialog", name="PDF preview")

    def step_12(self):
        def bar_more():
            # The notebook bar's last button opens the board's More menu; a screen reader
            # names it More, as the note-taking bar's own More is named, so take the one
            # sharing its bar with the notebook's Export.
            for b in self.shown_buttons("More"):
                bar = b.parent
                if bar is not None and any(D.showing(e) for e in D.find_all(
                        bar, role="push button", name="Export")):
                    return b
            return None

        def vertical_row():
            return next((r for r in D.find_all(self.app(), role="menu item",
                                               name="Vertical Map Layout")
                         if D.showing(r)), None)

        def stored(style):
            # The notebook keeps its map style in the column "privateforum".
            return bool(self.query_store(
                "select 1 from Topic where coalesce(privateforum, 0) = ? and topicid in "
                "(select topicid from BookNote)", (style,)))
        if not stored(0):
            raise D.StepFailed("the notebook is not in the default layout before the switch")
        for want in (1, 0):
            D.click_centre(D.wait_for("the notebook bar's More button", bar_more, 10))
            try:
                row = D.wait_for("the More menu's Vertical Map Layout", vertical_row, 10)
            except D.StepFailed:
                self.shot(f"12-no-vertical-row-{want}")
                raise D.StepFailed("the notebook bar's More menu offers no Vertical Map "
                                   "Layout beside the map") from None
            self.shot(f"12-more-menu-{want}")
            # A switch row answers its switch, as a menu row with a switch does.
            D.click_centre(D.find(row, "the row's switch", timeout=5, role="check box"))
            D.wait_for(f"the map's layout {want} stored on the notebook",
                       lambda: stored(want), 10)
            if vertical_row() is not None:
                D.key("Escape")
                D.absent(self.app(), "the More menu", role="menu item",
                         name="Vertical Map Layout", timeout=5)

    def view_checked(self, item):
        return self.checked(item, menu="View")

    def step_9(self):
        self.menu_item("View", "Notebook")
        D.wait_for("View ▸ Notebook checked", lambda: self.view_checked("Notebook") or None, 10)
        self.shot("09-notebook-alone")
        self.quit_from_menu()
        self.start()
        D.find(self.app(), "the notebook pane's mind map after the new start", 30,
               name="Mind map view")
        try:
            D.wait_for("View ▸ Notebook checked after the new start",
                       lambda: self.view_checked("Notebook") or None, 15)
        except D.StepFailed:
            shown = [i for i in ("Document", "Document and Notebook") if self.view_checked(i)]
            raise D.StepFailed(f"after the new start the board shows {shown}, not the notebook "
                               "alone it was left as") from None
        self.shot("09-notebook-alone-again")

    def step_10(self):
        self.menu_item("View", "Document and Notebook")
        D.find(self.app(), "the book's chapter page", 30, role="filler", name="Book chapter page")
        D.wait_for(f"Study ▸ {NOTEBOOK_LIST} enabled beside the book",
                   lambda: self.menu_enabled("Study", NOTEBOOK_LIST) or None, 15, interval=0.5)
        if not self.menu_enabled("Reading", "Contents"):
            raise D.StepFailed("Reading ▸ Contents is disabled beside the book")
        self.menu_item("Study", NOTEBOOK_LIST)
        listed = D.find(self.app(), "the notebooks of the book", 10, name="Notebooks of the document")
        x, y, w, h = D.extents(listed)
        if w < 200 or h < 40:
            raise D.StepFailed(f"the notebooks of the book show at {(x, y, w, h)}, too small to read")
        D.find(listed, "the notebook's row", 5, contains="live-manual.en")
        self.shot("10-notebook-list")
        # Over the list the window takes no command: the contents would open behind it.
        if self.menu_enabled("Reading", "Contents"):
            self.shot("10-contents-enabled-over-list")
            raise D.StepFailed("Reading ▸ Contents is enabled while the list of notebooks shows")
        D.find(self.app(), "the notebooks of the book still there", 5,
               name="Notebooks of the document")
        D.key("Escape")
        D.absent(self.app(), "the notebooks of the book", 10, name="Notebooks of the document")
        D.wait_for("Reading ▸ Contents enabled again once the list is gone",
                   lambda: self.menu_enabled("Reading", "Contents") or None, 10, interval=0.5)

    def step_11(self):
        D.wait_for(f"Study ▸ {GUIDANCE} enabled", lambda: self.menu_enabled("Study", GUIDANCE) or None,
                   15, interval=0.5)
        window = D.extents(self.main_window())

        def panel_in(panel):
            x, _, w, _ = D.extents(panel)
            return D.showing(panel) and w > 200 and x >= window[0] - 1

        self.menu_item("Study", GUIDANCE)
        panel = D.find(self.app(), "the guidance panel", 10, name="Guidance")
        D.wait_for("the panel slid in", lambda: panel_in(panel) or None, 10, interval=0.2)
        D.find(panel, "the panel's way back to the library", 10, name="Library")
        D.find(panel, "the notebook's document among the panel's rows", 10, contains="live-manual")
        self.shot("11-guidance")
        if self.menu_enabled("Study", GUIDANCE):
            raise D.StepFailed(f"Study ▸ {GUIDANCE} is offered again while the panel is out")
        # The menu just looked into leaves the menu bar in its keyboard mode, which the first
        # Escape may end instead.
        for attempt in range(2):
            D.key("Escape")
            try:
                D.wait_for("the panel put away by Escape", lambda: not panel_in(panel) or None,
                           5, interval=0.2)
                break
            except D.StepFailed:
                if attempt:
                    raise
        D.wait_for(f"Study ▸ {GUIDANCE} enabled again", lambda: self.menu_enabled("Study", GUIDANCE)
                   or None, 10, interval=0.5)
        self.menu_item("Study", GUIDANCE)
        D.wait_for("the panel slid in again", lambda: panel_in(panel) or None, 10, interval=0.2)
        time.sleep(0.5)
        D.click_centre(D.find(panel, "the panel's Library row", 10, name="Library"))
        D.wait_for("the library's Notebooks button", lambda: [
            b for b in D.find_all(self.app(), role="push button", name="Notebooks")
            if D.showing(b)] or None, 15)
        D.wait_for("the guidance gone with the board", lambda: not panel_in(panel) or None, 10,
                   interval=0.2)
        time.sleep(1)
        self.shot("11-library")


if __name__ == "__main__":
    sys.exit(journey.run(NotebookJourney, STEPS))
