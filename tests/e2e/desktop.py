# SPDX-License-Identifier: AGPL-3.0-or-later
"""Driving the running application from outside: its accessibility tree (AT-SPI), real pointer
and key input (xdotool), its scripting interface on the session bus, and screenshots."""

import os
import re
import subprocess
import time
import unicodedata

import pyatspi
from gi.repository import Gio, GLib

# The sample document every first start files into the library (its identity is fixed by
# the sample content the build makes).
SAMPLE_DOCUMENT = "ad544b084ceb91c8abb887fdaa277bd2ad544b084ceb91c8abb887fdaa277bd2"
# The folder of sample videos every first start files beside it.
SAMPLE_VIDEOS = "Corvanelle 3 User Guide videos/"


def is_sample(doc):
    return (doc.get("bookMd5") == SAMPLE_DOCUMENT
            or SAMPLE_VIDEOS in (doc.get("pathFile") or "")
            or SAMPLE_VIDEOS in (doc.get("allPathFile") or ""))


APP_NAME = "Corvanelle"


class StepFailed(Exception):
    """The program did not do what the step asks of it."""


class StepSkipped(Exception):
    """The step needs something the program does not have yet."""


# A build that runs several times slower than a plain one (the sanitized build) stretches every
# wait by this factor, so a step fails on what the program does, not on how fast it does it.
TIME_SCALE = float(os.environ.get("CORVANELLE_E2E_TIME_SCALE", "1") or 1)


def wait_for(what, probe, timeout=10.0, interval=0.1):
    """Calls probe until it returns something truthy; fails the step naming `what` after
    `timeout` seconds (stretched by TIME_SCALE)."""
    timeout *= TIME_SCALE
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except (GLib.Error, RuntimeError, LookupError) as e:  # the tree changes under us
            last_error = e
        if time.monotonic() > end:
            detail = f" (last error: {last_error})" if last_error else ""
            raise StepFailed(f"{what} not seen within {timeout:g} s{detail}")
        time.sleep(interval)


def normalised(text):
    return " ".join(unicodedata.normalize("NFC", text or "").split())


# ---------------------------------------------------------------------------------------------
# The accessibility tree


def application(timeout=10.0):
    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME:
                return app
        return None
    return wait_for(f"the application '{APP_NAME}' on the accessibility bus", probe, timeout)


def _safe(fn, default=None):
    try:
        return fn()
    except Exception:  # a node that went away while we looked at it
        return default


def showing(acc):
    return _safe(lambda: acc.getState().contains(pyatspi.STATE_SHOWING), False)


def walk(root, max_depth=60, hidden=False):
    """Every node under root, breadth first, skipping subtrees that are not showing. hidden:
    a node that is not showing is visited too, though not what lies under it (a control that
    hides by itself, read where it is)."""
    queue = [(root, 0)]
    while queue:
        node, depth = queue.pop(0)
        yield node
        if depth >= max_depth:
            continue
        count = _safe(lambda: node.childCount, 0)
        for i in range(min(count, 2000)):
            child = _safe(lambda: node.getChildAtIndex(i))
            if child is None:
                continue
            if showing(child):
                queue.append((child, depth + 1))
            elif hidden:
                yield child


def focused(acc):
    return _safe(lambda: acc.getState().contains(pyatspi.STATE_FOCUSED), False)


def role_name(acc):
    return _safe(lambda: acc.getRoleName(), "")


def name_of(acc):
    return _safe(lambda: acc.name, "") or ""


def description_of(acc):
    return _safe(lambda: acc.description, "") or ""


def matches(acc, role=None, name=None, contains=None, description=None):
    if role is not None and role_name(acc) != role:
        return False
    if name is not None and name_of(acc) != name:
        return False
    if contains is not None and contains not in name_of(acc):
        return False
    if description is not None and description not in (_safe(lambda: acc.description, "") or ""):
        return False
    return True


def find_all(root, hidden=False, **criteria):
    return [n for n in walk(root, hidden=hidden) if matches(n, **criteria)]


def find(root, what=None, timeout=10.0, **criteria):
    label = what or ", ".join(f"{k}={v!r}" for k, v in criteria.items())
    return wait_for(label, lambda: next(iter(find_all(root, **criteria)), None), timeout)


def absent(root, what, timeout=5.0, **criteria):
    wait_for(f"{what} gone", lambda: not find_all(root, **criteria), timeout)


def extents(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return ""


def press(acc, action_names=("Press", "press", "click", "Toggle", "toggle", "SetFocus")):
    """Runs the node's press action the way a screen reader would."""
    try:
        actions = acc.queryAction()
    except NotImplementedError:
        raise StepFailed(f"'{name_of(acc)}' ({role_name(acc)}) has no actions to press")
    names = [actions.getName(i) for i in range(actions.nActions)]
    index = next((names.index(w) for w in action_names if w in names), 0 if names else None)
    if index is None:
        raise StepFailed(f"'{name_of(acc)}' ({role_name(acc)}) has no press action: {names}")
    # An action that opens a modal dialog answers only once the dialog closes: wait briefly,
    # then go on as a person would, with the dialog open.
    pyatspi.setTimeout(1500, 1500)
    try:
        actions.doAction(index)
    except GLib.Error as e:
        if "reply" not in str(e):
            raise
    finally:
        pyatspi.setTimeout(25000, 15000)


def press_found(root, what, timeout=10.0, **criteria):
    """Finds a node and presses it; when the view rebuilt it between the two (the node found
    is gone: no role any more), finds it again."""
    end = time.monotonic() + timeout
    while True:
        acc = find(root, what, timeout=max(0.5, end - time.monotonic()), **criteria)
        try:
            return press(acc)
        except StepFailed:
            if role_name(acc) or time.monotonic() > end:
                raise
        time.sleep(0.2)


def set_text(acc, text):
    """Puts text into an editable field through the accessibility interface."""
    try:
        editable = acc.queryEditableText()
    except NotImplementedError:
        raise StepFailed(f"'{name_of(acc)}' ({role_name(acc)}) is not editable")
    editable.setTextContents(text)


def click_centre(acc, button=1):
    x, y, w, h = extents(acc)
    # A node found a moment ago may have left the screen since (a list filled again): its
    # centre would be the screen's corner, and a press there closes what stands open.
    if w <= 0 or h <= 0:
        raise StepFailed(f"'{name_of(acc)}' ({role_name(acc)}) left the screen before the click")
    move_pointer(x + w // 2, y + h // 2)
    xdotool("click", str(button))


def dump(root, path):
    """The showing part of the tree as indented text, for reading after a failure."""
    lines = []

    def rec(node, depth):
        if depth > 60:
            return
        ext = _safe(lambda: extents(node), None)
        desc = _safe(lambda: node.description, "")
        lines.append("  " * depth + f"{role_name(node)} {name_of(node)!r}"
                     + (f" desc={desc!r}" if desc else "") + (f" {ext}" if ext else ""))
        count = _safe(lambda: node.childCount, 0)
        for i in range(min(count, 400)):
            child = _safe(lambda: node.getChildAtIndex(i))
            if child is not None and showing(child):
                rec(child, depth + 1)
    rec(root, 0)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Input, pictures and the bus


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def move_pointer(x, y):
    """Moves the pointer and waits until it is there. A move to where the pointer already is
    sends nothing, and a wait for it would only run out (about 15 s each): it is left out."""
    x, y = int(x), int(y)
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                           text=True, timeout=20).stdout
    at = dict(line.split("=", 1) for line in where.split() if "=" in line)
    if at.get("X") == str(x) and at.get("Y") == str(y):
        return
    xdotool("mousemove", "--sync", str(x), str(y))


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)


# Characters the keyboard map has been given a key of its own for (see type_text).
_KEYED = set()


def _give_keys(chars):
    """Binds each character to a spare key of the display's keyboard map, for good.

    Left to itself xdotool types a character the map lacks by binding it to a scratch key for
    the one press and unbinding it at once; a program that reads the map only after the unbind
    (a loaded machine) gets a key with no character, and the character is lost."""
    dumped = subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True,
                            text=True, timeout=20, check=True).stdout
    head, _, symbols = dumped.partition("xkb_symbols")
    names = re.findall(r"^\s*<(I\d+)>\s*=\s*\d+;", head, re.M)
    used = set(re.findall(r"key <(I\d+)>", symbols))
    spare = [n for n in names if n not in used]
    if len(spare) < len(chars):
        raise StepFailed(f"the keyboard map has {len(spare)} spare keys for {len(chars)} characters")
    lines = "".join(f"    key <{key}> {{ [ U{ord(c):04X} ] }};\n" for key, c in zip(spare, chars))
    # The dump's sections open and close at the start of a line; the symbols' is the first
    # to close after its name.
    end = symbols.index("\n};") + 1
    keymap = head + "xkb_symbols" + symbols[:end] + lines + symbols[end:]
    subprocess.run(["xkbcomp", "-w", "0", "-", os.environ["DISPLAY"]], input=keymap, text=True,
                   timeout=20, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _KEYED.update(chars)


def type_text(text):
    missing = sorted({c for c in text if ord(c) > 126 and c not in _KEYED})
    if missing:
        _give_keys(missing)
    xdotool("type", "--delay", "20", "--", text)


def drag(x0, y0, x1, y1, steps=12):
    move_pointer(x0, y0)
    xdotool("mousedown", "1")
    time.sleep(0.15)
    for i in range(1, steps + 1):
        x = x0 + (x1 - x0) * i / steps
        y = y0 + (y1 - y0) * i / steps
        move_pointer(x, y)
        time.sleep(0.03)
    time.sleep(0.15)
    xdotool("mouseup", "1")


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Scripting:
    """The application's scripting interface on the session bus."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(self, method, *args, signature=None, timeout_ms=10000):
        params = GLib.Variant(signature, tuple(args)) if signature else None
        reply = self.bus.call_sync("com.ambrex.Corvanelle", "/Scripting",
                                   "com.ambrex.Corvanelle.Scripting", method, params, None,
                                   Gio.DBusCallFlags.NONE, timeout_ms, None)
        values = reply.unpack()
        return values[0] if len(values) == 1 else values

    def note(self, noteid):
        return self.call("FetchNoteById", GLib.Variant("s", noteid), signature="(v)")

    def new_note(self, topicid, title):
        """The id of a note made in the notebook and titled, as an add-on's script makes one."""
        made = self.call("CreateNoteInNotebook", GLib.Variant("s", topicid), signature="(v)")
        noteid = made.get("noteid") or made.get("noteId")
        if not noteid:
            raise StepFailed(f"the scripting interface made no note: {made}")
        self.call("SetNoteProperty", GLib.Variant("s", noteid), "notetitle_as",
                  GLib.Variant("s", title), signature="(vsv)")
        return noteid

    def notes_of(self, topicid):
        return self.call("SearchNoteInNotebook", GLib.Variant("s", topicid), {},
                         signature="(va{sv})")

    def dictionaries(self, noteids, with_image=False):
        """The notes' records; with_image adds the files of their pictures ("EcIg", "IMag")."""
        arguments = {"WithImage": GLib.Variant("b", True)} if with_image else {}
        return self.call("FetchDictionariesOfNotes", GLib.Variant("as", noteids), arguments,
                         signature="(va{sv})")

    def notebooks(self):
        return self.call("Notebooks")

    def documents(self):
        return self.call("Documents")

    def own_documents(self):
        """The documents the user filed: the library without the sample document and videos."""
        return [d for d in self.documents() if not is_sample(d)]

    def comments(self, noteid):
        return self.call("NoteComments", GLib.Variant("s", noteid), signature="(v)")


def colour_counts(png, box):
    """(count, "RRGGBB") for every colour in box (x, y, w, h) of the picture, counted by
    ImageMagick."""
    x, y, w, h = box
    out = subprocess.run(
        ["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
         "-format", "%c", "histogram:info:-"],
        check=True, capture_output=True, text=True, timeout=60).stdout
    counts = []
    for line in out.splitlines():
        line = line.strip()
        if ":" in line and "#" in line:
            counts.append((int(line.split(":", 1)[0]), line.split("#", 1)[1][:6]))
    return counts


def count_pixels(png, box, wanted):
    """Pixels in box (x, y, w, h) of the picture whose colour (r, g, b) `wanted` accepts."""
    total = 0
    for n, colour in colour_counts(png, box):
        if wanted(*(int(colour[i:i + 2], 16) for i in (0, 2, 4))):
            total += n
    return total


def label_grey_share(png, box):
    """The share of the box's pixels in the mid grey of the map's label of where new excerpts
    go (a tip drawn over part of it leaves the rest)."""
    counts = colour_counts(png, box)
    total = sum(n for n, _ in counts) or 1

    def grey(c):
        rgb = [int(c[i:i + 2], 16) for i in (0, 2, 4)]
        return 100 <= min(rgb) and max(rgb) <= 180 and max(rgb) - min(rgb) <= 20
    return sum(n for n, c in counts if grey(c)) / total


def pixels_differing(png, box, background=None):
    """Share of pixels in box (x, y, w, h) of the picture that differ from its most common
    colour (or `background`)."""
    counts = colour_counts(png, box)
    total = sum(n for n, _ in counts)
    if not total:
        return 0.0
    if background is None:
        most = max(n for n, _ in counts)
    else:
        most = sum(n for n, c in counts if c.lower() == background.lower())
    return (total - most) / total


def contrast(a, b):
    """The contrast ratio of two colours "RRGGBB", as accessibility guidelines define it."""
    def luminance(colour):
        def channel(c):
            c /= 255
            return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
        r, g, b = (channel(int(colour[i:i + 2], 16)) for i in (0, 2, 4))
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def strongest_contrast(png, box, least_pixels=3):
    """The box's most common colour (what its words stand on) and the strongest contrast any
    colour drawn on at least `least_pixels` of its pixels has with it."""
    counts = colour_counts(png, box)
    under = max(counts)[1]
    return under, max((contrast(under, c) for n, c in counts if n >= least_pixels), default=1)


def most_common_colour(png, box):
    """The most common colour ("RRGGBB") in box (x, y, w, h) of the picture."""
    return max(colour_counts(png, box), default=(0, ""))[1]


def pixels_changed(before, after, box, fuzz="15%"):
    """How many pixels in box (x, y, w, h) differ between two screenshots beyond `fuzz`,
    counted by ImageMagick."""
    x, y, w, h = box
    crop = ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    # compare answers 1 when the pictures differ, and writes the count to stderr.
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, "(", before, *crop, ")",
                          "(", after, *crop, ")", "null:"],
                         capture_output=True, text=True, timeout=60)
    if out.returncode not in (0, 1):
        raise StepFailed(f"the screenshots could not be compared: {out.stderr.strip()}")
    return int(float(out.stderr.split()[0]))
