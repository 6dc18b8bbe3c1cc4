# SPDX-License-Identifier: AGPL-3.0-or-later
"""The floating map as a person meets it: a node of the sample notebook's map carries a link to
a note of another notebook; a click on the link opens that notebook's map around the note in a
small window over the board; the window moves by its title
and grows by its corner, closes from its Close button, and after Quit and a new start opens
again where it was left, at the size it was given; Escape closes it too, with the keys in it
or on the map under it.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "link-opens", "a click on a map node's link to a note of another notebook opens that "
                      "notebook's map in the floating map, titled with it and showing the "
                      "note"),
    (2, "move-resize", "the floating map moves with its title dragged by the pointer and grows "
                       "with its corner dragged"),
    (3, "close-restart", "the floating map's Close takes it away; after Quit and a new start a "
                         "click on the link opens it again where it was left, at its size"),
    (4, "library-closes", "the floating map left open goes with the notebook when the board's "
                          "Library button is pressed: the notebook opened again from the "
                          "library shows no floating map"),
    (5, "escape-closes", "Escape closes the floating map, with the keys on a node in it (after "
                         "a first Escape closed the node's menu) and with the keys on the map "
                         "under it, the keys going back to that map"),
]

SAMPLE = "Corvanelle Notebook Sample"  # the notebook a first start makes
OTHER = "Far Notes"
OTHER_NOTE = "Far away idea"
LINKING_NODE = "Reading"  # a node of the sample notebook's map


class FloatMap(Journey):
    def floating_map(self):
        """The floating map's frame (the filler named after its notebook that holds the title
        label), or None while it is not shown."""
        for label in D.find_all(self.app(), role="label", name="Move the map window"):
            frame = label.parent
            while frame is not None and not D.name_of(frame):
                frame = frame.parent
            if D.showing(label) and frame is not None:
                return frame
        return None

    def wait_floating(self, what, timeout=10):
        return D.wait_for(what, self.floating_map, timeout)

    def node(self, name, inside=None):
        return D.wait_for(f"the map node '{name}'", lambda: next(
            (n for n in D.find_all(inside or self.app(), role="list item", name=name)
             if D.showing(n) and D.extents(n)[3] > 10), None), 10)

    def click_link(self):
        """Clicks the link line of the linking node: its comment, the node's last line."""
        x, y, w, h = D.extents(self.node(LINKING_NODE))
        D.move_pointer(x + w * 0.4, y + h - 12)
        time.sleep(0.2)
        D.xdotool("click", "1")

    def open_sample(self):
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button",
                       name="Notebooks"))
        pane = D.wait_for("the Notebooks pane shown", lambda: next(
            (p for p in D.find_all(self.app(), role="filler", name="Notebooks")
             if D.showing(p) and D.extents(p)[2] > 50), None), 10)
        D.click_centre(D.find(pane, "the sample notebook in the library", timeout=10,
                              role="filler", name=SAMPLE, description="Notebook"))
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")

    def step_1(self):
        self.start()
        self.wait_for_library(timeout=15)
        time.sleep(1.0)
        # Another notebook with one note, made in its map.
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button",
                       name="Notebooks"))
        D.press(D.find(self.app(), "the New Notebook button", role="push button",
                       name="New Notebook"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog",
                        name="New Notebook")
        D.set_text(D.find(dialog, "the title field", role="text"), OTHER)
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        title = D.find(self.app(), "the documents list of the new notebook", timeout=15,
                       role="label", name=f"Documents of {OTHER}")
        D.press(D.find(title.parent, "the list's Close button", role="push button",
                       name="Close"))
        D.absent(self.app(), "the documents list", role="label", name=f"Documents of {OTHER}")
        view = D.wait_for("the new notebook's map", lambda: next(
            (v for v in D.find_all(self.app(), role="filler", name="Mind map view")
             if D.showing(v)), None), 10)
        x, y, w, h = D.extents(view)
        D.move_pointer(x + w // 2, y + h // 2)
        time.sleep(0.2)
        D.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.0)
        D.type_text(OTHER_NOTE)
        D.key("Return")
        rows = D.wait_for("the new note in the store", lambda: self.query_store(
            "select n.noteid from BookNote n join Topic t on t.topicid = n.topicid "
            "where t.title = ? and n.notetitle = ?", (OTHER, OTHER_NOTE)), 10)
        target = rows[0][0]
        D.key("Escape")
        # The link, as a comment of the sample's node; a user pastes it from Copy Link.
        source = self.query_store(
            "select n.noteid from BookNote n join Topic t on t.topicid = n.topicid "
            "where t.title = ? and n.notetitle = ?", (SAMPLE, LINKING_NODE))[0][0]
        D.Scripting().call("AppendCommentToNote",
                           D.GLib.Variant("s", f"corvanelle3app://note/{target}"),
                           {"TargetNote": D.GLib.Variant("s", source)}, signature="(va{sv})")
        self.open_sample()
        self.node(LINKING_NODE)
        time.sleep(1.0)
        self.click_link()
        frame = self.wait_floating("the floating map after a click on the link")
        time.sleep(1.0)
        self.shot("01-floating-map")
        if D.name_of(frame) != OTHER:
            raise D.StepFailed(f"the floating map is titled {D.name_of(frame)!r}, not with the "
                               f"linked note's notebook {OTHER!r}")
        self.node(OTHER_NOTE, inside=frame)

    def step_2(self):
        frame = self.wait_floating("the floating map")
        x, y, w, h = D.extents(frame)
        label = D.find(frame, "its title", role="label", name="Move the map window")
        lx, ly, lw, lh = D.extents(label)
        # Off the title's middle, where the notebook's name is drawn.
        D.drag(lx + lw * 0.3, ly + lh // 2, lx + lw * 0.3 - 100, ly + lh // 2 + 80)
        moved = D.wait_for("the floating map moved", lambda: (
            lambda e: e if e[:2] == (x - 100, y + 80) else None)(D.extents(frame)), 5)
        if moved[2:] != (w, h):
            raise D.StepFailed(f"moved, the floating map changed its size from {(w, h)} to "
                               f"{moved[2:]}")
        grip = D.find(frame, "its resize corner", role="image", name="Resize the map window")
        gx, gy, gw, gh = D.extents(grip)
        D.drag(gx + gw // 2, gy + gh // 2, gx + gw // 2 + 120, gy + gh // 2 + 40)
        grown = D.wait_for("the floating map grown", lambda: (
            lambda e: e if e[2] > w + 100 else None)(D.extents(frame)), 5)
        if grown[:2] != moved[:2] or grown[3] <= h + 20:
            raise D.StepFailed(f"the corner dragged by (120, 40) made the floating map {grown} "
                               f"from {moved}")
        self.shot("02-moved-resized")
        self.frame = grown

    def step_3(self):
        frame = self.wait_floating("the floating map")
        D.press(D.find(frame, "its Close button", role="push button", name="Close"))
        D.wait_for("the floating map closed", lambda: self.floating_map() is None, 5)
        self.quit_from_menu()
        self.start()
        D.find(self.app(), "the study board after a new start", timeout=20, role="filler",
               name="Study board")
        if self.floating_map() is not None:
            raise D.StepFailed("a floating map closed before Quit shows after a new start")
        self.node(LINKING_NODE)
        time.sleep(1.0)
        self.click_link()
        frame = self.wait_floating("the floating map after a new start")
        time.sleep(0.5)
        self.shot("03-after-restart")
        if D.extents(frame) != self.frame:
            raise D.StepFailed(f"after a new start the floating map opened at "
                               f"{D.extents(frame)}, where it was left at {self.frame}")
        self.node(OTHER_NOTE, inside=frame)

    def step_4(self):
        self.wait_floating("the floating map left open")
        self.open_sample()
        self.node(LINKING_NODE)
        time.sleep(1.0)
        self.shot("04-reopened-from-library")
        if self.floating_map() is not None:
            raise D.StepFailed("the floating map left open over the notebook came back when "
                               "the notebook was opened again from the library")

    def step_5(self):
        for where in ("in it", "on the map under it"):
            self.node(LINKING_NODE)
            self.click_link()
            frame = self.wait_floating(f"the floating map opened again (keys {where})")
            time.sleep(0.8)
            if where == "in it":
                D.click_centre(self.node(OTHER_NOTE, inside=frame))
            else:
                # The map under it, on its own ground left of its nodes, clear of the window
                # and of the buttons along the map's foot.
                nx, ny, nw, nh = D.extents(self.node(LINKING_NODE))
                D.move_pointer(max(5, nx - 60), ny + nh + 120)
                time.sleep(0.2)
                D.xdotool("click", "1")
            time.sleep(0.8)
            # A click on a node shows its menu: the first Escape closes that, over the window.
            if self.note_menu() is not None:
                D.key("Escape")
                D.wait_for("the node's menu closed by Escape",
                           lambda: self.note_menu() is None or None, 5)
                if self.floating_map() is None:
                    raise D.StepFailed("one Escape closed the node's menu and the floating map")
            D.key("Escape")
            try:
                D.wait_for(f"the floating map closed by Escape (keys {where})",
                           lambda: self.floating_map() is None, 5)
            except D.StepFailed:
                self.shot(f"05-escape-not-closed-{where.split()[0]}")
                raise
            focused = next((n for n in D.walk(self.app()) if D.focused(n)
                            and D.role_name(n) != "frame"), None)
            if focused is None or not any(
                    D.name_of(a) == "Mind map view" for a in self.ancestors(focused)):
                raise D.StepFailed(f"after Escape (keys {where}) the keys are on "
                                   f"{D.role_name(focused) if focused else 'nothing'} "
                                   f"{D.name_of(focused) if focused else ''!r}, not the map")
        self.shot("05-escape-closed")

    def note_menu(self):
        return next((m for m in D.find_all(self.app(), role="filler", name="Note menu")
                     if D.showing(m)), None)

    @staticmethod
    def ancestors(node):
        out = [node]
        while node is not None:
            node = D._safe(lambda: node.parent)
            if node is not None:
                out.append(node)
        return out


if __name__ == "__main__":
    sys.exit(run(FloatMap, STEPS))
