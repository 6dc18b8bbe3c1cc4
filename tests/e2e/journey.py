# SPDX-License-Identifier: AGPL-3.0-or-later
"""What every journey through the window shares: a private home for the program, its process
(start, kill, quit), screenshots, menus through the accessibility tree, the store read as an
outside observer, and the recording of each step's outcome.

A journey is a subclass of Journey with one method `step_N` a step, and a module that calls
`run(JourneyClass, STEPS)` from its main. Run it inside a virtual display, a private session
bus and a runtime folder of its own (see run-journey). Each step's outcome goes to the results
file as one JSON object a line, which the per-step tests read (check_step.py). A step that
fails stops the journey: the steps after it are recorded as not run, naming the step they
wait for."""

import argparse
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import traceback

STORE_FOLDER = "Ambrel.CorvanelleMac"
STORE_FILE = "Corvanelles.sqlite"

# The desktop helpers need the accessibility bindings; they are imported once a journey runs,
# so a run without them can still record every step as skipped.
D = None


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--skip-all", default="")
    return p.parse_args()


class Results:
    def __init__(self, path, steps):
        self.path = path
        self.steps = steps
        self.records = {}
        open(path, "w").close()

    def record(self, number, status, reason=""):
        name = next(n for k, n, _ in self.steps if k == number)
        title = next(t for k, _, t in self.steps if k == number)
        self.records[number] = status
        line = {"step": number, "name": name, "title": title, "status": status,
                "reason": reason}
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(line, ensure_ascii=False) + "\n")
        print(f"e2e: step {number} '{name}' ({title}): {status.upper()}"
              + (f": {reason}" if reason else ""), flush=True)


def store_path(home):
    return os.path.join(home, "data", STORE_FOLDER, STORE_FILE)


def query_store(home, sql, args=()):
    con = sqlite3.connect(f"file:{store_path(home)}?mode=ro", uri=True)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()


class Journey:
    """The program's process in a home of its own, and what it shows."""

    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.corpus = args.corpus
        self.home = os.path.join(self.out, "home")
        self.shots = os.path.join(self.out, "screenshots")
        self.process = None
        self.run_count = 0

    # -- the program's process ----------------------------------------------------------------

    def environment(self):
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "CORVANELLE_EXIT_WHEN_SHOWN", "CORVANELLE_GRAB"):
            env.pop(k, None)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        return env

    def prepare(self):
        """Empty data folders, also on a second attempt."""
        for folder in (self.home, self.shots):
            shutil.rmtree(folder, ignore_errors=True)
        for folder in (self.home, self.shots, os.path.join(self.home, "runtime")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)

    def start(self, *arguments):
        self.run_count += 1
        log = open(os.path.join(self.out, f"run{self.run_count}.log"), "w")
        self.started_at = time.monotonic()
        self.process = subprocess.Popen([self.args.app, *arguments], env=self.environment(),
                                        stdout=log, stderr=subprocess.STDOUT,
                                        cwd=self.home)
        return self.process

    def running(self):
        return self.process is not None and self.process.poll() is None

    def kill(self):
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def crash_report(self):
        """The stack the program wrote when it crashed (the last run's log), its own frames
        named by addr2line: function and source line, innermost first."""
        try:
            with open(os.path.join(self.out, f"run{self.run_count}.log"),
                      errors="replace") as f:
                text = f.read()
        except OSError:
            return ""
        at = text.rfind("Corvanelle crashed:")
        if at < 0:
            return ""
        lines = text[at:].splitlines()
        head, frames = lines[0], []
        for line in lines[1:]:
            if line.startswith("(end of the crash report)"):
                break
            frames.append(line.strip())
        app = os.path.realpath(self.args.app)
        offsets = []
        for frame in frames:
            path, _, rest = frame.partition("(")
            if os.path.realpath(path) == app and rest.startswith("+0x"):
                offsets.append(rest[1:rest.index(")")])
        named = {}
        if offsets:
            try:
                out = subprocess.run(["addr2line", "-f", "-C", "-e", app, *offsets],
                                     capture_output=True, text=True, timeout=60).stdout
                pairs = out.splitlines()
                for n, offset in enumerate(offsets):
                    function, where = pairs[2 * n:2 * n + 2] or ("?", "?")
                    named[offset] = f"{function} at {os.path.basename(where)}"
            except (OSError, subprocess.SubprocessError, ValueError):
                pass
        shown = []
        for frame in frames[:30]:
            path, _, rest = frame.partition("(")
            offset = rest[1:rest.index(")")] if rest.startswith("+0x") and ")" in rest else ""
            shown.append(named.get(offset) or frame)
        return head + "\n  " + "\n  ".join(shown)

    def lost_display(self):
        """Whether the program could not reach the virtual display (the display's fault)."""
        try:
            with open(os.path.join(self.out, f"run{self.run_count}.log"),
                      errors="replace") as f:
                return "could not connect to display" in f.read()
        except OSError:
            return False

    def shot(self, name):
        path = os.path.join(self.shots, f"{name}.png")
        D.screenshot(path)
        return path

    def dump(self, name):
        try:
            D.dump(D.application(timeout=2), os.path.join(self.out, f"tree-{name}.txt"))
        except Exception as e:
            print(f"e2e: no tree for {name}: {e}")

    def query_store(self, sql, args=()):
        return query_store(self.home, sql, args)

    # -- a sound server of the journey's own, with a tone as its only input ------------------

    def sound_environment(self):
        env = self.environment()
        env.pop("PULSE_SERVER", None)
        return env

    def start_sound_server(self):
        """A sound server in the program's runtime folder whose default input plays a steady
        tone and whose output goes nowhere; the program finds it at its next start."""
        config = os.path.join(self.out, "sound.pa")
        with open(config, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    "load-module module-null-sink sink_name=silence\n"
                    "load-module module-sine-source source_name=tone frequency=440\n"
                    "set-default-source tone\n"
                    "set-default-sink silence\n")
        env = self.sound_environment()
        subprocess.run(["pulseaudio", "--daemonize=yes", "-n", "-F", config,
                        "--exit-idle-time=-1", "--log-target=file:"
                        + os.path.join(self.out, "sound.log")],
                       env=env, timeout=30, check=True)
        self.sound_server = True
        D.wait_for("the sound server answering", lambda: subprocess.run(
            ["pactl", "info"], env=env, capture_output=True, timeout=10).returncode == 0, 15)

    def stop_sound_server(self):
        subprocess.run(["pulseaudio", "--kill"], env=self.sound_environment(),
                       capture_output=True, timeout=30)
        self.sound_server = False

    # -- what the program shows ---------------------------------------------------------------

    def app(self):
        return D.application()

    def main_window(self, timeout=10):
        return D.find(self.app(), "the main window", timeout, role="frame")

    def wait_for_library(self, timeout=10):
        window = self.main_window(timeout=timeout)
        D.find(window, "the library", timeout=timeout, role="filler", name="Library")
        return window

    def back_to_library(self, timeout=20):
        """Presses the board's Library button, if one shows, and waits for the library
        uncovered. The board fades out before the library takes the pane the board was in, so
        a sidebar press made while the board still covers the library would be undone."""
        for b in D.find_all(self.app(), role="push button", name="Library"):
            if D.showing(b):
                D.press(b)
                break
        D.absent(self.app(), "the study board over the library", timeout=timeout,
                 role="filler", name="Study board")
        window = self.wait_for_library(timeout=timeout)
        # Uncovered, the library's controls are read again (they are left out under the board).
        D.find(window, "the library's Documents button read again", timeout=timeout,
               role="push button", name="Documents")
        return window

    def page_controls(self):
        """The document pane's bar: the page slider and the reading-history buttons."""
        return D.find(self.app(), "the page controls", role="filler", name="Page controls")

    def page_slider(self, showing=False):
        """The page slider. It hides two seconds after the page changes: showing=True brings
        it back as a user does, with the pointer over the bar (then it stays while the pointer
        moves there); otherwise it is found where it is, shown or not, to read its value."""
        bar = self.page_controls()
        if not showing:
            return D.wait_for("the page slider", lambda: next(
                iter(D.find_all(bar, hidden=True, role="slider", name="Page")), None))

        def shown():
            return next((s for s in D.find_all(bar, role="slider", name="Page")
                         if D.extents(s)[2] > 0), None)
        x, y, w, h = D.extents(bar)
        for dx in (0.2, 0.22):  # two places: a move onto the spot the pointer rests on is none
            D.move_pointer(x + w * dx, y + h / 2)
        return D.wait_for("the page slider shown with the pointer over its bar", shown, 5)

    def error_dialogs(self):
        found = []
        for node in D.find_all(self.app(), role="dialog") + D.find_all(self.app(),
                                                                        role="alert"):
            found.append(D.name_of(node) or D.role_name(node))
        return found

    def answer_notice(self, what, words, shot_name, timeout=60):
        """The words of the message showing `words` (a saved file's path, a reason), once
        screenshot and answered with its OK button."""
        def message():
            for a in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog"):
                if D.showing(a) and any(words in (D.name_of(n) or "") for n in D.walk(a)):
                    return a
            return None
        found = D.wait_for(what, message, timeout)
        said = " ".join(D.name_of(n) or "" for n in D.walk(found) if D.role_name(n) == "label")
        self.shot(shot_name)
        D.press(D.find(found, "the message's OK button", role="push button", name="OK"))
        D.wait_for("the message answered", lambda: not D.showing(found) or None, 10)
        return said

    def answer_saved_notice(self, path, shot_name):
        """Answers the message that a backup or an export is saved at `path`: with no file
        manager on the desktop it is how the user learns where the file went."""
        said = self.answer_notice(f"the message that {os.path.basename(path)} is saved", path,
                                  shot_name)
        if "saved" not in said or "could not" in said:
            raise D.StepFailed(f"the save of {path} said {said!r}")
        return said

    def open_menu(self, menu, item):
        """Opens a menu of the menu bar and answers its entry `item`. A menu bar left in its
        keyboard mode by an earlier Escape may need a second press."""
        window = self.main_window()
        bar = D.find(window, "the menu bar", role="menu bar")
        top = D.find(bar, f"the '{menu}' menu", name=menu)
        for _ in range(3):
            D.press(top)
            try:
                return D.wait_for(f"the menu item '{item}'",
                                  lambda: self.menu_entry(top, item, D.press), 2)
            except D.StepFailed:
                D.key("Escape")
                time.sleep(0.3)
        raise D.StepFailed(f"the menu item '{menu} ▸ {item}' does not show")

    @staticmethod
    def menu_items(top):
        """The items shown in the open menu of the menu bar's `top`, its submenus' among them."""
        return [n for n in D.find_all(top, role="menu item") if D.name_of(n) != D.name_of(top)]

    @staticmethod
    def submenu_items(top):
        """The items of an open menu that open a submenu of their own."""
        return [n for n in Journey.menu_items(top) if D._safe(lambda: n.childCount, 0) > 0]

    def menu_entry(self, top, item, opener):
        """The entry `item` of the open menu `top`, also where it sits in one of its submenus,
        which `opener` (a press or a click) opens; None while it does not show."""
        found = D.find_all(self.app(), role="menu item", name=item)
        if found or not self.menu_items(top):
            return found[0] if found else None
        for sub in self.submenu_items(top):
            opener(sub)
            time.sleep(0.4)
            found = D.find_all(sub, role="menu item", name=item)
            if found:
                return found[0]
            D.key("Escape")  # closes the submenu alone
            time.sleep(0.2)
        return None

    def main_window_ids(self):
        """The X windows of the program wide enough to be its main window (not a menu, a
        popover or a tip), the largest first."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid)], capture_output=True, text=True,
                             timeout=20).stdout.split()
        found = []
        for wid in ids:
            size = subprocess.run(["xdotool", "getwindowgeometry", wid],
                                  capture_output=True, text=True, timeout=20).stdout
            m = re.search(r"Geometry: (\d+)x(\d+)", size)
            if m and int(m.group(1)) >= 600:
                found.append((int(m.group(1)) * int(m.group(2)), wid))
        return [wid for _, wid in sorted(found, reverse=True)]

    def go_to_page(self, number):
        """Reading ▸ Go to Page… to a page of the document shown; the page's image once on
        screen."""
        self.menu_item("Reading", "Go to Page…")
        dialog = D.find(self.app(), "the page-number prompt", role="dialog")
        D.set_text(D.find(dialog, "the page-number field", role="text", name="Page number"),
                   str(number))
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        return D.wait_for(f"page {number} on screen", lambda: next(
            (p for p in D.find_all(self.app(), role="image", name=f"Page {number}")
             if D.showing(p)), None), 10)

    def menu_item(self, menu, item):
        D.press(self.open_menu(menu, item))
        time.sleep(0.3)
        self.close_stray_menu()

    def menu_item_by_pointer(self, menu, item):
        """Chooses a menu bar's entry with the pointer, as a user with a mouse does."""
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        top = D.find(bar, f"the '{menu}' menu", name=menu)
        D.click_centre(top)
        D.click_centre(D.wait_for(f"the menu item '{item}'",
                                  lambda: self.menu_entry(top, item, D.click_centre), 5))
        time.sleep(0.3)
        self.close_stray_menu()

    # -- another program's clipboard -------------------------------------------------------

    def hold_clipboard(self, mime, data):
        """Another program copies `data` (bytes) as `mime` and holds the clipboard."""
        self.hold_clipboard_items([(mime, data)])

    def hold_clipboard_items(self, items):
        """Another program copies each (mime, bytes) of `items` and holds the clipboard."""
        owner = os.environ.get("CORVANELLE_CLIPBOARD_OWNER")
        if not owner or not os.access(owner, os.X_OK):
            raise D.StepSkipped("the clipboard helper (e2e_clipboard_owner) is not built")
        self.release_clipboard()
        args = [owner]
        for mime, data in items:
            path = os.path.join(self.out, "clipboard-" + mime.replace("/", "-"))
            with open(path, "wb") as f:
                f.write(data)
            args += [mime, path]
        self.clipboard_owner = subprocess.Popen(args, env=self.environment(),
                                                stdout=subprocess.PIPE,
                                                stderr=subprocess.STDOUT, text=True)
        kinds = ", ".join(mime for mime, _ in items)
        if "ready" not in (self.clipboard_owner.stdout.readline() or ""):
            raise D.StepFailed(f"the clipboard helper did not take the clipboard for {kinds}")

    def release_clipboard(self):
        owner = getattr(self, "clipboard_owner", None)
        if owner and owner.poll() is None:
            owner.terminate()
            owner.wait(timeout=10)
        self.clipboard_owner = None

    def close_stray_menu(self):
        """A press that reopened the menu bar's menu leaves it open over the window: closes
        it, and tells whether there was one."""
        try:
            shown = [m for m in D.walk(D.application(timeout=2))
                     if D.role_name(m) in ("menu", "popup menu") and D.extents(m)[3] > 30]
            if self.running() and shown:
                D.key("Escape")
                time.sleep(0.2)
                return True
        except D.StepFailed:
            pass  # the command ended the program (Quit)
        return False

    def menu_enabled(self, menu, item):
        """Opens the menu and tells whether the item is enabled (closing the menu again)."""
        enabled = self.open_menu(menu, item).getState().contains(D.pyatspi.STATE_ENABLED)
        D.key("Escape")
        time.sleep(0.3)
        return enabled

    def import_through_panel(self, path):
        self.menu_item("File", "Import…")
        dialog = D.find(self.app(), "the Import panel", role="dialog", name="Import")
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), path)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))

    def add_pages_from_files(self, add):
        """Presses a page's Add Page button `add` with page editing on, answers the page type
        question with Add From Files and returns the file panel that opens."""
        D.press(add)
        alert = D.wait_for("the page type question", lambda: next(
            (a for a in D.find_all(self.app(), role="alert") + D.find_all(self.app(),
                                                                          role="dialog")
             if D.find_all(a, role="push button", name="Add From Files")), None), 10)
        D.press(D.find(alert, "its 'Add From Files' button", role="push button",
                       name="Add From Files"))
        return D.find(self.app(), "the file panel", timeout=10, role="dialog",
                      name="Add From Files")

    def reading_bar_more(self):
        """The reading bar's More button: the one beside the bar's Contents button."""
        for b in D.find_all(self.app(), role="push button", name="More"):
            bar = b.parent
            if D.showing(b) and bar is not None and any(
                    D.showing(c) for c in D.find_all(bar, role="push button", name="Contents")):
                return b
        return None

    def take_notes_in_new_notebook(self, title, book=False):
        """From a document open in the board: Go Topic, and a new notebook titled `title` in
        the prompt that follows. A PDF goes through the note-taking bar's Go Topic; a book or a
        video (book=True), which has no note-taking mode, through the reading bar's More menu."""
        if book:
            D.click_centre(D.wait_for("the reading bar's More button", self.reading_bar_more, 15))
            D.click_centre(D.find(self.app(), "the More menu's Go to Notebook row", timeout=10,
                                  role="menu item", name="Go to Notebook"))
        else:
            D.press(D.find(self.app(), "the 'Take notes' button", role="push button",
                           name="Take notes"))
            D.press(D.find(self.app(), "the 'Go Topic' button", role="push button",
                           name="Go Topic"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog")
        D.set_text(D.find(dialog, "the notebook title field", role="text"), title)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))

    def drop_from_outside(self, files, x, y, text=None):
        """Drags `files` (or, given `text`, those words) from a small source window to (x, y)
        with the pointer and lets go, as from a file manager or a text editor; fails unless the
        program took the drop."""
        source = os.environ.get("CORVANELLE_DRAG_SOURCE")
        if not source or not os.access(source, os.X_OK):
            raise D.StepSkipped("the drag source helper (e2e_drag_source) is not built")
        x0, y0 = 1210, 300
        what = ["--text", text] if text is not None else list(files)
        helper = subprocess.Popen([source, str(x0), str(y0), *what], env=self.environment(),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            time.sleep(1.5)
            D.xdotool("mousemove", str(x0 + 30), str(y0 + 30))
            time.sleep(0.2)
            D.xdotool("mousedown", "1")
            time.sleep(0.3)
            steps = 15
            for i in range(1, steps + 1):
                D.xdotool("mousemove", str(x0 + 30 + (x - x0 - 30) * i // steps),
                          str(y0 + 30 + (y - y0 - 30) * i // steps))
                time.sleep(0.05)
            time.sleep(0.5)
            D.xdotool("mouseup", "1")
            time.sleep(1.0)
        finally:
            helper.terminate()
            try:
                said = helper.communicate(timeout=5)[0]
            except subprocess.TimeoutExpired:
                helper.kill()
                said = ""
        if "dropped" not in said:
            raise D.StepFailed(f"the window did not take the drop: {said.strip()!r}")

    def quit_from_menu(self):
        self.menu_item("File", "Quit Corvanelle")
        self.expect_exit("Quit")

    def expect_exit(self, what):
        """The program ends, cleanly, within 20 s of `what` (a quit just asked for)."""
        code = self.wait_exit(20)
        if code is None:
            raise D.StepFailed(f"the program did not end within 20 s of {what}")
        if code != 0:
            raise D.StepFailed(f"the program ended with {code} after {what}")

    def clip_players(self):
        """The video clips playing on screen, over a map node, an outline row or a card."""
        return [p for p in D.find_all(self.app(), name="Video clip") if D.showing(p)]

    def darkening(self, before, after, box):
        """How much darker (0–1, of the full scale) a box of the screen is in `after` than in
        `before`, on average."""
        def mean(png):
            counts = D.colour_counts(png, box)
            total = sum(n for n, _ in counts) or 1
            return sum(n * sum(int(c[i:i + 2], 16) for i in (0, 2, 4)) / 3
                       for n, c in counts) / total / 255
        return mean(before) - mean(after)

    def expect_soft_shadow(self, before, after, player, most, where):
        """A player at `player` casts the theme's soft shadow to its right: just outside it the
        screen is darker than in `before` (more than a trace, less than `most`), and darker
        there than farther out, not a hard block."""
        px, py, pw, ph = player
        shade = self.darkening(before, after, (px + pw + 1, py + 12, 4, ph - 12))
        shade_far = self.darkening(before, after, (px + pw + 14, py + 12, 4, ph - 12))
        if not 0.02 < shade < most or shade_far >= shade:
            raise D.StepFailed(f"beside the player {where} darkens by {shade:.3f} just outside "
                               f"and {shade_far:.3f} farther out: not the theme's soft shadow")


def run(journey_class, steps):
    """Runs the journey's steps in order, recording each; answers the process's exit code
    (75: the virtual display went away before any step ran, so the runner tries another)."""
    global D
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    results = Results(os.path.join(args.out, "results.jsonl"), steps)
    if args.skip_all:
        for number, _, _ in steps:
            results.record(number, "skip", args.skip_all)
        return 0
    import desktop  # noqa: E402 (needs the accessibility bindings)
    D = desktop
    sys.modules[journey_class.__module__].D = desktop

    # The virtual display must answer before the program is started on it.
    end = time.monotonic() + 5
    while subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True).returncode:
        if time.monotonic() > end:
            return 75
        time.sleep(0.2)

    journey = journey_class(args)
    journey.prepare()
    stopped_by = None
    try:
        for number, name, title in steps:
            if stopped_by:
                results.record(number, "skip", f"not run: step {stopped_by} failed")
                continue
            started = time.monotonic()
            try:
                getattr(journey, f"step_{number}")()
                results.record(number, "pass", f"{time.monotonic() - started:.1f} s")
            except D.StepSkipped as e:
                results.record(number, "skip", str(e))
            except Exception as e:  # a failure of the program, or of the step's own reach
                if number == steps[0][0] and not journey.running() and journey.lost_display():
                    return 75
                detail = str(e) if isinstance(e, D.StepFailed) else traceback.format_exc()
                try:
                    journey.shot(f"{number:02d}-FAILED")
                except Exception:  # no display left to take it from
                    pass
                journey.dump(f"{number:02d}-failed")
                if not journey.running():
                    code = journey.process.returncode if journey.process else None
                    detail += f" (the program is not running: exit {code})"
                    if code is not None and code < 0:
                        detail += "\n" + journey.crash_report()
                results.record(number, "fail", detail)
                stopped_by = number
    finally:
        if journey.running():
            journey.kill()
        # The daemon outlives the run otherwise (it never exits when idle), one per run.
        if getattr(journey, "sound_server", False):
            journey.stop_sound_server()
    return 0
