# SPDX-License-Identifier: AGPL-3.0-or-later
"""What the program does when its files work against it, through the window: a notebook file
of many notes imported while the program answers, a damaged notebook file refused by name, a
data folder that cannot be written, an import cancelled half-way that leaves the store and its
media folder as they were, a backup whose store was cut short refused before it can replace
the notebooks, a notebook deleted from the library that the Trash, or a history copy of it,
gives back whole, a second start that cannot reach the running program and leaves the
notebooks to it, and a backup restored in place of the notebooks, after which the program starts
again by itself. A journey (see journey.py), run by run-journey."""

import os
import shutil
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run, store_path  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "start", "start with empty data folders and quit"),
    (2, "large-notebook", "a notebook file of 100,000 notes imports while the program answers"),
    (3, "damaged-notebook", "a damaged notebook file is refused with its name"),
    (4, "read-only", "a data folder that cannot be written opens for reading only, said once"),
    (5, "cancel-import", "an import cancelled in its second notebook keeps nothing of the first"),
    (6, "damaged-backup", "a backup with a damaged store is refused before it replaces the "
                          "notebooks"),
    (7, "trash-round-trip", "a notebook deleted from its tile, with or without its highlights, "
                            "comes back whole from the Trash, whose hint about folding its notes "
                            "shows over them"),
    (8, "note-trash-round-trip", "a note deleted by a script comes back from the Trash's Cards "
                                 "and Notes"),
    (9, "archive-round-trip", "a notebook's history copy, saved from its tile, gives its notes "
                              "back after they were deleted"),
    (10, "second-start-unheard", "a second start that cannot reach the running program leaves "
                                 "the notebooks to it and says so"),
    (11, "backup-restart", "a library backup folder, chosen in File ▸ Import… by its database, "
                           "restored in place of the notebooks: the alert's Restart ends the "
                           "program and starts it again, which shows the restored notebooks"),
]

NOTES = 100000
SAMPLE = "Corvanelle Notebook Sample"  # the notebook a first start makes
TOPIC = "5E1AB0A7-0000-4000-8000-00000000000A"


class ReliabJourney(Journey):
    def hand_over(self, path):
        """Gives a file to the running program the way the desktop does: a second start."""
        second = subprocess.run([self.args.app, path], env=self.environment(), cwd=self.home,
                                capture_output=True, text=True, timeout=30)
        if second.returncode != 0:
            raise D.StepFailed(f"the second start ended with {second.returncode}")

    def dialog_texts(self):
        texts = []
        for node in D.find_all(self.app(), role="dialog") + D.find_all(self.app(), role="alert"):
            texts.append(" | ".join(D.name_of(n) or D.text_of(n) for n in D.walk(node)))
        return texts

    def dialogs(self):
        return D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog")

    def sample_topic(self):
        found = self.query_store(
            "SELECT topicid FROM Topic WHERE title = ? AND historydate IS NULL", (SAMPLE,))
        if not found:
            raise D.StepFailed(f"no notebook '{SAMPLE}' in the store")
        return found[0][0]

    def notes_of(self, topicid):
        return sorted(n for (n,) in self.query_store(
            "SELECT noteid FROM BookNote WHERE topicid = ?", (topicid,)))

    def visible_of(self, topicid):
        return self.query_store(
            "SELECT count(*) FROM BookNote WHERE topicid = ? AND (zindex IS NULL OR zindex >= 0)",
            (topicid,))[0][0]

    def delete_from_tile(self, title, choice):
        self.tile_command(title, "Delete")
        alert = D.wait_for("the question how to delete the notebook", lambda: next(
            (a for a in self.dialogs()
             if D.find_all(a, role="push button", name="Remove and Keep Highlights")), None), 10)
        return lambda: D.press(D.find(alert, f"the question's {choice} button",
                                      role="push button", name=choice))

    def tile_command(self, title, row):
        """Presses a row of a notebook tile's menu in the Notebooks pane."""
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button",
                       name="Notebooks"))
        pane = D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks")
        tile = D.find(pane, f"the tile of '{title}'", timeout=10, role="filler", name=title)
        D.press(D.find(tile, "the tile's More button", role="push button", name="More"))
        D.press(D.find(self.app(), f"the tile menu's {row} row", timeout=10, role="menu item",
                       name=row))

    def library_command(self, row):
        """Presses a row of the library's More menu, at the foot of its sidebar."""
        more = D.wait_for("the library's More button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="More")
             if D.showing(b) and D.extents(b)[0] < 64), None), 10)
        D.press(more)
        D.press(D.find(self.app(), f"the More menu's {row} row", timeout=10, role="menu item",
                       name=row))

    def check_trash_hint(self):
        """The Trash opens on its notes with a hint about folding them; it shows over the list,
        in the Trash's own panel, where it once lay under the panel beside it."""
        hint = "Ctrl+wheel over the list folds or unfolds the notes"
        found = D.find(self.app(), "the notes in the Trash", timeout=10, name="Notes found")
        label = D.wait_for("the Trash's hint about folding", lambda: next(
            (t for t in D.find_all(self.app(), name=hint) if D.showing(t)), None), 5)
        lx, ly, lw, lh = D.extents(label)
        fx, fy, fw, fh = D.extents(found)
        self.shot("07-trash-hint")
        if not (fx <= lx and lx + lw <= fx + fw and fy <= ly and ly + lh <= fy + fh):
            raise D.StepFailed(f"the hint at {(lx, ly, lw, lh)} is not over the Trash's notes at "
                               f"{(fx, fy, fw, fh)}")

    def tick_row(self, table, title):
        """Ticks the box at the left end of the row of a table of the Trash or the Archive."""
        row = D.wait_for(f"'{title}' in the list", lambda: next(
            (n for n in D.walk(table) if D.name_of(n).startswith(title)), None), 10)
        x, y, _, h = D.extents(row)
        D.move_pointer(x + 10, y + h // 2)
        D.xdotool("click", "1")
        return D.wait_for("the Recover button enabled", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Recover")
             if b.getState().contains(D.pyatspi.STATE_ENABLED)), None), 10)

    def close_alert(self):
        for node in D.find_all(self.app(), role="push button", name="OK"):
            D.press(node)
            time.sleep(0.3)
            return

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=30)
        self.quit_from_menu()

    def step_2(self):
        # The notebook file: a store of the program's own schema holding one notebook.
        large = os.path.join(self.out, "Large.corvanelles")
        shutil.copyfile(store_path(self.home), large)
        con = sqlite3.connect(large)
        con.execute("PRAGMA journal_mode=DELETE")
        # A file of its own: another store's identifier, none of the first start's records.
        con.execute("UPDATE store_metadata SET value = ? WHERE key = 'identifier'",
                    ("9d1c0a52-7f43-4d0e-9a3b-5f1e2c7b8a60",))
        con.execute("DELETE FROM BookNote")
        con.execute("DELETE FROM Topic")
        con.execute("INSERT INTO Topic (topicid, title) VALUES (?, ?)", (TOPIC, "Large notebook"))
        con.executemany(
            "INSERT INTO BookNote (noteid, topicid, notetitle, highlight_text) VALUES (?, ?, ?, ?)",
            ((f"00000000-0000-4000-8000-{n:012d}", TOPIC, f"Note {n}",
              f"excerpt {n} of the large notebook") for n in range(NOTES)))
        con.commit()
        con.close()

        self.start()
        self.wait_for_library(timeout=30)
        self.hand_over(large)
        progress = D.find(self.app(), "the import's progress dialog", timeout=20, role="dialog",
                          name="Import Notebook")
        self.shot("02-import-progress")
        # The program answers while the notes are imported: scripts' requests are served with the
        # dialog still up (speed itself is the benchmark's; bench_db_notebook_import).
        answered_during = 0
        slowest = 0.0
        while D.find_all(self.app(), role="dialog", name="Import Notebook"):
            began = time.monotonic()
            D.Scripting().notebooks()
            slowest = max(slowest, time.monotonic() - began)
            if D.find_all(self.app(), role="dialog", name="Import Notebook"):
                answered_during += 1
            time.sleep(0.2)
            if time.monotonic() - self.started_at > 300:
                raise D.StepFailed("the import did not end within 300 s")
        if answered_during == 0:
            raise D.StepFailed("no request was answered while the import ran")
        print(f"e2e: {answered_during} requests answered during the import, "
              f"the slowest in {slowest:.2f} s")
        del progress
        count = D.wait_for(
            "the imported notes in the store",
            lambda: (self.query_store("SELECT count(*) FROM BookNote WHERE topicid = ?",
                                      (TOPIC,))[0][0] == NOTES) or None, 30)
        if not count:
            raise D.StepFailed("the notes are not in the store")
        self.shot("02-imported")

    def step_3(self):
        noise = os.path.join(self.out, "Damaged.corvanelles")
        with open(noise, "wb") as f:
            f.write(bytes((n * 7919 + 13) % 251 for n in range(8192)))
        self.hand_over(noise)
        D.wait_for("an alert naming the damaged file",
                   lambda: any("Damaged.corvanelles" in t for t in self.dialog_texts()) or None, 20)
        self.shot("03-damaged-refused")
        # The user's file, never the private copy the import reads.
        if any("import.corvanelles" in t for t in self.dialog_texts()):
            raise D.StepFailed(f"the alert names the private copy: {self.dialog_texts()}")
        self.close_alert()
        if not self.running():
            raise D.StepFailed("the program ended after the refusal")

    def step_4(self):
        self.quit_from_menu()
        folder = os.path.dirname(store_path(self.home))
        if subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode:
            raise D.StepSkipped("the data folder cannot be mounted read-only here")
        try:
            if subprocess.run(["mount", "-o", "remount,bind,ro", folder, folder],
                              capture_output=True).returncode:
                raise D.StepSkipped("the data folder cannot be mounted read-only here")
            self.start()
            D.wait_for("the read-only notice",
                       lambda: any("open for reading only" in t for t in self.dialog_texts())
                       or None, 30)
            self.shot("04-read-only-notice")
            notices = [t for t in self.dialog_texts() if "Your changes could not be saved" in t]
            if notices:
                raise D.StepFailed(f"a save error shows at the start: {notices}")
            self.close_alert()
            self.wait_for_library(timeout=30)
            time.sleep(1.0)
            if any("could not be saved" in t for t in self.dialog_texts()):
                raise D.StepFailed("a save error shows after the notice")
            self.kill()
        finally:
            subprocess.run(["umount", folder], capture_output=True)

    def step_5(self):
        import hashlib
        picture = bytes((n * 7919 + 17) % 256 for n in range(300000))  # kept beside the store
        digest = hashlib.md5(picture).hexdigest()
        first, second = "5E1AB0A7-0000-4000-8000-00000000000B", "5E1AB0A7-0000-4000-8000-00000000000C"
        two = os.path.join(self.out, "Two.corvanelles")
        shutil.copyfile(store_path(self.home), two)
        con = sqlite3.connect(two)
        con.execute("UPDATE store_metadata SET value = ? WHERE key = 'identifier'",
                    ("2b7e4c1d-5a60-4f8e-9d3c-1a2b3c4d5e6f",))
        for table in ("BookNote", "Topic", "Media"):
            con.execute(f"DELETE FROM {table}")
        # Both notebooks' notes are undated: the file's order stands, the small one first.
        con.execute("INSERT INTO Topic (topicid, title) VALUES (?, ?)", (first, "With a picture"))
        con.execute("INSERT INTO Topic (topicid, title) VALUES (?, ?)", (second, "Many notes"))
        con.execute("INSERT INTO Media (md5, data) VALUES (?, ?)", (digest, picture))
        con.execute("INSERT INTO BookNote (noteid, topicid, notetitle, media_list) VALUES (?, ?, ?, ?)",
                    ("6E1AB0A7-0000-4000-8000-000000000001", first, "Picture note", digest))
        con.executemany(
            "INSERT INTO BookNote (noteid, topicid, notetitle) VALUES (?, ?, ?)",
            ((f"6E1AB0A7-0000-4000-8000-1{n:011d}", second, f"Note {n}") for n in range(NOTES)))
        con.commit()
        con.close()

        if not self.running():
            self.start()
            self.wait_for_library(timeout=30)
        media = store_path(self.home) + ".files"
        listing = lambda: sorted(os.listdir(media)) if os.path.isdir(media) else []  # noqa: E731
        before = listing()
        counts = lambda: self.query_store(  # noqa: E731
            "SELECT (SELECT count(*) FROM BookNote WHERE topicid IN (?, ?)),"
            " (SELECT count(*) FROM Topic WHERE topicid IN (?, ?)),"
            " (SELECT count(*) FROM Media WHERE md5 = ?)", (first, second, first, second, digest))[0]
        self.hand_over(two)
        D.find(self.app(), "the import's progress dialog", timeout=20, role="dialog",
               name="Import Notebook")
        # The first notebook is in once its picture is written beside the store.
        D.wait_for("the first notebook's picture beside the store",
                   lambda: digest in listing() or None, 60)
        cancel = D.find(self.app(), "the progress dialog's Cancel", timeout=10,
                        role="push button", name="Cancel")
        D.press(cancel)
        D.wait_for("the progress dialog gone",
                   lambda: not D.find_all(self.app(), role="dialog", name="Import Notebook") or None,
                   60)
        self.shot("05-import-cancelled")
        time.sleep(1.0)
        if tuple(counts()) != (0, 0, 0):
            raise D.StepFailed(f"the cancelled import left notes, notebooks, media: {counts()}")
        if listing() != before:
            raise D.StepFailed(f"the media folder changed: {before} -> {listing()}")
        self.quit_from_menu()

    def step_6(self):
        # A backup folder whose store was cut short on its way: half of a real store.
        backup = os.path.join(self.out, "Cut.corvanellebackupall")
        shutil.rmtree(backup, ignore_errors=True)
        os.makedirs(backup)
        with open(store_path(self.home), "rb") as f:
            whole = f.read()
        with open(os.path.join(backup, "Corvanelles.sqlite"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        if not self.running():
            self.start()
            self.wait_for_library(timeout=30)
        notes = lambda: self.query_store("SELECT count(*) FROM BookNote")[0][0]  # noqa: E731
        before = notes()
        self.hand_over(backup)
        replace = D.find(self.app(), "the question's Replace button", timeout=20,
                         role="push button", name="Replace")
        self.shot("06-replace-or-merge")
        D.press(replace)
        D.wait_for("the alert that the backup could not be restored",
                   lambda: any("could not be restored" in t for t in self.dialog_texts()) or None,
                   20)
        self.shot("06-backup-refused")
        staged = os.path.join(os.path.dirname(store_path(self.home)), "ReplaceDirect",
                              "Corvanelles.sqlite")
        if os.path.exists(staged):
            raise D.StepFailed("the damaged store waits to replace the notebooks")
        self.close_alert()
        D.wait_for("the alert gone",
                   lambda: not any("could not be restored" in t for t in self.dialog_texts())
                   or None, 10)
        if not self.running():
            raise D.StepFailed("the program ended after the refusal")
        self.quit_from_menu()
        self.start()
        self.wait_for_library(timeout=30)
        if notes() != before:
            raise D.StepFailed(f"the store held {before} notes and holds {notes()} after a restart")
        self.quit_from_menu()

    def step_7(self):
        self.start()
        self.wait_for_library(timeout=30)
        topicid = self.sample_topic()
        notes = lambda prefix="": self.notes_of(prefix + topicid)  # noqa: E731
        visible = lambda: self.visible_of(topicid)  # noqa: E731
        before, shown = notes(), visible()
        if not before:
            raise D.StepFailed(f"'{SAMPLE}' holds no notes")
        # Deleted for good, and deleted with its highlights kept on their pages as hidden
        # stand-ins: either way the Trash gives the notebook back whole, and keeps none of it.
        for choice, tag in (("Delete", "delete"), ("Remove and Keep Highlights", "keep")):
            answer = self.delete_from_tile(SAMPLE, choice)
            self.shot(f"07-{tag}-asked")
            answer()
            D.wait_for("the notes' copies in the Trash",
                       lambda: sorted(n[len("DELETED_"):] for n in notes("DELETED_")) == before
                       or None, 20)
            if visible():
                raise D.StepFailed(f"{visible()} notes still show in the deleted notebook")

            self.library_command("Trash")
            if tag == "delete":
                self.check_trash_hint()
            D.press(D.find(self.app(), "the Trash's Notebooks section", timeout=10,
                           role="page tab", name="Notebooks"))
            table = D.find(self.app(), "the trashed notebooks", timeout=10,
                           name="Trashed notebooks")
            recover = self.tick_row(table, SAMPLE)
            self.shot(f"07-{tag}-trash")
            D.press(recover)
            # A notebook that still holds its hidden highlights: the Trash asks first.
            back = lambda: notes() == before and visible() == shown  # noqa: E731
            ask = D.wait_for("the recovered notes back", lambda: back() or next(
                (a for a in self.dialogs()
                 if D.find_all(a, role="push button", name="Recover")), None), 20)
            if ask is not True:
                D.press(D.find(ask, "the question's Recover button", role="push button",
                               name="Recover"))
                D.wait_for("the recovered notes back", lambda: back() or None, 20)
            left = notes("DELETED_")
            if left:
                raise D.StepFailed(f"after '{choice}' and Recover, {len(left)} of the notebook's "
                                   "notes are still in the Trash")
            # Back in the library, the notebook shows again.
            D.press(D.find(self.app(), "the Trash's Close button", role="push button",
                           name="Close"))
            D.absent(self.app(), "the trashed notebooks", timeout=10, name="Trashed notebooks")
            D.find(D.find(self.app(), "the Notebooks pane", role="filler", name="Notebooks"),
                   f"the tile of '{SAMPLE}' again", timeout=10, role="filler", name=SAMPLE)
            self.shot(f"07-{tag}-recovered")
        self.quit_from_menu()

    def step_8(self):
        from gi.repository import GLib
        note = "SAMPLE-MAP"  # the sample's "Mind map" note
        self.start()
        self.wait_for_library(timeout=30)
        topicid = self.sample_topic()
        where = lambda: self.query_store(  # noqa: E731
            "SELECT noteid, topicid, zindex FROM BookNote WHERE noteid IN (?, ?)",
            (note, "DELETED_" + note))
        if [r[0] for r in where()] != [note]:
            raise D.StepFailed(f"the sample's notes are {where()} before the step")
        D.Scripting().call("DeleteNotes", GLib.Variant("as", [note]), signature="(v)")
        D.wait_for("the note's copy in the Trash",
                   lambda: [r[0] for r in where()] == ["DELETED_" + note] or None, 10)
        self.library_command("Trash")
        D.press(D.find(self.app(), "the Trash's Cards and Notes section", timeout=10,
                       role="page tab", name="Cards and Notes"))
        found = D.find(self.app(), "the notes in the Trash", timeout=10, name="Notes found")
        D.click_centre(D.find(found, "the deleted note's row", timeout=10, role="list item",
                              name="Mind map"))
        recover = D.wait_for("the Recover button enabled", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Recover")
             if b.getState().contains(D.pyatspi.STATE_ENABLED)), None), 10)
        self.shot("08-note-in-trash")
        D.press(recover)
        D.wait_for("the note back in its notebook",
                   lambda: where() == [(note, topicid, where()[0][2])] or None, 10)
        if (where()[0][2] or 0) < 0:
            raise D.StepFailed("the recovered note is hidden")
        D.absent(found, "the recovered note's row", timeout=10, role="list item", name="Mind map")
        self.shot("08-note-recovered")
        D.press(D.find(self.app(), "the Trash's Close button", role="push button", name="Close"))
        self.quit_from_menu()

    def step_9(self):
        self.start()
        self.wait_for_library(timeout=30)
        topicid = self.sample_topic()
        before, shown = self.notes_of(topicid), self.visible_of(topicid)
        copies = lambda: [t for (t,) in self.query_store(  # noqa: E731
            "SELECT topicid FROM Topic WHERE topicid LIKE ?", (f"BACKUP${topicid}$%",))]
        if copies():
            raise D.StepFailed(f"'{SAMPLE}' has history copies before one was saved")
        self.tile_command(SAMPLE, "Save History Archive")
        copy = D.wait_for("the notebook's history copy", lambda: copies() or None, 20)[0]
        D.wait_for("the copy's notes", lambda: len(self.notes_of(copy)) == len(before) or None, 20)
        D.absent(self.app(), "the wait display", timeout=20, name="Progress")
        self.delete_from_tile(SAMPLE, "Delete")()
        D.wait_for("the notebook emptied", lambda: not self.visible_of(topicid) or None, 20)

        self.library_command("History Archive")
        section = D.find_all(self.app(), role="page tab", name="Notebooks")
        if section:
            D.press(section[0])
        table = D.find(self.app(), "the history copies", timeout=10, name="History copies")
        recover = self.tick_row(table, SAMPLE)
        self.shot("09-archive")
        D.press(recover)
        back = lambda: (self.notes_of(topicid) == before  # noqa: E731
                        and self.visible_of(topicid) == shown)
        ask = D.wait_for("the notes back from the copy", lambda: back() or next(
            (a for a in self.dialogs()
             if D.find_all(a, role="push button", name="Recover")), None), 30)
        if ask is not True:
            D.press(D.find(ask, "the question's Recover button", role="push button",
                           name="Recover"))
            D.wait_for("the notes back from the copy", lambda: back() or None, 30)
        D.absent(self.app(), "the wait display", timeout=20, name="Progress")
        self.shot("09-restored")
        self.quit_from_menu()

    def step_10(self):
        self.start()
        self.wait_for_library(timeout=30)
        # No session bus for the second start: it cannot hand anything over, as in another
        # login or with a program too busy to answer.
        env = self.environment()
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
        with open(os.path.join(self.out, "second-start.log"), "w") as log:
            second = subprocess.Popen([self.args.app], env=env, cwd=self.home, stdout=log,
                                      stderr=subprocess.STDOUT)
        try:
            def message():
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                        str(second.pid)], capture_output=True, text=True,
                                       timeout=20).stdout.split()
                return found[0] if found else None
            window = D.wait_for("the second start's message", lambda: message()
                                or (second.poll() is not None and "ended") or None, 60)
            if window == "ended":
                raise D.StepFailed(f"the second start ended with {second.returncode} "
                                   "without a word")
            self.shot("10-already-running")
            D.xdotool("windowfocus", "--sync", window)
            D.key("Return")
            D.wait_for("the second start ended", lambda: second.poll() is not None or None, 20)
            if second.returncode != 1:
                raise D.StepFailed(f"the second start ended with {second.returncode}, not as "
                                   "a start that opened nothing")
        finally:
            if second.poll() is None:
                second.kill()
                second.wait(10)
        if not self.running():
            raise D.StepFailed("the running program ended beside the second start")
        self.wait_for_library(timeout=10)
        self.quit_from_menu()

    def restarted(self):
        """This journey's program started again by itself: the restart's marker argument, in
        the journey's home (other copies of the program may run beside it)."""
        found = subprocess.run(["pgrep", "-f", "--", f"{self.args.app} --restarted"],
                               capture_output=True, text=True)
        ours = []
        for pid in (int(p) for p in found.stdout.split()):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"HOME={self.home}".encode() in f.read().split(b"\0"):
                        ours.append(pid)
            except OSError:
                pass  # ended meanwhile
        return ours

    def step_11(self):
        if not self.running():
            self.start()
            self.wait_for_library(timeout=30)
        self.quit_from_menu()
        # A backup of the notebooks as they stand, its sample notebook retitled: the title tells
        # the restored store from the one it replaced.
        backup = os.path.join(self.out, "Whole.corvanellebackupall")
        shutil.rmtree(backup, ignore_errors=True)
        os.makedirs(backup)
        store = store_path(self.home)
        for suffix in ("", "-wal"):
            if os.path.exists(store + suffix):
                shutil.copy(store + suffix, os.path.join(backup, "Corvanelles.sqlite" + suffix))
        if os.path.isdir(store + ".files"):
            shutil.copytree(store + ".files", os.path.join(backup, "Corvanelles.sqlite.files"))
        restored = "Restored from the backup"
        con = sqlite3.connect(os.path.join(backup, "Corvanelles.sqlite"))
        try:
            if not con.execute("update Topic set title = ? where title = ?",
                               (restored, SAMPLE)).rowcount:
                raise D.StepFailed(f"the backup holds no notebook '{SAMPLE}'")
            con.commit()
            con.execute("pragma wal_checkpoint(truncate)")
        finally:
            con.close()
        self.start()
        self.wait_for_library(timeout=30)
        # A file panel picks files: the backup, a folder, is chosen by its database inside it.
        self.import_through_panel(os.path.join(backup, "Corvanelles.sqlite"))
        D.press(D.find(self.app(), "the question's Replace button", timeout=20,
                       role="push button", name="Replace"))
        restart = D.find(self.app(), "the alert's Restart button", timeout=20,
                         role="push button", name="Restart")
        self.shot("11-restart-asked")
        D.press(restart)
        self.expect_exit("Restart")
        try:
            D.wait_for("the program started again", lambda: self.restarted() or None, 20)
            self.wait_for_library(timeout=60)
            D.wait_for("the restored notebook in the store",
                       lambda: self.query_store("select 1 from Topic where title = ?",
                                                (restored,)) or None, 30)
            D.find(self.app(), "the restored notebook's tile", timeout=30, role="filler",
                   name=restored, description="Notebook")
            self.shot("11-restored")
            self.menu_item("File", "Quit Corvanelle")
            D.wait_for("the restarted program ended", lambda: not self.restarted() or None, 20)
        finally:
            for pid in self.restarted():
                os.kill(pid, 9)


if __name__ == "__main__":
    sys.exit(run(ReliabJourney, STEPS))
