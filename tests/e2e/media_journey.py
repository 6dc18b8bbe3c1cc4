# SPDX-License-Identifier: AGPL-3.0-or-later
"""Video and audio as a person meets them in the window: a video imported through File ▸
Import… opens in its player, a click on the picture plays and pauses it, a clip recorded with
the clip button is kept as a note of a new notebook and plays when the notebook is read aloud
and on its card when a deck's review turns it to its answer, an audio file plays over a picture
of its own (which its library cell shows too), and the video of
a page on a video site, added from the in-app browser, joins the library and plays there.

The media are made at the start by ffmpeg (a test picture with its running second counter, a
tone), so that no media file is kept in the repository. A sound server of the journey's own
takes the sound, as a desktop's would; the video site is a server of the journey's own on
loopback, named in Preferences ▸ Online Videos.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import run, store_path  # noqa: E402
import study_loop  # noqa: E402

D = None  # the desktop helpers, set by run()

STEPS = [
    (1, "video", "a video imported through File ▸ Import… opens in its player"),
    (2, "play", "a click on the picture plays the video and a second click pauses it"),
    (14, "video-keys", "Space plays the video, the bar's Pause showing, and pauses it again, "
        "the Right and Left arrows "
        "take it five seconds on and back, its picture with it, and End and Home to its end and "
        "start; the page bar under it shows no page slider nor arrows"),
    (13, "bar-keys", "Tab walks the reading bar and the player's bars in the order they show, "
        "row by row from the top, left to right, and reaches the playback speed, whose arrow "
        "keys choose a slower or faster speed"),
    (16, "narrow-timeline", "in a narrower window the timeline keeps its content, the zoom "
        "control says it is zoomed in, and the timeline's own bar, clear of the page bar, "
        "scrolls to the rest by the pointer"),
    (3, "clip", "a clip recorded with the clip button is kept as a note of a new notebook and "
        "shows at once in the map beside the video, which asks nothing about it; the handle "
        "between the panes leaves the timeline's time labels in sight"),
    (4, "clip-menu", "a right click on the clip's box on the timeline opens the clip's menu, and "
        "one beside it the menu of the time there"),
    (5, "range-drag", "a span chosen beside the clip on the timeline and dragged from inside "
        "shows the frame where it starts under the pointer; Escape ends the drag"),
    (6, "clip-sketch", "Sketch in the clip's menu on the timeline opens the clip's note editor "
        "drawing, a stroke across its picture is kept with the note once Done is clicked, a "
        "click on the picture then plays the clip over it in a player casting the theme's soft "
        "shadow, and Escape closes the editor and the player with it, leaving the keys on no "
        "button of the bars"),
    (7, "clip-aloud", "Cards ▸ Read Aloud in the organize mode plays the clip, which has "
        "nothing to read, in the video's player beside the map"),
    (8, "clip-review", "the clip sent to a new card deck from its menu on the timeline plays on "
        "its card, from the clip's start, once the deck's review turns the card to its answer; a "
        "tap on it stops it and the next plays it again; it stops when the card turns back to "
        "its question"),
    (9, "audio", "an audio file imported the same way opens with a picture of its own, not a "
        "black box, and plays, its time running from the start; its cell in the library shows "
        "that picture"),
    (10, "online", "the video of a page on the video site named in Preferences, added from the "
        "browser the Import menu opens, joins the library and plays in the window"),
    (11, "online-clip", "a clip recorded on the online video is kept as a note of a notebook of "
        "its own"),
    (12, "audio-ink", "handwriting drawn on a PDF page while a voice comment records on the "
        "board is kept with the comment, timed by the recording; after a new start a tap on "
        "the excerpt plays the comment, which turns to the drawing's page as its time comes"),
    (15, "audio-restart", "after a new start the audio file opened from the library's "
        "documents plays, the first sound of the run, its time running from the start"),
    (17, "audio-seeks", "while the sound plays, the arrows pressed in quick bursts and quick "
        "clicks on its timeline each leave it playing on from where the last one landed"),
]
ONLINE_NOTEBOOK = "Online notes"
SITE_TITLE = "Waves on loopback"

NOTEBOOK = "Media notes"
DECK = "Clip deck"
SECONDS = 20
# The most the player's shadow may darken the card just beside it: a black shadow darkens it
# about twice as much.
SHADOW_MOST = 0.45


# How far into the voice comment the stroke is drawn: the replay looks for a page to turn to
# from its fifth second on.
INK_AT = 7.0


class Media(study_loop.Loop):
    """The study loop's document and excerpt serve the handwriting with a voice comment."""

    def __init__(self, args):
        super().__init__(args)
        self.media = os.path.join(self.out, "media")

    def prepare(self):
        study_loop.D = D
        super().prepare()

    def make_media(self):
        if not shutil.which("ffmpeg"):
            raise D.StepSkipped("ffmpeg is missing (scripts/setup installs it)")
        os.makedirs(self.media, exist_ok=True)
        video = os.path.join(self.media, "test-card.mp4")
        audio = os.path.join(self.media, "tone.m4a")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size=320x240:rate=25:duration={SECONDS}", "-f", "lavfi", "-i",
                        f"sine=frequency=440:duration={SECONDS}", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", video], check=True, timeout=60)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"sine=frequency=660:duration={SECONDS}", "-c:a", "aac", audio],
                       check=True, timeout=60)
        return video, audio

    # -- what the window shows ----------------------------------------------------------------

    def picture(self):
        return D.find(self.app(), "the video's picture", timeout=20, role="filler", name="Video")

    def picture_png(self, name):
        """A screenshot and the picture's box in it."""
        return self.shot(name), D.extents(self.picture())

    def map_nodes(self):
        """How many unfolded nodes the map's canvas lists, those out of sight too: a
        clip's node has neither title nor text, so it is counted, not named."""
        view = D.find(self.app(), "the notebook pane's mind map", name="Mind map view")
        shown = D.find_all(view, role="list item")
        return shown[0].parent.childCount if shown else 0

    def clip_notes(self):
        """The notebook's video clips in the store, as (start, end) in seconds."""
        rows = self.query_store(
            "SELECT n.startpos, n.endpos FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
            "WHERE t.title = ? AND n.startpos LIKE 'DA3DAVIV|%'", (NOTEBOOK,))
        clips = []
        for start, end in rows:
            s, e = (float(p.split("|")[1]) * float(p.split("|")[2]) for p in (start, end))
            clips.append((s, e))
        return clips

    # -- the steps ----------------------------------------------------------------------------

    def step_1(self):
        self.video, self.audio = self.make_media()
        if not (shutil.which("pulseaudio") and shutil.which("pactl")):
            raise D.StepSkipped("no sound server (scripts/setup installs pulseaudio)")
        self.start_sound_server()
        self.start()
        self.wait_for_library(timeout=60)
        self.import_through_panel(self.video)
        self.picture()
        D.find(self.app(), "the video's timeline", timeout=20, role="filler",
               name="Video timeline")
        D.find(self.app(), "the document's title in the bar", timeout=10, name="test-card")
        time.sleep(1.0)
        self.shot("01-video")

    def step_2(self):
        before, box = self.picture_png("02-before-play")
        D.click_centre(self.picture())
        time.sleep(2.0)
        playing, _ = self.picture_png("02-playing")
        if D.pixels_changed(before, playing, box) < 200:
            raise D.StepFailed("the picture did not change two seconds after a click on it")
        D.click_centre(self.picture())
        time.sleep(0.5)
        paused, _ = self.picture_png("02-paused")
        time.sleep(1.5)
        still, _ = self.picture_png("02-still-paused")
        moved = D.pixels_changed(paused, still, box)
        if moved > 50:
            raise D.StepFailed(f"the picture went on changing after the second click ({moved} px)")

    def video_time(self):
        """(playing, whole seconds) as the picture tells a screen reader: "Playing 0:03"."""
        words = (D.description_of(self.picture()) or "").split()
        if len(words) != 2 or ":" not in words[1]:
            return None, None
        minutes, seconds = words[1].split(":")
        return words[0] == "Playing", int(minutes) * 60 + int(seconds)

    def step_14(self):
        D.key("space")
        D.wait_for("the video playing after Space", lambda: self.video_time()[0], 5)
        time.sleep(1.5)
        # The bar's Pause shows while it plays, where its Resume was: drawn, not left clear.
        pause = [b for b in D.find_all(self.app(), role="push button", name="Pause")
                 if D.showing(b)]
        if not pause:
            raise D.StepFailed("the bar shows no Pause while the video plays")
        if D.pixels_differing(self.shot("14-playing"), D.extents(pause[0])) < 0.03:
            raise D.StepFailed(f"the bar's Pause at {D.extents(pause[0])} shows nothing")
        D.key("space")
        D.wait_for("the video paused after a second Space",
                   lambda: self.video_time()[0] is False, 5)
        _, paused_at = self.video_time()
        before, box = self.picture_png("14-paused")
        for key, step in (("Right", 5), ("Left", -5)):
            wanted = paused_at + step if key == "Right" else paused_at
            D.key(key)
            D.wait_for(f"the video at {wanted} s after {key}",
                       lambda: abs(self.video_time()[1] - wanted) <= 1
                       and self.video_time()[0] is False, 5)
            if key == "Right":
                time.sleep(0.5)
                later, _ = self.picture_png("14-five-seconds-on")
                if D.pixels_changed(before, later, box) < 200:
                    raise D.StepFailed("the picture stayed where it was after Right")
        for key, wanted in (("End", SECONDS), ("Home", 0)):
            D.key(key)
            D.wait_for(f"the video at {wanted} s after {key}",
                       lambda: self.video_time()[0] is False
                       and abs(self.video_time()[1] - wanted) <= 1, 5)
        # A video has no pages: the bar under it offers nothing to turn them, even with the
        # pointer over it, which brings a document's page controls back.
        bar = D.find(self.app(), "the page bar", name="Page controls")
        bx, by, bw, bh = D.extents(bar)
        D.move_pointer(bx + bw // 2, by + bh // 2)
        time.sleep(0.5)
        shown = [f"{D.role_name(n)} '{D.name_of(n)}'" for n in list(D.walk(bar))[1:]
                 if D.showing(n)]
        self.shot("14-page-bar")
        if shown:
            raise D.StepFailed(f"the page bar under the video shows {shown}")

    def focused_control(self):
        for node in D.walk(self.app()):
            if D.focused(node) and D.role_name(node) != "frame":
                return node
        return None

    def chosen_speed(self, speed):
        for tab in D.find_all(speed, role="page tab"):
            states = tab.getState()
            if states.contains(D.pyatspi.STATE_SELECTED) or states.contains(D.pyatspi.STATE_CHECKED):
                return D.name_of(tab)
        return None

    def step_13(self):
        # From the bar's first button, once round the board: each control Tab reaches stands
        # right of the one before on its row, or on a row further down.
        library = D.find(self.app(), "the Library button", role="push button", name="Library")
        reached, speed = [], None
        first = None
        for _ in range(30):
            D.key("Tab")
            node = D.wait_for("a control with the keys", self.focused_control, 5)
            place = D.extents(node)
            name = D.name_of(node)
            if first is not None and (name, place) == first:
                break
            if first is None and name == "Library":
                first = (name, place)
            if first is not None:
                reached.append((name, place))
            if name == "Playback rate":
                speed = node
        else:
            raise D.StepFailed(f"Tab went round no cycle through the Library button: {reached}")
        names = [n for n, _ in reached]
        for (na, a), (nb, b) in zip(reached, reached[1:]):
            same_row = abs(b[1] - a[1]) <= min(a[3], b[3]) // 2
            if (same_row and b[0] < a[0]) or (not same_row and b[1] < a[1]):
                raise D.StepFailed(f"Tab went from '{na}' at {a} to '{nb}' at {b}, against the "
                                   f"order they show in: {names}")
        for wanted in ("Library", "Layers", "Export", "More", "Playback rate", "Timeline zoom",
                       "Record a clip"):
            if wanted not in names:
                raise D.StepFailed(f"Tab never reached '{wanted}': {names}")
        if names.count("Resume") + names.count("Pause") != 1:
            raise D.StepFailed(f"Tab reached the player's Resume and Pause, one over the other, "
                               f"or neither: {names}")
        # The speed: Tab to it, then the arrows choose.
        for _ in range(30):
            if D.name_of(self.focused_control() or library) == "Playback rate":
                break
            D.key("Tab")
            time.sleep(0.2)
        before = self.chosen_speed(speed)
        self.shot("12-speed-focused")
        D.key("Right")
        after = D.wait_for("a faster speed chosen by the Right key",
                           lambda: (lambda s: s if s and s != before else None)(self.chosen_speed(speed)), 5)
        D.key("Left")
        D.wait_for("the speed chosen back by the Left key",
                   lambda: self.chosen_speed(speed) == before, 5)
        if not before or after == before:
            raise D.StepFailed(f"the speed chosen went from {before} to {after}")

    def window_id(self):
        return subprocess.run(["xdotool", "search", "--pid", str(self.process.pid),
                               "--onlyvisible"], capture_output=True, text=True,
                              timeout=10).stdout.split()[0]

    def step_16(self):
        window = self.window_id()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True, timeout=10).stdout
        size = dict(line.split("=") for line in geometry.split())
        timeline = D.find(self.app(), "the video's timeline", role="filler",
                          name="Video timeline")
        zoom = D.find(self.app(), "the timeline's zoom control", name="Timeline zoom")
        D.xdotool("windowsize", window, "760", size["HEIGHT"])
        try:
            D.wait_for("the timeline in the narrower window",
                       lambda: D.extents(timeline)[2] <= 760, 10)
            time.sleep(1.0)
            level = zoom.queryValue().currentValue
            if level <= 0:
                raise D.StepFailed(f"the zoom control stays at {level} over a content wider "
                                   "than the timeline")
            tx, ty, tw, th = D.extents(timeline)
            page_bar = D.extents(D.find(self.app(), "the page bar", name="Page controls"))
            before = self.shot("16-narrow")
            # The timeline's bar lies just above the page bar: its handle, at its left end,
            # dragged to its right end shows the timeline's end.
            y = page_bar[1] - 8
            D.drag(tx + 40, y, tx + tw - 20, y, steps=10)
            time.sleep(0.5)
            after = self.shot("16-narrow-scrolled")
            if D.pixels_changed(before, after, (tx, ty, tw, 30)) < 100:
                raise D.StepFailed("the time labels stayed where they were after the "
                                   "timeline's bar above the page bar was dragged")
        finally:
            D.xdotool("windowsize", window, size["WIDTH"], size["HEIGHT"])
            time.sleep(1.0)
        D.wait_for("the timeline at the first width",
                   lambda: D.extents(timeline)[2] > 760, 10)

    def step_3(self):
        self.take_notes_in_new_notebook(NOTEBOOK, book=True)
        D.wait_for("the new notebook in the store", lambda: self.query_store(
            "SELECT topicid FROM Topic WHERE title = ?", (NOTEBOOK,)), 15)
        time.sleep(1.0)
        clip = D.find(self.app(), "the clip button", role="check box", name="Record a clip")
        D.click_centre(clip)
        time.sleep(2.5)
        before = self.map_nodes()
        self.shot("03-recording")
        D.click_centre(clip)
        clips = D.wait_for("a clip note in the notebook", lambda: self.clip_notes() or None, 15)
        # The clip is an excerpt like any other: its node joins the document's on the map
        # without the notebook being opened again.
        D.wait_for("the clip's node in the map beside the video",
                   lambda: self.map_nodes() > before, 10)
        self.shot("03-clip-kept")
        # Beside the map, the handle between the panes sits at the video's edge: it stays above
        # the timeline, whose first time labels it would hide.
        handle = D.extents(D.find(self.app(), "the handle between the panes",
                                  name="Resize the panes"))
        timeline = D.extents(D.find(self.app(), "the video's timeline", role="filler",
                                    name="Video timeline"))
        if handle[1] + handle[3] > timeline[1] and handle[0] < timeline[0] + timeline[2] \
                and handle[0] + handle[2] > timeline[0]:
            raise D.StepFailed(f"the pane handle {handle} covers the timeline's start {timeline}")
        # The clip is cut into media of its own a moment after it was made: the map that shows
        # it does not take it for an excerpt of an older version and ask to upgrade it.
        watch_until = time.monotonic() + 4
        while time.monotonic() < watch_until:
            if any(D.showing(b) for b in D.find_all(self.app(), role="push button",
                                                    name="Upgrade")):
                self.shot("03-upgrade-asked")
                raise D.StepFailed("the clip just recorded brought the question to upgrade the "
                                   "notebook's video excerpts")
            time.sleep(0.3)
        start, end = clips[0]
        if not (end - start >= 1.0 and 0 <= start < end <= SECONDS + 0.5):
            raise D.StepFailed(f"the clip runs {start:.2f}–{end:.2f} s, not about the 2.5 s "
                               "recorded")

    def clip_sketches(self):
        """The notebook's clip notes with strokes drawn on their picture (each stroke keeps a
        zipped point list in the picture's record)."""
        return self.query_store(
            "SELECT n.noteid FROM BookNote n JOIN Topic t ON t.topicid = n.topicid "
            "WHERE t.title = ? AND n.startpos LIKE 'DA3DAVIV|%' "
            "AND instr(n.highlight_pic, CAST('points_zipped' AS BLOB)) > 0", (NOTEBOOK,))

    def timeline_points(self):
        """Where the clip's box and a time 3 s after it lie on the timeline's strip, on screen:
        the whole video fits the timeline, whose strip starts 10 points in and is 60 high."""
        timeline = D.extents(D.find(self.app(), "the video's timeline", role="filler",
                                    name="Video timeline"))
        start, end = self.clip_notes()[0]
        strip_y = timeline[1] + (timeline[3] - 60) / 4 + 30
        clip_x = timeline[0] + 10 + (start + end) / 2 / SECONDS * (timeline[2] - 20)
        elsewhere_x = timeline[0] + 10 + (end + 3) / SECONDS * (timeline[2] - 20)
        return int(clip_x), int(elsewhere_x), int(strip_y)

    def shown_rows(self, name):
        return [b for b in D.find_all(self.app(), role="push button", name=name) if D.showing(b)]

    def step_4(self):
        clip_x, elsewhere_x, strip_y = self.timeline_points()
        D.move_pointer(clip_x, strip_y)
        D.xdotool("click", "3")
        D.wait_for("the clip's menu after a right click on its box",
                   lambda: self.shown_rows("Sketch") or None, 10)
        self.shot("04-right-click-clip")
        if not self.shown_rows("Delete"):
            raise D.StepFailed("the right click on the clip opened a menu without Delete")
        D.key("Escape")
        D.wait_for("the clip's menu put away by Escape",
                   lambda: not self.shown_rows("Sketch"), 5)
        # Beside the clip the time there is chosen and its own menu offers a copy.
        D.move_pointer(elsewhere_x, strip_y)
        D.xdotool("click", "3")
        D.wait_for("the time's menu after a right click beside the clip",
                   lambda: self.shown_rows("Copy") or None, 10)
        self.shot("04-right-click-elsewhere")
        if self.shown_rows("Delete"):
            raise D.StepFailed("a right click beside the clip opened the clip's menu")
        D.key("Escape")
        D.wait_for("the time's menu put away by Escape", lambda: not self.shown_rows("Copy"), 5)

    def step_5(self):
        clip_x, elsewhere_x, strip_y = self.timeline_points()
        timeline = D.extents(D.find(self.app(), "the video's timeline", role="filler",
                                    name="Video timeline"))
        second = (timeline[2] - 20) / SECONDS
        # Five seconds beside the clip, drawn from right to left.
        right = min(int(elsewhere_x + 5 * second), timeline[0] + timeline[2] - 20)
        D.drag(right, strip_y, elsewhere_x, strip_y, steps=16)
        time.sleep(1.0)
        self.shot("05-range")
        # A press inside the span drags it out: up over the picture, the drag shows the frame.
        start = ((right + elsewhere_x) // 2, strip_y)
        picture = D.extents(self.picture())
        over = (picture[0] + picture[2] // 2, picture[1] + picture[3] // 2)
        D.move_pointer(*start)
        time.sleep(0.3)
        D.xdotool("mousedown", "1")
        time.sleep(0.2)
        for i in range(1, 7):
            D.move_pointer(start[0], start[1] - 8 * i)
            time.sleep(0.05)
        time.sleep(0.5)
        before = self.shot("05-drag-begun")
        for i in range(1, 21):
            D.move_pointer(start[0] + (over[0] - start[0]) * i / 20,
                           start[1] - 48 + (over[1] - start[1] + 48) * i / 20)
            time.sleep(0.05)
        time.sleep(0.8)
        dragging = self.shot("05-dragging")
        D.key("Escape")
        time.sleep(0.3)
        D.xdotool("mouseup", "1")
        time.sleep(0.8)
        after = self.shot("05-drag-ended")
        # Around the pointer the dragged picture covers the video's: it differs from the
        # picture there before and after the drag, and it is a frame, not a flat square.
        box = (over[0] - 30, over[1] - 20, 60, 60)
        shown = min(D.pixels_changed(after, dragging, box), D.pixels_changed(before, dragging, box))
        varied = D.pixels_differing(dragging, box)
        if shown < 1000 or varied < 0.25:
            raise D.StepFailed(f"the span dragged over the picture shows no frame under the "
                               f"pointer ({shown} of 3600 px covered, {varied:.2f} of them "
                               "unlike the most common colour)")
        if self.error_dialogs():
            raise D.StepFailed("ending the drag with Escape brought up an error")

    def step_6(self):
        clip_x, elsewhere_x, strip_y = self.timeline_points()
        D.move_pointer(elsewhere_x, strip_y)
        D.xdotool("click", "1")
        time.sleep(1.0)
        D.move_pointer(clip_x, strip_y)
        D.xdotool("click", "1")
        sketch = D.wait_for("the Sketch row of the clip's menu", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Sketch")
             if D.showing(b)), None), 10)
        self.shot("05-clip-menu")
        D.click_centre(sketch)
        card = D.find(self.app(), "the note editor's card", timeout=10, role="filler",
                      name="Note card")
        time.sleep(1.5)
        self.shot("05-sketching")
        x, y, w, h = D.extents(card)
        D.drag(x + w // 4, y + h // 3, x + 3 * w // 4, y + h // 2, steps=24)
        time.sleep(1.0)
        self.shot("05-stroke")
        editor = D.find(self.app(), "the note editor", role="filler", name="Note editor")

        def shown(name):
            return next((b for b in D.find_all(editor, role="push button", name=name)
                         if D.showing(b)), None)
        done = shown("Done")
        if not done:
            raise D.StepFailed("Sketch opened the note editor without its drawing tools "
                               "(no Done button)")
        # A real click at Done's middle: nothing of the bar may lie over it.
        D.click_centre(done)
        D.wait_for("the stroke kept with the clip's note", lambda: self.clip_sketches() or None,
                   10)
        D.wait_for("the drawing tools put away by Done", lambda: not shown("Done"), 5)
        self.shot("05-done")
        self.play_on_card(card)
        D.key("Escape")
        D.wait_for("the note editor closed by Escape", lambda: not any(
            D.showing(e) for e in D.find_all(self.app(), role="filler", name="Note editor")), 10)
        D.wait_for("the card's clip player gone with the editor", lambda: not self.clip_players(),
                   5)
        self.shot("05-escaped")
        # The keys are not passed on to the next button as a Tab would pass them: that button
        # (the document bar's More) would show a focus frame nobody asked for.
        time.sleep(0.5)
        held = [D.name_of(b) for b in D.find_all(self.app(), role="push button")
                if D.showing(b) and D.focused(b)]
        if held:
            raise D.StepFailed(f"after the editor closed the keys are on the button {held}")

    def play_on_card(self, card):
        """A click on the clip's picture on its card plays the clip there."""
        x, y, w, h = D.extents(card)
        at = (x + w // 2, y + int(h * 0.4))
        before = self.shot("05-card-still")
        D.xdotool("mousemove", "--sync", str(at[0]), str(at[1]))
        D.xdotool("click", "1")
        player = D.wait_for("the clip's player over its picture on the card",
                            lambda: next(iter(self.clip_players()), None), 10)
        box = D.extents(player)
        if not (box[0] < at[0] < box[0] + box[2] and box[1] < at[1] < box[1] + box[3]):
            raise D.StepFailed(f"the clip's player {box} does not lie over the clicked picture")
        # The clip lasts about two seconds.
        time.sleep(0.3)
        first = self.shot("05-card-playing")
        time.sleep(1.0)
        later = self.shot("05-card-playing-later")
        if D.pixels_changed(first, later, box) < 200:
            raise D.StepFailed("the picture on the card did not change while the clip played")
        # The player's shadow falls on the white card to its right: the theme's soft grey,
        # lighter than black would make it.
        self.expect_soft_shadow(before, later, box, SHADOW_MOST, "the card")

    def step_7(self):
        self.menu_item("Study", "Organise")
        D.wait_for("the clip's document node in the map", lambda: next(
            (n for n in D.find_all(self.app(), role="list item", name="test-card")
             if D.extents(n)[3] > 50), None), 15)
        time.sleep(1.5)
        # With the video beside the map, the map hands its clips to the video's player.
        earlier, box = self.picture_png("04-before-reading")
        time.sleep(1.0)
        still, _ = self.picture_png("04-still")
        if D.pixels_changed(earlier, still, box) > 50:
            raise D.StepFailed("the video's picture changed before anything was read aloud")
        self.menu_item("Cards", "Read Aloud")
        # Nothing to read but the clip: it plays, the picture's running counter changing from
        # one second to the next.
        moved, turn = 0, 0
        earlier = still
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and moved < 200:
            time.sleep(1.0)
            turn += 1
            later = self.shot(f"04-reading-{turn}")
            moved = D.pixels_changed(earlier, later, box)
            earlier = later
        if moved < 200:
            raise D.StepFailed("the clip did not play while the notebook was read aloud "
                               f"({moved} px changed in a second)")

    def step_8(self):
        start, end = self.clip_notes()[0]
        clip_x, _, strip_y = self.timeline_points()
        D.move_pointer(clip_x, strip_y)
        D.xdotool("click", "3")
        add = D.wait_for("the clip menu's 'Add to Review'",
                         lambda: next(iter(self.shown_rows("Add to Review")), None), 10)
        D.press(add)
        row = D.find(self.app(), "the chooser's row for a new deck", timeout=10, role="filler",
                     name="Title of new Deck")
        D.press(D.wait_for("the row's 'Add To' button", lambda: next(
            (b for b in D.find_all(row, role="push button", name="Add To") if D.showing(b)),
            None), 10))
        D.set_text(D.find(self.app(), "the new deck's title field", timeout=5, role="text",
                          name="New Card Deck"), DECK)
        time.sleep(0.2)
        D.press(D.find(self.app(), "the title dialog's OK button", timeout=5,
                       role="push button", name="OK"))
        D.wait_for("the clip's card in the deck", lambda: self.query_store(
            "SELECT c.noteid FROM BookNote c JOIN Topic t ON c.topicid = t.topicid "
            "WHERE t.title = ? AND (c.zindex & 32768) != 0", (DECK,)), 15)
        time.sleep(2.5)  # the "added" message goes
        self.open_from_library("Card Decks", DECK)
        D.press(D.wait_for("the deck's 'Flashcards' button", lambda: next(iter(
            self.shown_enabled(self.app(), "push button", "Flashcards")), None), 10))
        D.find(self.app(), "the card under review", timeout=10, role="filler", name="Note card")
        time.sleep(1.0)
        if self.clip_players():
            raise D.StepFailed("the clip plays before its card was turned to its answer")
        self.shot("08-question")
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        player = D.wait_for("the clip playing on its card after the flip",
                            lambda: next(iter(self.clip_players()), None), 10)
        # The player tells a screen reader where it is: playing from the clip's start, not
        # from the video's, and on through the clip.
        at = D.wait_for("the clip's player playing", lambda: self.player_time(player, True),
                        5, 0.1)
        self.shot("08-answer-playing")
        if not start - 1.0 <= at <= end + 0.6:
            raise D.StepFailed(f"the clip's player is at {at:.1f} s, the clip runs "
                               f"{start:.1f}–{end:.1f} s")
        D.wait_for("the clip's player going on through the clip",
                   lambda: (self.player_time(player, True) or 0) > at, 3, 0.1)
        # A tap on the clip playing stops it; a tap where it showed plays it again.
        x, y, w, h = D.extents(player)
        D.move_pointer(x + w // 2, y + h // 2)
        D.xdotool("click", "1")
        D.wait_for("the clip stopped by a tap on it", lambda: not any(
            self.player_time(p, True) is not None for p in self.clip_players()), 5)
        time.sleep(1.0)  # past a double tap
        self.shot("08-tapped-stopped")
        D.xdotool("click", "1")
        player = D.wait_for("the clip playing again after a second tap", lambda: next(
            (p for p in self.clip_players() if self.player_time(p, True) is not None), None), 10)
        # Stopped, then a tap and at once another: the second stops the clip just started,
        # as one on a clip playing does, and it stays stopped.
        D.xdotool("click", "1")
        D.wait_for("the clip stopped by a tap on it", lambda: not any(
            self.player_time(p, True) is not None for p in self.clip_players()), 5)
        time.sleep(1.0)
        D.xdotool("click", "1")
        time.sleep(0.15)
        D.xdotool("click", "1")
        time.sleep(2.0)
        if any(self.player_time(p, True) is not None for p in self.clip_players()):
            raise D.StepFailed("an early second tap on the clip left it playing")
        self.shot("08-early-tap-stopped")
        D.xdotool("click", "1")
        D.wait_for("the clip playing after the next tap", lambda: next(
            (p for p in self.clip_players() if self.player_time(p, True) is not None), None), 10)
        # Back to the question: the clip stops and its player goes.
        D.press(D.find(self.app(), "the review's 'Flip' button", timeout=10,
                       role="push button", name="Flip"))
        D.wait_for("the clip's player gone with the answer", lambda: not self.clip_players(), 10)
        # The review ends with its Done, which leaves the deck on the board.
        D.press(D.wait_for("the review's 'Done' button", lambda: next(iter(
            self.shown_enabled(self.app(), "push button", "Done")), None), 10))
        D.wait_for("the board's 'Library' button after the review", lambda: self.shown_enabled(
            self.app(), "push button", "Library"), 10)

    def player_time(self, player, playing=False):
        """The time a player says it is at, in seconds, from its description "Playing m:ss"
        or "Paused m:ss"; None before it says (or, asked for `playing`, while it is paused)."""
        words = D.description_of(player).split()
        if len(words) < 2 or ":" not in words[-1] or (playing and words[0] != "Playing"):
            return None
        minutes, seconds = words[-1].split(":", 1)
        return int(minutes) * 60 + float(seconds)

    def step_9(self):
        self.back_to_library()
        self.import_through_panel(self.audio)
        D.find(self.app(), "the document's title in the bar", timeout=20, name="tone")
        timeline = D.extents(D.find(self.app(), "the audio's timeline", timeout=20,
                                    role="filler", name="Video timeline"))
        # A sound has no pictures: its sound picture with its title shows, not a black box.
        box = D.extents(self.picture())

        def black_share():
            counts = D.colour_counts(self.shot("09-audio"), box)
            return sum(n for n, c in counts if c == "000000") / max(1, sum(n for n, _ in counts))
        try:
            D.wait_for("the audio's own picture in place of a video's",
                       lambda: black_share() < 0.1, 10, 0.5)
        except D.StepFailed:
            raise D.StepFailed(f"the audio's picture is black ({black_share():.0%} of it)") from None
        before = self.shot("09-audio")
        # Nor has it pages: no page buttons beside the page label, greyed or not.
        page_buttons = [b for b in D.find_all(self.app(), role="push button")
                        if D.name_of(b) in ("Previous page", "Next page") and D.showing(b)
                        and D.extents(b)[2] > 0]
        if page_buttons:
            raise D.StepFailed(f"the page buttons show over the sound at "
                               f"{[D.extents(b) for b in page_buttons]}")
        D.click_centre(self.picture())
        self.expect_time_running()
        playing = self.shot("09-audio-playing")
        D.click_centre(self.picture())
        # The play head crosses the sound's timeline as it plays.
        if D.pixels_changed(before, playing, timeline) < 100:
            raise D.StepFailed("the audio's timeline did not move two seconds after a click on "
                               "its picture")
        # Its cell in the library's documents shows the same picture.
        D.wait_for("the audio's picture beside the store", self.audio_cover_kept, 20)
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Documents button", role="push button",
                       name="Documents"))
        docs = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        cell = D.find(docs, "the audio's cell in the Documents pane", timeout=10,
                      role="filler", name="tone", description="Document")
        time.sleep(1.0)
        shot = self.shot("09-library-cell")
        x, y, w, h = D.extents(cell)
        # The cell's picture stands above its title, 10 points in.
        picture = (x + 10, y + 10, w - 20, max(1, h - 80))
        if D.pixels_differing(shot, picture) < 0.3:
            raise D.StepFailed(f"the audio's cell {D.extents(cell)} shows no picture")

    def expect_time_running(self):
        """The player's time, as a screen reader hears it, runs from the start of a play just
        asked for: a second on within two. (The sound server's output may report nothing for
        the first seconds of the run's first sound.)"""
        asked = time.monotonic()
        heard = []
        while time.monotonic() - asked < 2.0:
            heard.append((round(time.monotonic() - asked, 1), self.video_time()))
            time.sleep(0.2)
        times = [at for _, (playing, at) in heard if playing and at is not None]
        if not times or max(times) - times[0] < 1:
            raise D.StepFailed(f"the sound's time stood still as it played: {heard}")

    def step_15(self):
        self.quit_from_menu()
        self.restart_to_board()
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Documents button", role="push button",
                       name="Documents"))
        docs = D.find(self.app(), "the Documents pane", role="filler", name="Documents")
        D.click_centre(D.find(docs, "the audio's cell in the Documents pane", timeout=10,
                              role="filler", name="tone", description="Document"))
        D.find(self.app(), "the document's title in the bar", timeout=20, name="tone")
        time.sleep(1.5)
        self.shot("15-audio-after-start")
        D.click_centre(self.picture())
        self.expect_time_running()
        self.shot("15-audio-playing")
        D.click_centre(self.picture())

    def expect_playing_on(self, what):
        """The sound plays on after `what`: its time, as a screen reader hears it, runs a
        second on within a few (a stuck pipeline is loaded again where it stood)."""
        time.sleep(0.6)  # the last seek lands
        playing, at = self.video_time()
        heard = []

        def moved():
            now = self.video_time()
            heard.append(now)
            return now[0] and at is not None and now[1] is not None and now[1] >= at + 1
        try:
            D.wait_for(f"the sound playing on after {what}", moved, 5, 0.2)
        except D.StepFailed:
            raise D.StepFailed(f"the sound stood at {at} s after {what}: {heard[-5:]}") from None

    def step_17(self):
        # Several quick seeks while a sound plays could leave it standing where the last one
        # landed, still "Playing", for good.
        D.key("Home")
        D.click_centre(self.picture())
        D.wait_for("the sound playing", lambda: self.video_time()[0], 5)
        for burst in range(6):
            keys = ["Right"] * 2 if burst % 2 == 0 else ["Left"] * 3
            D.xdotool("key", "--delay", "100", *keys)
            self.expect_playing_on(f"the keys {' '.join(keys)}")
        tx, ty, tw, th = D.extents(D.find(self.app(), "the sound's timeline", role="filler",
                                          name="Video timeline"))
        for burst in range(3):
            clicks = []
            for i in range(4):
                clicks += ["mousemove", str(tx + tw * (2 + (burst + i * 3) % 10) // 20),
                           str(ty + th // 2), "click", "1", "sleep", "0.12"]
            D.xdotool(*clicks)
            self.expect_playing_on("four quick clicks on the timeline")
            D.key("Escape")  # the menu of the moment clicked
        self.shot("17-playing-on")
        D.click_centre(self.picture())

    def audio_cover_kept(self):
        """Whether the library keeps a picture for the audio document: a PNG file named by its
        identity in the folder beside the store."""
        rows = self.query_store("SELECT coalesce(nullif(md5long, ''), md5) FROM Book "
                                "WHERE file LIKE 'tone.%'")
        if not rows or not rows[0][0]:
            return False
        path = os.path.join(store_path(self.home) + ".files", rows[0][0])
        if not os.path.exists(path):
            return False
        with open(path, "rb") as f:
            return f.read(8) == b"\x89PNG\r\n\x1a\n"

    def video_site(self):
        """A video site of our own on loopback: a page showing a video made by ffmpeg."""
        site = os.path.join(self.out, "site")
        os.makedirs(site, exist_ok=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size=320x180:rate=25:duration={SECONDS}", "-c:v", "libvpx",
                        # The fastest encoding: on a loaded machine the default took two minutes.
                        "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k", os.path.join(site, "clip.webm")], check=True, timeout=120)
        with open(os.path.join(site, "lecture.html"), "w") as f:
            f.write(f"<!DOCTYPE html><html><head><title>{SITE_TITLE}</title></head>"
                    "<body style='margin:0;background:#000'><video src='clip.webm' muted "
                    "preload='auto' style='position:fixed;left:0;top:0;width:100vw;height:100vh'>"
                    "</video></body></html>")
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return f"http://127.0.0.1:{server.server_address[1]}/lecture.html"

    def step_10(self):
        page = self.video_site()
        self.back_to_library()
        # The site is a setting: Preferences ▸ Online Videos.
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog",
                       name="Preferences")
        D.press(D.find(prefs, "the Online Videos tab", role="page tab", name="Online Videos"))
        D.set_text(D.find(prefs, "the video site field", role="text", name="Video site"),
                   "127.0.0.1")
        self.shot("06-preferences")
        D.press(D.find(prefs, "the Preferences' Close button", role="push button", name="Close"))
        # The documents pane's Import menu opens the browser for web pages.
        D.press(D.find(self.app(), "the sidebar's Documents button", role="push button",
                       name="Documents"))
        D.press(D.find(self.app(), "the documents pane's Import button", role="push button",
                       name="Import documents"))
        D.press(D.find(self.app(), "the menu's web page row", role="push button",
                       name="Web page as a document"))
        field = D.find(self.app(), "the browser's address field", 15, role="text", name="Address")
        D.set_text(field, page)
        D.click_centre(field)
        D.key("Return")
        add = D.wait_for("the browser's Add Video button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Add Video")
             if D.showing(b)), None), 30)
        time.sleep(1.0)
        self.shot("06-browser-on-site")
        D.press(add)
        linked = D.wait_for("the video's link among the library's documents", lambda: self.query_store(
            "SELECT file FROM Book WHERE file LIKE '%.cvvlink'"), 30)
        if not linked[0][0].startswith(SITE_TITLE):
            raise D.StepFailed(f"the link document is named {linked[0][0]!r}, not after the page")
        # It opens in the video view at once, the site's page playing inside the window.
        D.find(self.app(), "the online player's page", timeout=30, name="Online video")
        D.find(self.app(), "the video's timeline", timeout=20, role="filler", name="Video timeline")
        time.sleep(3.0)
        before, box = self.picture_png("06-online-video")
        D.click_centre(self.picture())
        time.sleep(2.5)
        playing, _ = self.picture_png("06-online-playing")
        if D.pixels_changed(before, playing, box) < 200:
            raise D.StepFailed("the online video's picture did not change after a click on it")
        D.click_centre(self.picture())

    def step_11(self):
        self.take_notes_in_new_notebook(ONLINE_NOTEBOOK, book=True)
        D.wait_for("the new notebook in the store", lambda: self.query_store(
            "SELECT topicid FROM Topic WHERE title = ?", (ONLINE_NOTEBOOK,)), 15)
        time.sleep(1.0)
        clip = D.find(self.app(), "the clip button", role="check box", name="Record a clip")
        D.click_centre(clip)
        time.sleep(2.5)
        self.shot("07-recording")
        D.click_centre(clip)
        rows = D.wait_for("a clip note of the online video", lambda: self.query_store(
            "SELECT n.startpos, n.endpos FROM BookNote n "
            "JOIN Topic t ON t.topicid = n.topicid JOIN Book b ON b.md5 = substr(n.bookmd5, 1, 32) "
            "WHERE t.title = ? AND b.file LIKE '%.cvvlink' AND n.startpos LIKE 'DA3DAVIV|%'",
            (ONLINE_NOTEBOOK,)), 20)
        start, end = rows[0]
        s, e = (float(p.split("|")[1]) * float(p.split("|")[2]) for p in (start, end))
        if not (e - s >= 1.0 and 0 <= s < e <= SECONDS + 0.5):
            raise D.StepFailed(f"the online clip runs {s:.2f}–{e:.2f} s, not about the 2.5 s recorded")
        time.sleep(1.0)
        self.shot("07-online-clip-kept")

    # -- handwriting with a voice comment -------------------------------------------------------

    def shown_page_numbers(self):
        """The pages on screen in the document's view, by number."""
        vx, vy, vw, vh = D.extents(self.pages_view())
        shown = set()
        for page in D.find_all(self.pages_view(), role="image"):
            name = D.name_of(page) or ""
            if name.startswith("Page ") and name[5:].isdigit():
                x, y, w, h = D.extents(page)
                if w > 0 and h > 0 and y < vy + vh and y + h > vy:
                    shown.add(int(name[5:]))
        return shown

    def point_shown(self, page, fx, fy):
        """Whether a point of a page, as fractions of its width and height, is on screen."""
        if page not in self.shown_page_numbers():
            return False
        (px, py, pw, ph), _ = self.page_frame(page)
        view = D.extents(self.pages_view())
        x, y = px + pw * fx, py + ph * fy
        return view[0] <= x < view[0] + view[2] and view[1] + 20 <= y < view[1] + view[3] - 20

    def pages_view(self):
        return D.find(self.app(), "the document's pages", role="filler", name="Document pages")

    def recorder_button(self, name):
        return next((b for b in D.find_all(self.app(), role="push button", name=name)
                     if D.showing(b)), None)

    def recorded_drawings(self):
        """The drawings kept with the note's voice comments: the JSON lists stored as media
        under the hash a comment names."""
        rows = self.query_store("SELECT notes FROM BookNote WHERE noteid = ?", (self.noteid,))
        blob = bytes(rows[0][0] or b"") if rows else b""
        if b"AudioNote" not in blob:
            return []
        found = []
        for md5, data in self.query_store(
                "SELECT md5, data FROM Media WHERE instr(data, CAST('startPoint' AS BLOB)) > 0"):
            if md5 and md5.encode() in blob:
                found.append(json.loads(bytes(data)))
        return found

    def step_12(self):
        self.back_to_library()
        self.open_in_new_notebook()
        # The note menu the excerpt opened: its note editor, and a voice comment from it.
        D.press(D.find(self.app(), "the note menu's 'Note' command", timeout=5,
                       role="push button", name="Note"))
        editor = D.find(self.app(), "the note editor", timeout=10, role="filler",
                        name="Note editor")
        time.sleep(0.8)
        self.add_audio_from_microphone(editor)
        D.find(self.app(), "the voice recorder", timeout=10, name="Voice recorder")
        move = D.wait_for("the recorder's move button", lambda: self.recorder_button(
            "Move the recorder to the board"), 10)
        D.press(move)
        moved_at = time.monotonic()
        # On the board the recorder records on, its second button pausing it.
        D.wait_for("the recorder on the board",
                   lambda: self.recorder_button("Pause recording"), 10)
        self.shot("11-recorder-on-board")
        # The editor is closed as any other time; the recording goes on without it.
        closers = self.shown_enabled(editor, "push button", "Close")
        if closers:
            D.press(closers[0])
        else:
            D.key("Escape")
        D.absent(self.app(), "the note editor closed", role="filler", name="Note editor")
        if not self.recorder_button("Pause recording"):
            raise D.StepFailed("closing the note editor ended the recording on the board")
        # The drawing goes on page 2, out of sight of the excerpt on page 1.
        D.key("Next")
        D.key("Next")
        D.wait_for("page 2 on screen", lambda: 2 in self.shown_page_numbers(), 10)
        time.sleep(1.0)
        (px, py, pw, ph), _ = self.page_frame(2)
        vx, vy, vw, vh = D.extents(self.pages_view())
        top, bottom = max(py, vy + 40), min(py + ph, vy + vh - 40)
        if bottom - top < 40:
            raise D.StepFailed(f"page 2 {(px, py, pw, ph)} is not in sight to draw on")
        y = (top + bottom) / 2
        self.ink_fraction = (y - py) / ph
        self.menu_item("Tools", "Pen")
        time.sleep(max(0.0, INK_AT - (time.monotonic() - moved_at)))
        drawn_at = time.monotonic() - moved_at
        D.drag(px + pw * 0.2, y, px + pw * 0.6, y, steps=20)
        time.sleep(1.5)
        # Tools ▸ Select puts the stroke on the page too.
        self.menu_item("Tools", "Select")
        time.sleep(2.0)
        self.shot("11-drawn-while-recording")
        recorded_for = time.monotonic() - moved_at
        D.press(self.recorder_button("Stop recording"))
        D.absent(self.app(), "the recorder put away by its stop button", name="Voice recorder",
                 timeout=10)
        drawings = D.wait_for("the drawing kept with the voice comment",
                              self.recorded_drawings, 15)
        actions = drawings[0]
        if len(actions) != 1:
            raise D.StepFailed(f"the voice comment keeps {len(actions)} strokes, one was drawn")
        stroke = actions[0]
        start, end = stroke.get("startPoint", {}), stroke.get("endPoint", {})
        if (str(stroke.get("bookmd5", ""))[:32] != self.bookmd5[:32]
                or stroke.get("pageNo") != 2):
            raise D.StepFailed(f"the kept stroke belongs to {stroke.get('bookmd5')!r} page "
                               f"{stroke.get('pageNo')}, not to page 2 of the document")
        point = start.get("touchPoint", {})
        if point.get("_jsonvalueType") != "CGPoint" or not point.get("x"):
            raise D.StepFailed(f"the kept stroke starts without its place: {point!r}")
        # Times in the recording: after the move, before the stop.
        t0, t1 = float(start.get("timestamp", -1)), float(end.get("timestamp", -1))
        if not (drawn_at - 0.5 <= t0 < t1 <= recorded_for + 3):
            raise D.StepFailed(f"the stroke runs {t0:.2f}–{t1:.2f} s into the recording: drawn "
                               f"{drawn_at:.1f} s after the move of a {recorded_for:.1f} s one")
        self.ink_time = t0

        # A new start: the excerpt on page 1 plays its comment, and the replay turns to page 2
        # as the stroke's time comes.
        self.quit_from_menu()
        self.restart_to_board()
        D.wait_for("the notebook's pane after the start",
                   lambda: D.find_all(self.app(), name="Mind map view"), 15)
        for _ in range(4):
            D.key("Prior")
        D.wait_for("page 1 on screen without the drawing's place",
                   lambda: 1 in self.shown_page_numbers()
                   and not self.point_shown(2, 0.4, self.ink_fraction), 10)
        time.sleep(1.0)
        self.shot("11-before-replay")
        self.tap_excerpt(self.body_box)
        played_at = time.monotonic()
        D.wait_for("the voice comment playing on the sound server", lambda: subprocess.run(
            ["pactl", "list", "short", "sink-inputs"], env=self.sound_environment(),
            capture_output=True, text=True, timeout=10).stdout.strip(), 10, 0.1)
        D.key("Escape")  # the note menu
        try:
            D.wait_for("the drawing's place on page 2 turned to by the replay",
                       lambda: self.point_shown(2, 0.4, self.ink_fraction),
                       self.ink_time + 10, 0.2)
        except D.StepFailed:
            self.shot("11-not-turned")
            raise
        turned = time.monotonic() - played_at
        self.shot("11-replay-turned")
        # The page turns as the stroke's time comes, not at once.
        if turned < min(self.ink_time, 5) - 1.5:
            raise D.StepFailed(f"the replay turned to the drawing {turned:.1f} s into the "
                               f"comment, the stroke was drawn at {self.ink_time:.1f} s")


if __name__ == "__main__":
    sys.exit(run(Media, STEPS))
