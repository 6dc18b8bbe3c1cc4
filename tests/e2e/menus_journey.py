# SPDX-License-Identifier: AGPL-3.0-or-later
"""Every item of the menu bar chosen once, with the library showing and with a PDF open: the
program stays up, and each enabled item answers — a window, a dialog, a panel or a popover
opens, the window's pixels change, or the item's check mark turns. An enabled item that does
nothing is a dead end for the user: it must answer or be disabled.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "library", "every enabled menu item answers with the library showing"),
    (2, "document", "every enabled menu item answers with a PDF open"),
    (3, "windows", "New Window opens a second window; Close Window closes it"),
    (4, "windows-restored", "a second window moved and made smaller comes back at the next "
        "start where it stood and at its size, clear of the main window's library bar"),
]

# Chosen elsewhere in this journey (the window pair of step 3) or ending the run itself.
NOT_HERE = {("File", "Quit Corvanelle"), ("File", "New Window"), ("File", "Close Window")}

# Items whose answer is neither a window nor pixels nor a check mark, with what they do
# instead; each is checked some other way by the journey named.
QUIET = {
    # Speaks the card through the speech engine; the test display has no sound to see.
    ("Cards", "Read Aloud"): "speech only",
}

# Items of which one holds at a time: choosing another member again does not undo a choice,
# so the one chosen before is chosen again to put the state back.
CHOICES = [
    ("View", ("One Document", "Two Documents Side by Side", "Three Documents Side by Side")),
    ("View", ("Light Colours", "Sepia Colours", "Night Colours")),
    ("Tools", ("Select Whole Words", "Select Single Characters")),
    ("Reading", ("Turn Page by Page", "Scroll Continuously")),
]


def choice_of(menu, name):
    """The members of the choice `name` belongs to in `menu`, or none."""
    for where, members in CHOICES:
        if where == menu and name in members:
            return members
    return ()


# How long a passing answer is looked for after the press: a notice shows for 3 seconds once
# the work is done.
PASSING_SECONDS = 4.0

# The screen below the menu bar (the test display is 1280x800).
BELOW_MENU_BAR = "[1280x770+0+30]"

# Lists and panels the document pane shows over the board, in a popover with no frame of its
# own. Left open, they would hide the next items' answers (and over the notebooks list the
# window takes no command but Escape), so they are closed like any window.
LISTS_OVER_BOARD = ("Notebooks of the document", "Notebook cloud settings")

# The buttons that close what an item opened, tried in this order.
CLOSERS = ("Cancel", "Close", "Done", "Not now", "OK", "No")


class Menus(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.pdf = os.path.join(args.corpus, "pdf", "ltnews20.pdf")
        self.seen = 0

    # -- what is on the screen ----------------------------------------------------------------

    def shown_nodes(self):
        """The program's showing windows and dialogs, and the popovers shown over a window (a
        frame or dialog near the top of the window's tree, or a list of LISTS_OVER_BOARD)."""
        app = self.app()
        for i in range(app.childCount):
            node = app.getChildAtIndex(i)
            if node is None or not D.showing(node):
                continue
            yield node
            if D.role_name(node) != "frame":
                continue
            for inner in D.walk(node, max_depth=4):
                if inner is node:
                    continue
                if (D.role_name(inner) in ("frame", "dialog")
                        or D.name_of(inner) in LISTS_OVER_BOARD):
                    yield inner

    def top_levels(self):
        """The program's showing windows, dialogs and popovers as (role, name)."""
        return {(D.role_name(node), D.name_of(node)) for node in self.shown_nodes()}

    def picture(self, name):
        self.seen += 1
        path = os.path.join(self.out, "frames", f"{self.seen:03d}-{name}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        D.screenshot(path)
        return path

    def still_picture(self, name):
        """A picture of the screen once it has stopped changing (a page still being drawn, a
        fade), so that what changes after an item is the item's answer."""
        path = self.picture(name)
        for _ in range(4):
            time.sleep(0.4)
            again = self.picture(name)
            changed = self.pixels_changed(path, again)
            os.remove(path)
            path = again
            if changed <= 200:
                break
        return path

    @staticmethod
    def pixels_changed(before, after, region=""):
        """Pixels that differ between two screenshots (beyond a small colour tolerance), in
        `region` of them (an ImageMagick geometry; the whole screen when empty)."""
        out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", before + region,
                              after + region, "null:"],
                             capture_output=True, text=True, timeout=60)
        try:
            return int(float(out.stderr.split()[0]))
        except (IndexError, ValueError):
            return 0

    def passing_answer(self, before, name):
        """A picture of an answer that shows for a few seconds only (a notice laid over the
        window once the work is done), looked for from the press on, below the menu bar (whose
        title may stay lit after its menu closed); None when nothing changed in time. Reading
        the window's tree and its menus takes seconds on a busy machine: a notice looked for
        only after them is gone."""
        deadline = time.monotonic() + PASSING_SECONDS
        while time.monotonic() < deadline:
            path = self.picture(name)
            if self.pixels_changed(before, path, BELOW_MENU_BAR) > 200:
                return path
            os.remove(path)
            time.sleep(0.2)
        return None

    def items(self, menu):
        """The items of a menu of the menu bar as (name, enabled, checkable, checked)."""
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        top = D.find(bar, f"the '{menu}' menu", name=menu)
        D.press(top)
        nodes = D.wait_for(f"the items of the '{menu}' menu",
                           lambda: [n for n in D.find_all(top, role="menu item")
                                    if n is not top and n.childCount == 0], 5)
        rows = []
        for node in nodes:
            state = node.getState()
            rows.append((D.name_of(node), state.contains(D.pyatspi.STATE_ENABLED),
                         state.contains(D.pyatspi.STATE_CHECKABLE),
                         state.contains(D.pyatspi.STATE_CHECKED)))
        D.key("Escape")
        time.sleep(0.3)
        return rows

    def menus(self):
        bar = D.find(self.main_window(), "the menu bar", role="menu bar")
        return [D.name_of(bar.getChildAtIndex(i)) for i in range(bar.childCount)]

    def checked(self, menu, item):
        node = self.open_menu(menu, item)
        state = node.getState().contains(D.pyatspi.STATE_CHECKED)
        D.key("Escape")
        time.sleep(0.3)
        return state

    def close_what_opened(self, base):
        """Escape, then the closing buttons of what is left, until only `base` shows."""
        for _ in range(3):
            extra = self.top_levels() - base
            if not extra:
                return True
            D.key("Escape")
            time.sleep(0.5)
        for _ in range(3):
            extra = self.top_levels() - base
            if not extra:
                return True
            for node in list(self.shown_nodes()):
                if (D.role_name(node), D.name_of(node)) not in extra:
                    continue
                for name in CLOSERS:
                    buttons = [b for b in D.find_all(node, role="push button", name=name)
                               if D.showing(b)]
                    try:
                        if buttons:
                            D.press(buttons[0])
                            time.sleep(0.7)
                            break
                    except D.StepFailed:  # a button drawn but not pressable: try the next
                        continue
        return not (self.top_levels() - base)

    def wait_for_document(self):
        D.find(self.main_window(timeout=20), "the document's pages", timeout=20,
               role="image", contains="Page ")

    # -- one pass over the menu bar -----------------------------------------------------------

    def back_to_start(self, ready):
        """Quits and starts again (killing the program when Quit does not end it): the
        program reopens the board it left, and `ready` waits for it."""
        try:
            self.quit_from_menu()
        except D.StepFailed:
            self.kill()
        self.start()
        ready()
        time.sleep(2)

    def every_item(self, label, settle, ready, home_view=None):
        """Chooses every enabled item once, going back to `home_view` (an item of the View
        menu) after each, and starting again when something stays on the screen, so every
        item meets the same window; answers the problems found and the answers seen."""
        problems, answered, stayed = [], [], []
        base = self.top_levels()
        start_picture = self.picture(f"{label}-start")
        for menu in self.menus():
            for name, enabled, _, _ in self.items(menu):
                if not enabled or (menu, name) in NOT_HERE:
                    continue
                before = self.still_picture(f"{label}-before")
                # An earlier item may have changed what this one can do: its state now.
                node = self.open_menu(menu, name)
                state = node.getState()
                was_checked = state.contains(D.pyatspi.STATE_CHECKED)
                if not state.contains(D.pyatspi.STATE_ENABLED):
                    D.key("Escape")
                    time.sleep(0.3)
                    answered.append(f"{menu} ▸ {name}: disabled by an earlier item")
                    continue
                frame = f"{label}-{menu}-{name}".replace("/", "-")
                members = choice_of(menu, name)
                if members:
                    D.key("Escape")
                    time.sleep(0.3)
                    chosen_before = [m for m in members if m != name and self.checked(menu, m)]
                    node = self.open_menu(menu, name)
                D.press(node)
                time.sleep(0.3)
                # A choice already made, and an item known to answer in sound alone, leave
                # nothing passing to look for: the look would only cost its seconds.
                look = self.running() and not was_checked and (menu, name) not in QUIET
                passing = self.passing_answer(before, frame) if look else None
                if self.close_stray_menu() and passing:
                    # The change seen may have been the reopened menu itself.
                    os.remove(passing)
                    passing = None
                time.sleep(settle)
                if not self.running():
                    problems.append(f"{menu} ▸ {name} ended the program "
                                    f"(exit {self.process.returncode})")
                    return problems, answered
                opened = self.top_levels() - base
                after = self.picture(frame)
                changed = self.pixels_changed(before, after)
                # Qt does not say which items are checkable: read every item's mark again.
                now_checked = self.checked(menu, name)
                turned = now_checked != was_checked
                # An answer that comes late (work done first on a busy machine): look again for
                # a while before calling it none.
                for _ in range(4):
                    if (opened or changed > 200 or turned or (was_checked and now_checked)
                            or (menu, name) in QUIET or passing):
                        break
                    time.sleep(1.0)
                    os.remove(after)
                    opened = self.top_levels() - base
                    after = self.picture(frame)
                    changed = self.pixels_changed(before, after)
                if passing and not (opened or changed > 200):
                    # The notice that was shown is the answer, and its picture the one kept.
                    os.remove(after)
                    changed = self.pixels_changed(before, passing)
                elif passing:
                    os.remove(passing)
                os.remove(before)  # the item's own picture is the one worth keeping
                if was_checked and now_checked and not opened:
                    # The choice already made (the view shown, the tool held): choosing it
                    # again keeps it.
                    answered.append(f"{menu} ▸ {name}: already the chosen one")
                elif opened or changed > 200 or turned:
                    answered.append(f"{menu} ▸ {name}: "
                                    + (f"opened {sorted(opened)}" if opened else
                                       "check mark turned" if turned else
                                       f"{changed} pixels changed"))
                elif (menu, name) in QUIET:
                    answered.append(f"{menu} ▸ {name}: {QUIET[(menu, name)]}")
                else:
                    problems.append(f"{menu} ▸ {name} answered nothing (no window, no "
                                    f"pixels, no check mark)")
                if not self.close_what_opened(base):
                    problems.append(f"{menu} ▸ {name} left {sorted(self.top_levels() - base)} "
                                    f"open after Escape and its closing buttons")
                    base = self.top_levels()
                if turned:  # put the state back, so the next items meet the same window
                    if members and chosen_before:
                        self.menu_item(menu, chosen_before[0])
                    elif not members:
                        self.menu_item(menu, name)
                    time.sleep(0.5)
                # What stays drawn after Escape (a panel, a moved pane) would hide the next
                # items' answers: the view chosen first, else a new start.
                def left():
                    path = self.picture(f"{label}-left")
                    changed = self.pixels_changed(start_picture, path)
                    os.remove(path)
                    return changed
                moved = left() > 20000
                if moved and home_view and (menu, name) != ("View", home_view):
                    self.menu_item("View", home_view)
                    time.sleep(0.8)
                    moved = left() > 20000
                if moved:
                    stayed.append(f"{menu} ▸ {name}")
                    self.back_to_start(ready)
                    base = self.top_levels()
                    start_picture = self.picture(f"{label}-start")
        answered.append(f"(started again after: {', '.join(stayed) or 'none'})")
        return problems, answered

    def report(self, label, problems, answered):
        with open(os.path.join(self.out, f"answers-{label}.txt"), "w") as f:
            f.write("\n".join(answered + ["", "problems:"] + problems) + "\n")
        if problems:
            raise D.StepFailed("; ".join(problems))

    # -- steps ----------------------------------------------------------------------------------

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=20)
        time.sleep(2)
        self.shot("01-library")
        self.report("library", *self.every_item("library", 1.0, self.wait_for_library))

    def step_2(self):
        if not self.running():
            self.start()
            self.wait_for_library(timeout=20)
        self.import_through_panel(self.pdf)
        self.wait_for_document()
        time.sleep(2)
        self.shot("02-document")
        self.report("document", *self.every_item("document", 1.0, self.wait_for_document,
                                                 home_view="Document"))
        self.shot("02-after")

    def step_3(self):
        frames = lambda: [n for n in D.find_all(self.app(), role="frame") if D.showing(n)]
        first = len(frames())
        self.menu_item("File", "New Window")
        D.wait_for("a second window", lambda: len(frames()) == first + 1, 15)
        self.shot("03-two-windows")
        newest = frames()[-1]
        bar = D.find(newest, "the new window's menu bar", role="menu bar")
        D.press(D.find(bar, "its File menu", name="File"))
        D.press(D.find(self.app(), "its Close Window item", timeout=3, role="menu item",
                       name="Close Window"))
        D.wait_for("the second window closed", lambda: len(frames()) == first, 15)
        if not self.running():
            raise D.StepFailed("closing the second window ended the program")
        self.quit_from_menu()

    def x_windows(self):
        """(id, x, y, w, h) of the program's windows on the display, as the X server has them."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)], capture_output=True, text=True,
                               timeout=20).stdout.split()
        out = []
        for wid in found:
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                   capture_output=True, text=True, timeout=20).stdout
            g = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            if int(g.get("WIDTH", 0)) > 100 and int(g.get("HEIGHT", 0)) > 100:
                out.append((wid, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])))
        return out

    def step_4(self):
        frames = lambda: [n for n in D.find_all(self.app(), role="frame") if D.showing(n)]
        if not self.running():
            self.start()
            self.wait_for_library(timeout=20)
        first = len(frames())
        before = {w[0] for w in self.x_windows()}
        self.menu_item("File", "New Window")
        D.wait_for("a second window", lambda: len(frames()) == first + 1, 15)
        new = D.wait_for("the second window on the display", lambda: [
            w for w in self.x_windows() if w[0] not in before], 15)[0][0]
        place = (500, 260, 700, 480)
        D.xdotool("windowsize", new, str(place[2]), str(place[3]))
        D.xdotool("windowmove", new, str(place[0]), str(place[1]))
        D.wait_for("the second window moved and smaller", lambda: any(
            w[1:] == place for w in self.x_windows()), 10)
        time.sleep(1)
        self.quit_from_menu()
        self.start()
        self.wait_for_library(timeout=20)
        try:
            D.wait_for("the second window back", lambda: len(self.x_windows()) == 2, 20)
        except D.StepFailed:
            raise D.StepFailed(f"after a new start the windows are {self.x_windows()}") from None
        time.sleep(1)
        self.shot("04-restored")
        shown = sorted(w[1:] for w in self.x_windows())
        if place not in shown:
            raise D.StepFailed(f"the second window was left at {place}, it came back at {shown}")
        # Its own library bar shows inside it, once: piled over the main window, the two bars'
        # Select buttons showed side by side.
        selects = [D.extents(b) for b in D.find_all(self.app(), role="push button",
                                                    name="Select") if D.showing(b)]
        inside = [e for e in selects if place[0] <= e[0] < place[0] + place[2]
                  and place[1] <= e[1] < place[1] + place[3]]
        if len(inside) != 1:
            raise D.StepFailed(f"the second window shows Select buttons at {inside}, "
                               f"all Select buttons {selects}")
        self.quit_from_menu()


if __name__ == "__main__":
    sys.exit(run(Menus, STEPS))
