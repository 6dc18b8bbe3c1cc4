# SPDX-License-Identifier: AGPL-3.0-or-later
"""The library panes as a new user meets them: documents imported from the Import command, a
second start and a drop onto the window are filed at the top of the library's documents
folder, where the Documents pane lists them; a notebook made with New takes a document from
the list that follows and is listed in the Notebooks pane, also after a restart; a document's
menu moves it into a folder made with the pane's New folder button; the Card Decks pane, which
shares the Notebooks pane, keeps none of its tiles; the map's list of spaces shows them as
rows a screen reader finds, each with a command button that opens its menu; a shared notebook is
joined from the File menu by its link, and the whole library is backed up from it; a
notebook's tile is renamed in place by keys typed at once after a click on its title; a damaged
file brings an alert that Return answers.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import STORE_FOLDER, Journey, run, store_path  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "start", "start with empty data folders"),
    (2, "import", "import by the Import command and by a second start; the pane's top lists them"),
    (3, "drop", "files dropped onto the window join the top folder under free names"),
    (4, "notebook", "a notebook made with New takes a document, shows it once its list "
                    "closes, and is listed"),
    (5, "restart", "after a restart both panes show the same"),
    (6, "notetake-home", "the note-taking bar's Library button leaves the notebook for the library"),
    (7, "move", "a document moves into a new folder through its menu's Move to and the "
                "picker's Move to button"),
    (8, "decks", "the Card Decks pane, shown after the Notebooks and Documents panes, lists "
               "no notebook"),
    (9, "close-window", "File ▸ Close Window on the only window ends the program, and the "
                        "next start opens the notebook at its document and page again"),
    (10, "maps", "the map's list of spaces shows each as a row a screen reader finds, the shown "
                 "one marked, and a row's command button opens its menu"),
    (11, "keyboard", "back in the library the notebook's list of maps is gone; Tab there walks "
                     "the side buttons from the top down, then the shown pane's controls only, "
                     "its sort choice among them, in the order they show, and draws a ring "
                     "around the one the keys reach; Tab reaches the notebook itself and Return "
                     "opens it"),
    (12, "join-shared", "File ▸ Join a Shared Notebook… asks for the share link, takes only an "
                        "https address, and Cancel closes it; without a sync account a link is "
                        "refused by one message, over no wait display"),
    (13, "backup", "File ▸ Back Up the Library… saves a dated backup folder where the user "
                   "says, holding the notes database and every document in its folder, and "
                   "says where it went; a place that cannot be written is named with the "
                   "reason, and nothing is lost"),
    (14, "open-at-start", "with the notebook open at File ▸ Close Window, a start asked to open "
                          "another document, as a file manager asks, shows that document and "
                          "not the notebook again"),
    (15, "read-beside", "the document read alone shows its notebook beside it from View ▸ "
                        "Document and Notebook, under the notebook's own bar, the reading bar "
                        "gone from over it"),
    (16, "tags", "the Notebooks pane's tags take new tags typed over their rows, one dragged "
                 "above another with the pointer and that one indented under it from its menu; "
                 "Uncategorized lists the untagged notebooks, a tag "
                 "nothing carries none, and deleting that tag asks, counting the tag under it, "
                 "and lists all again"),
    (17, "menu-escape", "Escape closes a menu of the menu bar, opened with the pointer or with "
                        "Alt and its letter, and lets go of the bar: Down then opens no menu"),
    (18, "desktop-search", "with desktop search on in the preferences (Ctrl+O opens the Import "
                           "panel once they close), the desktop's search finds "
                           "the notebook and opens it; a search continued in the program from "
                           "there shows the library, not an emptied board, searching the notes "
                           "for the words"),
    (19, "rename-tile", "a click on a notebook tile's title opens its name field holding the "
                        "keys, the old name chosen: keys typed at once replace it and Return "
                        "keeps it, Escape leaves the name as it was"),
    (20, "broken-import", "a damaged file given to a second start is refused with an alert "
                          "that holds the keys: Return closes it, and nothing is filed"),
    (21, "import-replace", "File ▸ Import… of a notebook file holding a notebook that exists "
                           "here asks whether to replace or merge it; Replace leaves the "
                           "notebook as the file holds it: its note changed there, without the "
                           "note the file lacks, with the file's new note, once"),
    (22, "import-merge", "the notebook imported again from a file that lacks one of its notes "
                         "and changed another, answered Merge: the note the file lacks stays, "
                         "the note changed later in the file takes the file's words, and the "
                         "file's new note joins the notebook's"),
    (23, "theme-behind-board", "the colours changed in the Preferences with a notebook left "
                               "behind the library: the library's header, under the menu bar "
                               "and down its side, takes the new theme's header colour, not "
                               "the hidden notebook's"),
    (24, "tile-menu-keys", "a notebook tile's menu, opened with the pointer, is worked with the "
                           "keys alone: Down comes into its rows, End and Up reach Rename, "
                           "Return opens the name field, and the name typed there is kept"),
]

SAMPLE = "Corvanelle Notebook Sample"  # the notebook a first start makes

NOTEBOOK = "Biology journey"


class LibraryJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(self.corpus, "pdf")
        self.documents = os.path.join(self.home, "data", STORE_FOLDER, "Documents")
        self.dragger = None

    # -- what the library shows ---------------------------------------------------------------

    def show_pane(self, button):
        D.press(D.find(self.app(), f"the sidebar's {button} button", role="push button",
                       name=button))
        time.sleep(0.8)

    def documents_pane(self):
        """The Documents pane's header text and its tiles as (kind, name)."""
        self.show_pane("Documents")
        pane = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        header = D.find(pane, "the pane's folder button", role="push button",
                        name="Tags and folders")
        tiles = [(n.description, D.name_of(n)) for n in D.find_all(pane, role="filler")
                 if n.description in ("Folder", "Document")]
        return (header.description or "").strip(), tiles

    def expect_top_folder(self, documents):
        def listed():
            header, tiles = self.documents_pane()
            names = [name for kind, name in tiles if kind == "Document"]
            return (header, tiles) if all(d in names for d in documents) else None
        try:
            header, tiles = D.wait_for(f"the Documents pane listing {documents}", listed, 10)
        except D.StepFailed:
            header, tiles = self.documents_pane()
            raise D.StepFailed(f"the Documents pane shows '{header}' with {tiles}, not "
                               f"{documents}") from None
        if header != "Root":
            raise D.StepFailed(f"the Documents pane's header reads '{header}', not 'Root', "
                               f"over {tiles}")
        if ("Folder", "..") in tiles:
            raise D.StepFailed(f"the top folder offers a parent folder: {tiles}")

    def header_controls(self, pane_name, sort_name):
        """Where the pane's header puts its sort control and its list switch."""
        self.show_pane(pane_name)
        pane = D.find(self.app(), f"the {pane_name} pane", role="filler", name=pane_name)
        sort = D.find(pane, "the sort control", role="page tab list", name=sort_name)
        switch = D.find(pane, "the list switch", role="check box", name="List mode")
        return D.extents(sort), D.extents(switch)

    def notebooks_listed(self):
        self.show_pane("Notebooks")
        pane = D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks")
        return [D.name_of(n) for n in D.find_all(pane, role="filler", description="Notebook")]

    def document_pages_shown(self):
        """Whether the document pane shows the first page of a document."""
        return any(D.extents(page)[2] > 0
                   for pages in D.find_all(self.app(), role="filler", name="Document pages")
                   for page in D.find_all(pages, role="image", name="Page 1"))

    # -- what the store holds -----------------------------------------------------------------

    def document_row(self, file_name):
        rows = self.query_store("select file, path, bookurl from Book where file = ?",
                                (file_name,))
        return rows[0] if rows else None

    def expect_filed_at_top(self, file_name):
        row = D.wait_for(f"{file_name} in the store", lambda: self.document_row(file_name), 15)
        _, path, bookurl = row
        expected = os.path.join(self.documents, file_name)
        if path or os.path.normpath(bookurl or "") != expected:
            raise D.StepFailed(f"{file_name} is filed at path '{path}', file '{bookurl}', not "
                               f"at the top of {self.documents}")
        if not os.path.isfile(expected):
            raise D.StepFailed(f"{expected} is missing; the documents folder holds "
                               f"{sorted(os.listdir(self.documents))}")

    # -- dropping from outside ----------------------------------------------------------------

    def drop(self, files, target):
        """Drags `files` from a small source window onto the middle of `target` with the
        pointer, as from a file manager."""
        tx, ty, tw, th = D.extents(target)
        self.drop_from_outside(files, tx + tw // 2, ty + th // 2)

    # -- the steps ------------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library()
        time.sleep(1.0)
        if self.error_dialogs():
            raise D.StepFailed(f"an error dialog is open: {self.error_dialogs()}")

    def step_2(self):
        self.import_through_panel(os.path.join(self.pdf, "ltnews20.pdf"))
        self.expect_filed_at_top("ltnews20.pdf")
        # The single file imported opens in the study board; the library is one button away.
        time.sleep(2.0)
        self.back_to_library()
        # A second start given a file hands it to the running program.
        second = subprocess.run([self.args.app, os.path.join(self.pdf, "babel.pdf")],
                                env=self.environment(), cwd=self.home, capture_output=True,
                                text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")
        self.expect_filed_at_top("babel.pdf")
        time.sleep(2.0)
        self.back_to_library()
        self.expect_top_folder(["ltnews20", "babel"])
        self.shot("02-documents-top")

    def step_3(self):
        # Two files from a folder outside: one new, one whose name the library already has.
        outside = os.path.join(self.out, "outside", "Documents")
        os.makedirs(outside, exist_ok=True)
        fresh = os.path.join(outside, "gnuplot.pdf")
        same_name = os.path.join(outside, "sub", "ltnews20.pdf")
        os.makedirs(os.path.dirname(same_name), exist_ok=True)
        shutil.copyfile(os.path.join(self.pdf, "gnuplot.pdf"), fresh)
        # Other bytes under a name the library holds: a new document with a free name.
        with open(os.path.join(self.pdf, "babel.pdf"), "rb") as f:
            data = f.read()
        with open(same_name, "wb") as f:
            f.write(data + b"\n%% a copy with other bytes\n")
        self.show_pane("Documents")
        pane = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        self.drop([fresh, same_name], pane)
        self.expect_filed_at_top("gnuplot.pdf")
        self.expect_filed_at_top("ltnews20 2.pdf")
        ours = {"gnuplot.pdf", "ltnews20.pdf", "ltnews20 2.pdf", "babel.pdf"}
        misplaced = [os.path.relpath(os.path.join(folder, f), self.documents)
                     for folder, _, files in os.walk(self.documents) for f in files
                     if f in ours and folder != self.documents]
        if misplaced:
            raise D.StepFailed(f"imported files lie in folders of their own: {misplaced}")
        self.back_to_library()
        self.expect_top_folder(["ltnews20", "babel", "gnuplot", "ltnews20 2"])
        self.shot("03-dropped")

    def step_4(self):
        self.show_pane("Notebooks")
        D.press(D.find(self.app(), "the New Notebook button", role="push button",
                       name="New Notebook"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog",
                        name="New Notebook")
        D.set_text(D.find(dialog, "the title field", role="text"), NOTEBOOK)
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        # The new notebook opens, and its documents list follows, named for it.
        D.find(self.app(), "the study board", timeout=10, role="filler", name="Study board")
        title = D.find(self.app(), "the documents list of the new notebook", timeout=10,
                       role="label", name=f"Documents of {NOTEBOOK}")
        self.shot("04-documents-of-notebook")
        D.press(D.find(self.app(), "the list's + for ltnews20", role="push button",
                       name="Add ltnews20 to the notebook"))
        D.wait_for("ltnews20 among the notebook's documents", lambda: self.query_store(
            "select 1 from Topic t join Book b on t.localbookmd5 in (b.md5, b.md5long) "
            "where t.title = ? and b.file = 'ltnews20.pdf'", (NOTEBOOK,)), 10)
        D.press(D.find(title.parent, "the list's Close button", role="push button",
                       name="Close"))
        # Closing the list opens the document just added: the pane leaves the empty stand-in.
        D.absent(self.app(), "the documents list", role="label", name=f"Documents of {NOTEBOOK}")
        try:
            D.wait_for("ltnews20's pages in the document pane", self.document_pages_shown, 15)
        except D.StepFailed:
            self.shot("04-pane-after-close")
            raise D.StepFailed("the document pane stays blank after the documents list "
                               "closed") from None
        self.shot("04-document-opened")
        self.back_to_library()
        try:
            D.wait_for(f"'{NOTEBOOK}' in the Notebooks pane",
                       lambda: NOTEBOOK in self.notebooks_listed(), 10)
        except D.StepFailed:
            raise D.StepFailed(f"the Notebooks pane lists {self.notebooks_listed()}") from None
        self.shot("04-notebooks")

    def step_5(self):
        self.quit_from_menu()
        self.start()
        self.wait_for_library()
        time.sleep(1.0)
        try:
            D.wait_for(f"'{NOTEBOOK}' in the Notebooks pane after the restart",
                       lambda: NOTEBOOK in self.notebooks_listed(), 10)
        except D.StepFailed:
            raise D.StepFailed(f"after the restart the Notebooks pane lists "
                               f"{self.notebooks_listed()}") from None
        self.expect_top_folder(["ltnews20", "babel", "gnuplot", "ltnews20 2"])
        self.shot("05-after-restart")
        # The two panes' headers are one: the same width, their controls in the same places.
        documents = self.header_controls("Documents", "Sort documents")
        notebooks = self.header_controls("Notebooks", "Sort notebooks")
        if documents != notebooks:
            raise D.StepFailed(f"the Documents pane's header has its sort control and list "
                               f"switch at {documents}, the Notebooks pane's at {notebooks}")

    def step_6(self):
        self.show_pane("Notebooks")
        pane = D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks")
        tile = D.find(pane, f"'{NOTEBOOK}' in the Notebooks pane", timeout=10,
                      role="filler", name=NOTEBOOK, description="Notebook")
        # The notebook was first opened empty, on its stand-in document, before ltnews20 came.
        D.click_centre(tile)
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        D.find(self.app(), "the notebook's document", timeout=15, role="label", name="ltnews20")
        self.shot("06-notebook")
        self.back_to_library()
        # The document alone opens for reading; taking notes brings the note-taking bar.
        self.show_pane("Documents")
        docs = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        D.click_centre(D.find(docs, "ltnews20 in the Documents pane", timeout=10, role="filler",
                              name="ltnews20"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        time.sleep(1.0)
        shown = lambda name: [b for b in D.find_all(self.app(), role="push button", name=name)
                              if D.showing(b)]
        D.click_centre(D.wait_for("the board's Take notes button", lambda: shown("Take notes"), 10)[0])
        # The note-taking bar takes the reading bar's place, its way home on the left.
        home = D.wait_for("the note-taking bar's Library button", lambda: [
            b for b in shown("Library") if D.extents(b)[0] < 100], 10)
        self.shot("06-notetaking")
        D.click_centre(home[0])
        self.wait_for_library()
        D.wait_for("the study board gone", lambda: not [
            b for b in D.find_all(self.app(), role="filler", name="Study board") if D.showing(b)], 10)
        self.shot("06-library")

    def step_7(self):
        folder = "Chapters"
        self.show_pane("Documents")
        pane = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        D.press(D.find(pane, "the New folder button", role="push button", name="New folder"))
        dialog = D.find(self.app(), "the new-folder prompt", role="dialog", name="New folder")
        D.set_text(D.find(dialog, "the folder name field", role="text"), folder)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        D.absent(self.app(), "the new-folder prompt", role="dialog", name="New folder")
        D.find(pane, f"the folder {folder}", timeout=10, role="filler", name=folder,
               description="Folder")
        tile = D.find(pane, "babel in the Documents pane", role="filler", name="babel",
                      description="Document")
        D.press(D.find(tile, "babel's More button", role="push button", name="More"))
        menu = D.find(self.app(), "the document menu", role="filler", name="Document menu")
        D.click_centre(D.find(menu, "the menu's Move to", role="menu item", name="Move to"))
        folders = D.find(self.app(), "the folder picker", timeout=10, role="filler",
                         name="Folders")
        move = D.find(self.app(), "the picker's Move to button", role="push button",
                      name="Move to")
        D.click_centre(D.find(folders, f"the picker's row {folder}", role="list item",
                              name=folder))
        D.wait_for("the picker's Move to button enabled", lambda: move.getState().contains(D.pyatspi.STATE_ENABLED), 5)
        self.shot("07-move-picker")
        D.press(move)
        D.wait_for(f"babel.pdf filed in {folder}", lambda: self.query_store(
            "select 1 from Book where file = 'babel.pdf' and path = ?", (folder,)), 10)
        moved = os.path.join(self.documents, folder, "babel.pdf")
        if not os.path.isfile(moved):
            raise D.StepFailed(f"{moved} is missing; {folder} holds "
                               f"{sorted(os.listdir(os.path.dirname(moved)))}")
        D.absent(pane, "babel at the top folder", timeout=10, role="filler", name="babel",
                 description="Document")
        self.shot("07-moved")

    def step_8(self):
        # The two lists share one pane, emptied while another pane shows: the notebooks'
        # tiles must not come back with the decks.
        D.wait_for(f"'{NOTEBOOK}' in the Notebooks pane",
                   lambda: NOTEBOOK in self.notebooks_listed(), 10)
        self.show_pane("Documents")
        self.show_pane("Card Decks")
        D.find(self.app(), "the words of the Card Decks pane without decks", role="label",
               name="Card decks hold the flashcards you review. To make a deck, choose Add to "
                    "Review in the menu of a note, or click New and add notes to it.")
        pane = D.find(self.app(), "the Card Decks pane", role="filler", name="Card Decks")
        tiles = [D.name_of(n) for n in D.find_all(pane, role="filler")
                 if (n.description or "").startswith("Notebook")]
        self.shot("08-decks")
        if tiles:
            raise D.StepFailed(f"the Card Decks pane, with no deck made, shows {tiles}")

    def open_the_notebook(self):
        self.show_pane("Notebooks")
        pane = D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks")
        D.click_centre(D.find(pane, f"'{NOTEBOOK}' in the Notebooks pane", timeout=10,
                              role="filler", name=NOTEBOOK, description="Notebook"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        D.find(self.app(), "the notebook's document", timeout=15, role="label", name="ltnews20")

    def close_the_only_window(self):
        self.menu_item("File", "Close Window")
        self.expect_exit("closing its only window")

    def step_9(self):
        self.open_the_notebook()
        # A page other than the first, so that the new start shows whether the place was kept.
        self.menu_item("Reading", "Go to Page…")
        dialog = D.find(self.app(), "the page-number prompt", role="dialog")
        D.set_text(D.find(dialog, "the page-number field", role="text", name="Page number"), "2")
        ok = D.find(dialog, "the prompt's OK button", role="push button", name="OK")
        D.wait_for("the prompt's OK button enabled",
                   lambda: ok.getState().contains(D.pyatspi.STATE_ENABLED), 5)
        D.press(ok)
        D.absent(self.app(), "the page-number prompt", role="dialog")
        D.wait_for("the slider at page 2", lambda: self.slider_page() == 2, 10)
        self.shot("09-before-close")
        # Closing the only window is how many people leave: it must keep what Quit keeps.
        self.close_the_only_window()
        self.start()
        try:
            D.find(self.app(), "the study board after the new start", timeout=30,
                   role="filler", name="Study board")
            D.find(self.app(), "the notebook's document after the new start", timeout=15,
                   role="label", name="ltnews20")
        except D.StepFailed:
            self.shot("09-started-again")
            raise D.StepFailed("after closing the window and starting again the notebook "
                               "and its document are not shown") from None
        try:
            D.wait_for("the slider at page 2 after the new start",
                       lambda: self.slider_page() == 2, 15)
        except D.StepFailed:
            self.shot("09-started-again")
            raise D.StepFailed(f"page 2 was shown when the window closed, after a new start "
                               f"the slider stands at {self.slider_page()}") from None
        self.shot("09-started-again")

    def step_10(self):
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        shown = lambda root, role, name: [b for b in D.find_all(root, role=role, name=name)
                                          if D.showing(b) and D.extents(b)[2] > 0]
        idea = D.wait_for("the map's Idea box button",
                          lambda: shown(self.app(), "push button", "Idea box"), 15)
        D.press(idea[0])
        listing = D.find(self.app(), "the list of the notebook's maps", timeout=10,
                         role="filler", name="Child MindMaps")
        # The whole map is a row of its own, marked as the one shown, with its command button
        # inside it; a list's own cells would leave both out.
        row_name = f"{NOTEBOOK} (current)"
        try:
            row = D.wait_for("the marked row of the whole map",
                             lambda: shown(listing, "push button", row_name), 10)[0]
        except D.StepFailed:
            self.shot("10-maps")
            names = [D.name_of(n) for n in D.find_all(listing, role="push button")]
            raise D.StepFailed(f"the list of maps shows the rows {names}") from None
        commands = D.wait_for("the row's command button",
                              lambda: shown(row, "push button", "Commands of this map"), 5)
        self.shot("10-maps")
        D.press(commands[0])
        try:
            D.wait_for("the row's command menu",
                       lambda: shown(self.app(), None, "Handwriting at the bottom"), 10)
        except D.StepFailed:
            self.shot("10-no-menu")
            raise D.StepFailed("the map row's command button opens no menu") from None
        self.shot("10-map-commands")

    def step_11(self):
        self.back_to_library()
        # The list of maps, left open over the notebook, goes with the notebook.
        try:
            D.absent(self.app(), "the list of maps over the library", timeout=5,
                     role="filler", name="Child MindMaps")
        except D.StepFailed:
            self.shot("11-list-left-open")
            raise
        D.press(D.find(self.app(), "the Notebooks side button", role="push button",
                       name="Notebooks"))
        D.find(self.app(), "the Notebooks pane", timeout=10, role="filler", name="Notebooks")
        # A press on the window's empty foot gives it the keys without focusing a control.
        x, y, w, h = D.extents(self.main_window())
        D.move_pointer(x + w // 2, y + h - 30)
        D.xdotool("click", "1")
        before = self.shot("11-before-tab")

        def focused_control():
            for node in D.walk(self.app()):
                if D.focused(node) and D.role_name(node) != "frame":
                    return node
            return None

        def within_documents(node):
            for _ in range(12):
                node = D._safe(lambda: node.parent)
                if node is None:
                    return False
                if D.role_name(node) == "filler" and D.name_of(node) == "Documents":
                    return True
            return False

        # Round the whole cycle: from the Notebooks side button to it again.
        reached = []
        button = after = None
        for _ in range(40):
            D.key("Tab")
            node = D.wait_for("a control with the keys", focused_control, 5)
            reached.append(D.name_of(node))
            if within_documents(node):
                raise D.StepFailed(f"Tab reached '{D.name_of(node)}' of the Documents pane under "
                                   f"the notebooks (after {reached})")
            if D.role_name(node) == "push button" and D.name_of(node) == "Notebooks":
                if button is not None:
                    break
                button = node
                time.sleep(0.5)  # the ring's first paint
                after = self.shot("11-ring")
        else:
            raise D.StepFailed(f"Tab went round no cycle through the Notebooks side button: "
                               f"{reached}")
        # In the order they show: the side column from the top down, then the pane's bar,
        # its sort choice and list switch above the grid.
        side = ["Search", "Documents", "Notebooks", "Card Decks", "Help", "More"]
        cycle = reached[reached.index("Notebooks") + 1:]  # once round, to Notebooks again
        walked = [name for name in cycle if name in side]
        start = walked.index("Search") if "Search" in walked else 0
        if (walked[start:] + walked[:start])[:len(side)] != side:
            raise D.StepFailed(f"Tab walked the side buttons as {walked}, not top to bottom")
        pane = [name for name in cycle if name in ("New Notebook", "Tags", "Select",
                                                     "Sort notebooks", "List mode")]
        if pane != ["New Notebook", "Tags", "Select", "Sort notebooks", "List mode"]:
            raise D.StepFailed(f"Tab walked the Notebooks pane's controls as {pane}")
        bx, by, bw, bh = D.extents(button)
        # The ring's top and bottom edges, just outside the button.
        edges = [(bx, by - 2, bw, 2), (bx, by + bh, bw, 2)]
        changed = sum(D.pixels_changed(before, after, box) for box in edges)
        if changed < bw:
            raise D.StepFailed(f"no ring around the Notebooks button with the keys: {changed} "
                               f"pixels of its edges changed")

        # Tab reaches the notebook's own cell, and Return opens it as a click does.
        for _ in range(40):
            D.key("Tab")
            node = D.wait_for("a control with the keys", focused_control, 5)
            if D.role_name(node) == "filler" and D.name_of(node) == NOTEBOOK:
                break
        else:
            raise D.StepFailed(f"Tab never reached the notebook '{NOTEBOOK}' in the grid")
        D.key("Return")
        D.find(self.app(), "the study board opened by Return", timeout=20, role="filler",
               name="Study board")
        self.back_to_library()

    def step_12(self):
        # A notebook shared by someone else is joined by the link they sent.
        self.menu_item("File", "Join a Shared Notebook…")
        dialog = D.find(self.app(), "the share-link prompt", 10, role="dialog",
                        name="Notebook from a Share Link")
        field = D.find(dialog, "the link field", role="text")
        ok = D.find(dialog, "the prompt's OK button", role="push button", name="OK")
        for typed, accepted in (("not a link", False), ("http://example.invalid/s/1", False),
                                ("https://example.invalid/share/1", True)):
            D.set_text(field, typed)
            try:
                D.wait_for(f"OK {'enabled' if accepted else 'disabled'} for {typed!r}",
                           lambda: self.enabled_state(ok) == accepted or None, 5)
            except D.StepFailed:
                raise D.StepFailed(f"the prompt's OK is {'dis' if accepted else 'en'}abled for "
                                   f"{typed!r}") from None
        self.shot("12-share-link")
        D.press(D.find(dialog, "the prompt's Cancel button", role="push button", name="Cancel"))
        D.absent(self.app(), "the share-link prompt", 10, role="dialog",
                 name="Notebook from a Share Link")
        # Without a sync account a link is refused by one message, over no wait display.
        self.menu_item("File", "Join a Shared Notebook…")
        dialog = D.find(self.app(), "the share-link prompt", 10, role="dialog",
                        name="Notebook from a Share Link")
        D.set_text(D.find(dialog, "the link field", role="text"), "https://example.invalid/share/1")
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        shown = lambda: [a for a in D.find_all(self.app(), role="alert") if D.showing(a)]
        first = D.wait_for("the message that no sync account is set up", shown, 15)
        time.sleep(0.5)  # a second message would come at once, before this one is answered
        self.shot("12-share-link-no-account")
        waiting = [w for w in D.find_all(self.app(), name="Accepting sharing invitation")
                   if D.showing(w)]
        if len(shown()) != 1 or waiting:
            raise D.StepFailed(f"joining without an account showed {len(shown())} messages"
                               f"{' over the wait display' if waiting else ''}")
        D.press(D.find(first[0], "the message's OK button", role="push button", name="OK"))
        D.wait_for("the message answered", lambda: not D.showing(first[0]) or None, 10)
        time.sleep(0.5)  # the wait is the check: no message follows the one answered
        if shown():
            raise D.StepFailed("a second message followed the first once it was answered")

    def step_13(self):
        # Everything the library holds, in one folder the user can keep elsewhere.
        self.menu_item("File", "Back Up the Library…")
        panel = D.wait_for("the backup's save panel", lambda: next(
            (d for d in D.find_all(self.app(), role="dialog", name="Save As") if D.showing(d)),
            None), 120)
        field = D.find(panel, "the panel's file name field", role="text", name="File name:")
        proposed = D.text_of(field) or ""
        if not re.fullmatch(r"CorvanelleBackup\(\d{4}(-\d\d){5}\)(\.corvanellebackupall)?",
                            proposed):
            raise D.StepFailed(f"the save panel proposes {proposed!r}, not a dated backup name")
        self.shot("13-backup-panel")
        target = os.path.join(self.out, "Kept elsewhere.corvanellebackupall")
        D.set_text(field, target)
        D.press(D.find(panel, "the panel's Save button", role="push button", name="Save"))
        database = os.path.join(target, "Corvanelles.sqlite")
        D.wait_for("the backup folder with its database", lambda: os.path.isfile(database), 60)
        # The documents lie in the backup as they lie in the library's folder (its folders of
        # databases, exports and incoming files aside).
        kept_out = ("CV3NotebookDatabase", "ExportedOmniOutlinerFiles",
                    "ExportedWordOutlinerFiles", "Inbox")
        wanted = sorted(r for r in (os.path.relpath(os.path.join(folder, f), self.documents)
                                    for folder, _, files in os.walk(self.documents) for f in files
                                    if f.lower().endswith(".pdf"))
                        if r.split(os.sep)[0] not in kept_out)
        if not wanted:
            raise D.StepFailed("the library's folder holds no documents to back up")
        missing = lambda: [f for f in wanted if not os.path.isfile(os.path.join(target, f))]
        try:
            D.wait_for("every document in the backup", lambda: not missing() or None, 60)
        except D.StepFailed:
            raise D.StepFailed(f"the backup lacks {missing()} of {wanted}") from None
        con = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        try:
            titles = [t for (t,) in con.execute("select title from Topic")]
        finally:
            con.close()
        if NOTEBOOK not in titles:
            raise D.StepFailed(f"the backed-up database holds the notebooks {titles}")
        # The user is told where the backup went: the desktop may have no file manager to show it.
        said = self.answer_backup_alert("the message that the backup is saved", target)
        if "saved" not in said:
            raise D.StepFailed(f"the finished backup said {said!r}")
        # A place inside a file cannot be written: the user is told so, and why.
        blocker = os.path.join(self.out, "not a folder")
        with open(blocker, "w") as f:
            f.write("x")
        self.menu_item("File", "Back Up the Library…")
        panel = D.wait_for("the backup's save panel again", lambda: next(
            (d for d in D.find_all(self.app(), role="dialog", name="Save As") if D.showing(d)),
            None), 120)
        field = D.find(panel, "the panel's file name field", role="text", name="File name:")
        D.set_text(field, os.path.join(blocker, "Backup.corvanellebackupall"))
        D.press(D.find(panel, "the panel's Save button", role="push button", name="Save"))
        said = self.answer_backup_alert("the message that the backup could not be saved",
                                        "is not a folder")
        if "could not be saved" not in said or "unchanged" not in said:
            raise D.StepFailed(f"the failed backup said {said!r}")
        if NOTEBOOK not in [t for (t,) in self.query_store("select title from Topic")]:
            raise D.StepFailed("the library lost its notebook to a failed backup")

    def answer_backup_alert(self, what, words):
        """The words of the alert that holds `words`, once answered with its OK button."""
        def alert():
            for a in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog"):
                if D.showing(a) and any(words in (D.name_of(n) or "") for n in D.walk(a)):
                    return a
            return None
        found = D.wait_for(what, alert, 60)
        said = " ".join(D.name_of(n) or "" for n in D.walk(found) if D.role_name(n) == "label")
        self.shot("13-" + re.sub(r"\W+", "-", what).strip("-"))
        D.press(D.find(found, "the message's OK button", role="push button", name="OK"))
        D.wait_for("the message answered", lambda: not D.showing(found) or None, 10)
        return said

    def step_14(self):
        if any(D.showing(b) for b in D.find_all(self.app(), role="filler", name="Study board")):
            self.back_to_library()
        self.open_the_notebook()
        self.close_the_only_window()
        # The window's notebook comes back at a plain start; asked for a document, the start
        # shows that one, and nothing brings the notebook back over it a moment later.
        self.start(os.path.join(self.pdf, "babel.pdf"))

        def shown(name):
            return any(D.showing(l) for l in D.find_all(self.app(), role="label", name=name))
        try:
            D.wait_for("the document asked for", lambda: shown("babel") or None, 30)
            time.sleep(3)
            if not shown("babel") or shown("ltnews20"):
                raise D.StepFailed("the notebook the window had came back over it")
        except D.StepFailed as e:
            self.shot("14-FAILED-start")
            raise D.StepFailed(f"a start asked to open babel.pdf does not show it: {e}") from None
        self.shot("14-opened-at-start")

    def step_15(self):
        # babel, opened as a file manager asks, is read alone under the reading bar.
        def shown(role, name):
            return [n for n in D.find_all(self.app(), role=role, name=name) if D.showing(n)]
        D.wait_for("the reading bar's Layers button", lambda: shown("push button", "Layers"), 15)
        D.click_centre(self.open_menu("View", "Document and Notebook"))
        try:
            D.wait_for("the notebook's search field", lambda: shown("text", "Search notebook"), 10)
            time.sleep(0.5)
            if shown("push button", "Layers"):
                raise D.StepFailed("the reading bar stays across the board, over the notebook")
        except D.StepFailed as e:
            self.shot("15-FAILED-beside")
            raise D.StepFailed(f"the notebook beside the document read alone: {e}") from None
        self.shot("15-read-beside")

    # -- the tag list -------------------------------------------------------------------------

    def open_tags(self):
        D.press(D.find(self.app(), "the Notebooks pane's Tags button", role="push button",
                       name="Tags"))
        return D.wait_for("the tag list", lambda: self.tag_row("Uncategorized"), 10)

    def tag_row(self, name):
        # The list's popover is a window of its own, named as the list is.
        tree = next((t for t in D.find_all(self.app(), role="frame", name="Tags") if D.showing(t)),
                    None)
        if tree is None:
            return None
        return next((r for r in D.find_all(tree, role="list item", name=name)
                     if D.showing(r) and D.extents(r)[3] > 10), None)

    def choose_tag(self, name):
        if not self.tag_row(name):
            self.open_tags()
        D.click_centre(D.wait_for(f"the tag row '{name}'", lambda: self.tag_row(name), 10))
        # Choosing a row closes the list.
        D.wait_for("the tag list closed", lambda: self.tag_row(name) is None or None, 10)
        time.sleep(1.0)

    def tag_menu(self, name, command):
        row = D.wait_for(f"the tag row '{name}'", lambda: self.tag_row(name), 10)
        D.click_centre(D.find(row, f"the menu button of '{name}'", role="push button",
                              name="Tag menu"))
        D.click_centre(D.find(self.app(), f"the tag menu's {command}", name=command))
        time.sleep(0.8)

    def tags_stored(self):
        return dict(self.query_store("select tagname, ifnull(taglinks, '') from BookTag "
                                     "where tagname like '$$$CATEGORY2$$$%'"))

    def step_16(self):
        self.back_to_library()
        self.show_pane("Notebooks")
        self.open_tags()
        for name in ("Organic", "Chemistry"):
            D.press(D.find(self.app(), "the tag list's Add Tag button", name="Add Tag"))
            field = D.find(self.app(), "the new tag's title field", role="text", name="Tag title")
            D.wait_for("the title field taking the keys", lambda: D.focused(field) or None, 5)
            D.type_text(name)
            D.key("Return")
            D.wait_for(f"the row '{name}'", lambda: self.tag_row(name), 10)
        # Chemistry dragged with the pointer above Organic becomes the first tag.
        cx, cy, cw, ch = D.extents(self.tag_row("Chemistry"))
        ox, oy, ow, oh = D.extents(self.tag_row("Organic"))
        D.drag(cx + cw // 2, cy + ch // 2, cx + cw // 2, oy + oh // 4, steps=12)
        def above():
            chemistry, organic = self.tag_row("Chemistry"), self.tag_row("Organic")
            return (chemistry and organic
                    and D.extents(chemistry)[1] < D.extents(organic)[1]) or None
        try:
            D.wait_for("Chemistry above Organic", above, 5)
        except D.StepFailed:
            self.shot("16-FAILED-drag")
            raise D.StepFailed("the tag dragged up with the pointer stays where it was") from None
        self.tag_menu("Organic", "Increase indents")
        organic = self.query_store("select tagid from BookTag where tagname = ?",
                                   ("$$$CATEGORY2$$$Organic",))
        if not organic:
            raise D.StepFailed(f"the tags stored are {self.tags_stored()}")
        D.wait_for("Organic stored under Chemistry", lambda: self.tags_stored().get(
            "$$$CATEGORY2$$$Chemistry") == organic[0][0] or None, 5)
        self.shot("16-tags")

        self.choose_tag("Uncategorized")
        try:
            D.wait_for(f"'{NOTEBOOK}' under Uncategorized",
                       lambda: NOTEBOOK in self.notebooks_listed() or None, 10)
        except D.StepFailed:
            raise D.StepFailed(f"Uncategorized lists {self.notebooks_listed()}, not the untagged "
                               f"'{NOTEBOOK}'") from None
        self.choose_tag("Chemistry")
        D.wait_for("no notebook under Chemistry", lambda: not self.notebooks_listed() or None, 10)

        self.open_tags()
        self.tag_menu("Chemistry", "Delete")
        alert = D.wait_for("the delete question", lambda: next(
            (n for role in ("alert", "dialog") for n in D.find_all(self.app(), role=role)
             if D.showing(n)), None), 5)
        asked = " ".join(D.name_of(n) for n in D.find_all(alert, role="label"))
        if "2 tags" not in asked:
            raise D.StepFailed(f"the delete question reads '{asked}', not counting 2 tags")
        # The title stands inside the box, as the window manager may not draw a dialog's own.
        if not [n for n in D.find_all(alert, role="label", name="Delete Tag") if D.showing(n)]:
            raise D.StepFailed(f"the delete question shows no title of its own: '{asked}'")
        self.shot("16-delete-tag-question")
        D.press(D.find(alert, "the question's OK button", role="push button", name="OK"))
        D.wait_for("both tags deleted", lambda: not self.tags_stored() or None, 10)
        D.wait_for(f"'{NOTEBOOK}' listed again",
                   lambda: NOTEBOOK in self.notebooks_listed() or None, 10)
        self.shot("16-tags-deleted")

    def menus_shown(self):
        return [m for m in D.walk(self.app()) if D.role_name(m) in ("menu", "popup menu")
                and D.showing(m) and D.extents(m)[3] > 30]

    def step_17(self):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        for how in ("the pointer", "Alt+F"):
            if how == "the pointer":
                D.click_centre(D.find(bar, "the File menu", name="File"))
            else:
                D.key("alt+f")
            D.wait_for(f"the File menu opened with {how}", lambda: self.menus_shown() or None, 5)
            D.key("Escape")
            D.wait_for("the menu closed", lambda: not self.menus_shown() or None, 5)
            time.sleep(0.5)
            # A bar still holding the keys opens its marked menu on Down.
            D.key("Down")
            time.sleep(0.8)
            if self.menus_shown():
                self.shot("17-FAILED-escape")
                D.key("Escape")
                D.key("Escape")
                raise D.StepFailed(f"after Escape from the File menu opened with {how}, Down "
                                   "opens a menu: the bar keeps the keys")

    def desktop_search(self, method, *args):
        """Calls the program's search provider on the session bus as the desktop shell does."""
        if not shutil.which("gdbus"):
            raise D.StepSkipped("gdbus is missing (libglib2.0-bin)")
        done = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "com.ambrex.Corvanelle",
             "--object-path", "/com/ambrex/Corvanelle/SearchProvider",
             "--method", f"org.gnome.Shell.SearchProvider2.{method}", *args],
            capture_output=True, text=True, timeout=20)
        if done.returncode != 0:
            raise D.StepFailed(f"the search provider's {method} failed: {done.stderr.strip()}")
        return done.stdout

    def board_showing(self):
        return any(D.showing(b) for b in D.find_all(self.app(), role="filler", name="Study board"))

    def step_18(self):
        self.menu_item_by_pointer("File", "Preferences…")
        box = D.find(self.app(), "the desktop search setting", role="check box",
                     name="Index notes for desktop search", hidden=True)
        if not box.getState().contains(D.pyatspi.STATE_CHECKED):
            D.press(box)
        D.wait_for("desktop search on", lambda: box.getState().contains(D.pyatspi.STATE_CHECKED), 5)
        # Closed with the pointer, as a user does: the click gives the preferences the keys.
        D.click_centre(D.find(self.app(), "the preferences' Close button", role="push button",
                              name="Close"))
        # The window the preferences were opened from has the keys again (this display has no
        # window manager to hand them back): Ctrl+O opens the Import panel at once.
        D.absent(self.app(), "the Preferences window", 10, role="dialog", name="Preferences")
        time.sleep(0.5)  # a user's pause: the window system hands the keys over meanwhile
        D.key("ctrl+o")
        panel = D.find(self.app(), "the Import panel opened by Ctrl+O after the preferences",
                       timeout=10, role="dialog", name="Import")
        self.shot("18-import-after-preferences")
        D.press(D.find(panel, "the panel's Cancel button", role="push button", name="Cancel"))
        D.absent(self.app(), "the Import panel", 10, role="dialog", name="Import")
        # The notebooks' items follow the list the pane loads.
        self.show_pane("Card Decks")
        self.show_pane("Notebooks")
        found = D.wait_for(f"'{NOTEBOOK}' found by the desktop's search", lambda: next(
            (i for i in re.findall(r"'([^']*)'", self.desktop_search(
                "GetInitialResultSet", "['Biology']")) if i.startswith("Notebook:")), None), 20)
        if not found.endswith("/" + NOTEBOOK):
            raise D.StepFailed(f"the desktop's search found {found!r} for '{NOTEBOOK}'")
        self.desktop_search("ActivateResult", found, "['Biology']", "0")
        D.find(self.app(), "the notebook opened from the desktop's search", timeout=15,
               role="label", name="ltnews20")
        D.wait_for("the study board", lambda: self.board_showing() or None, 10)
        self.desktop_search("LaunchSearch", "['branches']", "0")
        D.wait_for("the board gone for the library", lambda: not self.board_showing() or None, 10)
        field = D.find(self.app(), "the library's search field", timeout=10, role="text",
                       name="Search the library")
        D.wait_for("the words in the library's search", lambda: D.showing(field)
                   and D.text_of(field) == "branches" or None, 10)
        # By content: the sample's note whose excerpt holds the word is listed.
        D.wait_for("the note 'Mind map' found", lambda: next(
            (r for r in D.find_all(self.app(), role="list item", name="Mind map")
             if D.showing(r)), None), 10)
        self.shot("18-desktop-search")

    def clear_library_search(self):
        """Empties the library's search field and closes the search, as a user does: a click in
        the field, its words chosen and erased, Escape."""
        field = D.find(self.app(), "the library's search field", timeout=10, role="text",
                       name="Search the library", hidden=True)
        if not D.showing(field):
            return
        D.click_centre(field)
        D.key("ctrl+a")
        D.key("BackSpace")
        D.wait_for("the library's search emptied", lambda: not D.text_of(field), 5)
        D.key("Escape")
        D.wait_for("the library's search closed", lambda: not D.showing(field), 5)
        time.sleep(0.8)  # the list reloads after a quiet moment

    def notebook_tile(self, title):
        self.show_pane("Notebooks")
        return D.find(self.app(), f"the tile of '{title}'", timeout=10, role="filler",
                      name=title, description="Notebook")

    def title_field_over(self, tile):
        x, y, w, h = D.extents(tile)

        def inside(f):
            fx, fy, fw, fh = D.extents(f)
            return D.showing(f) and x <= fx and fx + fw <= x + w and y <= fy and fy + fh <= y + h
        return next((f for f in D.find_all(self.app(), role="text") if inside(f)), None)

    def step_19(self):
        self.clear_library_search()
        renamed = NOTEBOOK + " renamed"
        cases = [
            # (what the user does, the keys that end it, the title the store then holds)
            ("typed at once over the old name", renamed, "Return", renamed),
            ("typed and given up with Escape", "Something else", "Escape", renamed),
            ("typed at once back to the first name", NOTEBOOK, "Return", NOTEBOOK),
        ]
        for what, typed, end, expected in cases:
            before = self.query_store("select title from Topic where title in (?, ?)",
                                      (NOTEBOOK, renamed))[0][0]
            tile = self.notebook_tile(before)
            x, y, w, h = D.extents(tile)
            # The title's line near the tile's foot; no pause between the click and the keys,
            # as a quick hand types.
            D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h - 42))
            D.xdotool("click", "1")
            D.type_text(typed)
            D.key(end)
            try:
                D.wait_for(f"the title '{expected}' in the store ({what})", lambda: self.query_store(
                    "select 1 from Topic where title = ?", (expected,)) or None, 20)
            except D.StepFailed:
                self.shot("19-rename-" + end.lower())
                titles = [r[0] for r in self.query_store("select title from Topic")]
                raise D.StepFailed(f"{what}: the store's notebooks are titled {titles}, not "
                                   f"'{expected}'") from None
            D.wait_for(f"the name field gone ({what})", lambda: self.title_field_over(tile) is None, 5)
            D.find(self.app(), f"the tile titled '{expected}' ({what})", timeout=10,
                   role="filler", name=expected, description="Notebook")
            if typed != expected:
                time.sleep(1.0)  # the grid reloads a moment after an edit ends
                D.absent(self.app(), f"a tile titled '{typed}' ({what})", role="filler",
                         name=typed, description="Notebook")
                if self.query_store("select 1 from Topic where title = ?", (typed,)):
                    raise D.StepFailed(f"{what}: the notebook was titled '{typed}' in the store")
            self.shot("19-rename-" + end.lower())

    def step_20(self):
        damaged = os.path.join(self.out, "damaged.pdf")
        with open(damaged, "wb") as f:
            f.write(b"%PDF-1.4\n" + bytes(range(256)) * 8)
        before = self.query_store("select count(*) from Book")[0][0]
        second = subprocess.run([self.args.app, damaged], env=self.environment(), cwd=self.home,
                                capture_output=True, text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")
        alert = D.wait_for("the alert naming damaged.pdf", lambda: next(
            (a for a in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog")
             if any("damaged.pdf" in (D.name_of(n) or "") for n in D.walk(a))), None), 15)
        self.shot("20-damaged-alert")
        # Return goes where the keyboard is: the alert's button, this display having no window
        # manager to hand the keys over.
        D.key("Return")
        try:
            D.wait_for("the alert closed by Return", lambda: not D.showing(alert) or None, 5)
        except D.StepFailed:
            self.shot("20-alert-after-return")
            raise D.StepFailed("Return left the alert open: it never took the keys") from None
        if self.query_store("select count(*) from Book")[0][0] != before:
            raise D.StepFailed("the damaged file was filed in the library")
        if os.path.exists(os.path.join(self.documents, "damaged.pdf")):
            raise D.StepFailed("the damaged file was copied into the documents folder")

    # -- a notebook that exists imported again -----------------------------------------------

    def sample_topic(self):
        found = self.query_store(
            "SELECT topicid FROM Topic WHERE title = ? AND historydate IS NULL", (SAMPLE,))
        if not found:
            raise D.StepSkipped(f"no notebook '{SAMPLE}' in the store")
        return found[0][0]

    def notebook_notes(self, topicid):
        """The notebook's notes in the store as {note id: title}."""
        return dict(self.query_store(
            "SELECT noteid, notetitle FROM BookNote WHERE topicid = ? AND noteid NOT LIKE "
            "'DELETED_%'", (topicid,)))

    def notebook_file(self, name, topicid, change):
        """A notebook file as another copy of the program writes one: the notebook `topicid`
        as the store holds it now, alone, in a store of its own, changed by `change`."""
        path = os.path.join(self.out, name)
        if os.path.exists(path):
            os.remove(path)
        source = sqlite3.connect(f"file:{store_path(self.home)}?mode=ro", uri=True)
        con = sqlite3.connect(path)
        source.backup(con)
        source.close()
        con.execute("PRAGMA journal_mode=DELETE")
        con.execute("UPDATE store_metadata SET value = ? WHERE key = 'identifier'",
                    (str(uuid.uuid4()),))
        con.execute("DELETE FROM BookNote WHERE topicid IS NOT ?", (topicid,))
        con.execute("DELETE FROM Topic WHERE topicid IS NOT ?", (topicid,))
        change(con)
        con.commit()
        con.close()
        return path

    def add_file_note(self, con, topicid, title):
        noteid = str(uuid.uuid4()).upper()
        con.execute("INSERT INTO BookNote (noteid, topicid, notetitle, note_date, highlight_date) "
                    "VALUES (?, ?, ?, ?, ?)",
                    (noteid, topicid, title, time.time(), time.time()))
        return noteid

    def import_answering(self, path, answer, number):
        """File ▸ Import… of the notebook file, the question answered `answer` with the
        pointer."""
        self.import_through_panel(path)
        button = D.wait_for(f"the question's {answer} button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name=answer)
             if D.showing(b) and D.extents(b)[2] > 0), None), 20)
        question = [" | ".join(D.name_of(n) for n in D.walk(a) if D.name_of(n))
                    for a in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog")
                    if D.showing(a)]
        if not any(SAMPLE in q for q in question):
            raise D.StepFailed(f"the question does not name the notebook: {question}")
        self.shot(f"{number}-question")
        D.click_centre(button)
        D.wait_for("the question answered", lambda: not [
            b for b in D.find_all(self.app(), role="push button", name=answer)
            if D.showing(b)] or None, 10)

    def step_21(self):
        topicid = self.sample_topic()
        before = self.notebook_notes(topicid)
        if len(before) < 3:
            raise D.StepSkipped(f"the sample notebook holds {len(before)} notes, not three")
        changed, dropped = sorted(before)[:2]
        added = []

        def change(con):
            # Changed in the file a day after it was here; one note not in it; one new.
            con.execute("UPDATE BookNote SET notetitle = ?, note_date = note_date + 86400 "
                        "WHERE noteid = ?", ("Title from the file", changed))
            con.execute("DELETE FROM BookNote WHERE noteid = ?", (dropped,))
            added.append(self.add_file_note(con, topicid, "Only in the replacing file"))
        path = self.notebook_file("Sample replaced.corvanelles", topicid, change)
        self.import_answering(path, "Replace", 21)
        wanted = {n: t for n, t in before.items() if n != dropped}
        wanted[changed] = "Title from the file"
        wanted[added[0]] = "Only in the replacing file"
        try:
            D.wait_for("the notebook as the file holds it, in the store",
                       lambda: self.notebook_notes(topicid) == wanted or None, 30)
        except D.StepFailed:
            raise D.StepFailed(f"after Replace the notebook holds {self.notebook_notes(topicid)}, "
                               f"not the file's {wanted}") from None
        finally:
            self.shot("21-replaced")
        kept = self.query_store("SELECT count(*) FROM Topic WHERE topicid = ?", (topicid,))[0][0]
        if kept != 1:
            raise D.StepFailed(f"after Replace the store holds {kept} notebooks of its id")
        self.replaced = (topicid, added[0])

    def step_22(self):
        topicid = self.sample_topic()
        before = self.notebook_notes(topicid)
        kept, changed = sorted(n for n in before if n != getattr(self, "replaced", (0, 0))[1])[:2]
        added = []

        def change(con):
            con.execute("DELETE FROM BookNote WHERE noteid = ?", (kept,))
            con.execute("UPDATE BookNote SET notetitle = ?, note_date = note_date + 86400 "
                        "WHERE noteid = ?", ("Merged from the file", changed))
            added.append(self.add_file_note(con, topicid, "Only in the merged file"))
        path = self.notebook_file("Sample merged.corvanelles", topicid, change)
        self.import_answering(path, "Merge", 22)
        wanted = dict(before)
        wanted[changed] = "Merged from the file"
        wanted[added[0]] = "Only in the merged file"
        try:
            D.wait_for("the file merged into the notebook, in the store",
                       lambda: self.notebook_notes(topicid) == wanted or None, 30)
        except D.StepFailed:
            raise D.StepFailed(f"after Merge the notebook holds {self.notebook_notes(topicid)}, "
                               f"not {wanted}") from None
        finally:
            self.shot("22-merged")

    def step_23(self):
        self.back_to_library()  # the notebook the last import opened
        D.click_centre(self.notebook_tile(SAMPLE))
        D.find(self.app(), "the study board", timeout=20, role="filler", name="Study board")
        # The outline's light bar, unlike the library's dark header.
        self.menu_item("View", "Outline")
        time.sleep(1.0)
        x, y, w, h = D.extents(self.main_window())
        strip = (x + w - 260, y + 28, 120, 12)  # under the menu bar, clear of the preferences
        side = (x + 8, y + 200, 40, 60)         # the library's side column
        board = D.most_common_colour(self.shot("23-board"), strip)
        self.back_to_library()
        self.menu_item_by_pointer("File", "Preferences…")
        try:
            D.press(D.find(self.app(), "the Sepia theme", role="radio button", name="Sepia",
                           hidden=True))
            time.sleep(1.5)
            shot = self.shot("23-sepia-behind-board")
            header, column = D.most_common_colour(shot, strip), D.most_common_colour(shot, side)
            if header.upper() != column.upper():
                raise D.StepFailed(f"after the change the library's strip is #{header} beside "
                                   f"its side column's #{column} (the hidden board's bar was "
                                   f"#{board})")
        finally:
            D.press(D.find(self.app(), "the White theme", role="radio button", name="White",
                           hidden=True))
            D.click_centre(D.find(self.app(), "the preferences' Close button",
                                  role="push button", name="Close"))
            D.absent(self.app(), "the Preferences window", 10, role="dialog", name="Preferences")

    def enabled_state(self, node):
        return node.getState().contains(D.pyatspi.STATE_ENABLED)

    def slider_page(self):
        try:
            return int(round(self.page_slider().queryValue().currentValue))
        except Exception:
            return None


    def step_24(self):
        keyed = NOTEBOOK + " keyed"
        tile = self.notebook_tile(NOTEBOOK)
        D.click_centre(D.find(tile, "the tile's More button", role="push button", name="More"))
        menu = D.find(self.app(), "the notebook's menu", timeout=10, name="Notebook menu")
        # No Tab first: the arrows alone come into the rows of a menu the pointer opened.
        for key in ("Down", "End", "Up"):
            D.key(key)
            time.sleep(0.3)
        self.shot("24-menu-rename-marked")
        D.key("Return")
        D.wait_for("the menu closed", lambda: not D.showing(menu), 5)
        D.wait_for("the tile's name field", lambda: self.title_field_over(tile), 10)
        D.type_text(keyed)
        D.key("Return")
        try:
            D.wait_for(f"the title '{keyed}' in the store", lambda: self.query_store(
                "select 1 from Topic where title = ?", (keyed,)) or None, 20)
        finally:
            self.shot("24-menu-renamed")
        D.find(self.app(), f"the tile titled '{keyed}'", timeout=10, role="filler", name=keyed,
               description="Notebook")

if __name__ == "__main__":
    sys.exit(run(LibraryJourney, STEPS))
