# SPDX-License-Identifier: AGPL-3.0-or-later
"""Sync through the window on a session bus without a secret service. Notebooks against the
sync server the tests use (PouchDB Server on loopback): the account set in Preferences and
applied at once, the password asked over the drawn window at the next start and kept for that
session only. The note service against the tests' fake service: its address and keys set in
Preferences and a sign-in from there. A notebook made on one device, drawn in a second device's
map. A journey (see journey.py), run by run-journey."""

import atexit
import base64
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, query_store, run  # noqa: E402
import sync_server  # noqa: E402


def untrusted_tls_server(folder):
    """A TLS listener on loopback whose certificate no authority signed (openssl makes it):
    a client that checks certificates refuses it in the handshake. Its port, or None without
    openssl."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                           "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1"], capture_output=True)
    if made.returncode != 0:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", 0))

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            try:
                with context.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(1024)  # the client refuses before it sends anything
            except (OSError, ssl.SSLError):
                pass

    threading.Thread(target=serve, daemon=True).start()
    atexit.register(listener.close)
    return listener.getsockname()[1]

D = None  # the desktop helpers, set by run()


def _field(value, key):
    """The first value under `key` anywhere in decoded JSON, or None."""
    if isinstance(value, dict):
        if key in value:
            return value[key]
        value = list(value.values())
    if isinstance(value, list):
        for item in value:
            found = _field(item, key)
            if found is not None:
                return found
    return None


def _description(acc):
    try:
        return acc.description
    except Exception:  # gone from the tree
        return None

STEPS = [
    (1, "settings", "the sync account set in Preferences ▸ Sync Server, the password kept for this session only"),
    (2, "password-at-start", "the next start draws its window and asks for the password over it; signing in syncs"),
    (3, "not-stored", "the password is in no file of the program's home"),
    (4, "note-service", "the note service's address and keys set in Preferences ▸ Evernote sync; "
                        "signing in there against the tests' fake service"),
    (5, "drive-certificate", "a document drive whose certificate no authority signed is refused, "
                             "and the user is told so with the server's name"),
    (6, "map-after-sync", "a notebook with notes made by a script on one device, whose library tile "
                          "counts them as they are made and whose map, first shown empty, shows "
                          "them, reaches a second device, whose "
                          "library counts its notes and whose mind map shows its title clear of the "
                          "nodes and the notes, opened again and after a restart; its document pane "
                          "says the document is not on this device and how to get it"),
    (7, "status-after-outage", "the cloud window tells the sync status while the server is away "
                               "(waiting, with why) and after it returns, when the edit made "
                               "meanwhile reaches it by itself"),
    (8, "notebook-cloud-panel", "Study ▸ Notebook Cloud Settings… opens the panel that tells the "
                                "notebook's status; keeping the notebook only here tells the server "
                                "it syncs nothing, keeping its notes there, and syncing it through "
                                "the cloud again tells it so"),
    (9, "two-devices", "edits on each device reach the other: notes made, retitled, given and "
                       "rid of a hashtag and deleted, a picture excerpt, the notebook renamed from "
                       "its tile; a note changed on both while one was away holds one of the two "
                       "on both, nothing doubled or lost"),
]

MAP_NOTEBOOK = "Synced Map"
MAP_TITLES = ["Arrived alpha", "Arrived beta", "Arrived gamma"]

ACCOUNT = "journey-reader"
PASSWORD = "Pw-of-the-journey-7d41"


class SyncJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.server = None

    def prepare(self):
        super().prepare()
        # A desktop without a keyring: the journey's own session bus has no secret service.
        why = sync_server.missing()
        if why:
            if os.environ.get("CI"):
                raise RuntimeError(why)
            self.server_missing = why
            return
        self.server_missing = None
        self.server = sync_server.SyncServer(os.path.join(self.out, "server"))
        self.server.start()
        atexit.register(self.server.stop)
        self.db = self.server.make_account(ACCOUNT, PASSWORD)
        # The second device reaches the server through a gate that can shut as a server going
        # away does, keeping what the server holds.
        self.gate = sync_server.Gate(self.server.port)
        self.gate.open()
        atexit.register(self.gate.close)

    def need_server(self):
        if self.server_missing:
            raise D.StepSkipped(self.server_missing)

    def press_named(self, root, role, name, timeout=10):
        D.press(D.find(root, f"the {role} '{name}'", timeout=timeout, role=role, name=name))

    def first_field(self, root, name):
        return D.find(root, f"the field '{name}'", role="password text" if name == "Password" else "text",
                      name=name)

    def step_1(self):
        self.need_server()
        self.start()
        self.wait_for_library(timeout=60)
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog", name="Preferences")
        self.press_named(prefs, "page tab", "Sync Server")
        pane = prefs  # the pane's controls sit beside its tab in the tree, not under it
        D.find(pane, "the Sync Server pane's address field", role="text", name="Server address")
        D.set_text(self.first_field(pane, "Server address"), self.server.url)
        D.set_text(self.first_field(pane, "Account"), ACCOUNT)
        D.set_text(self.first_field(pane, "Password"), PASSWORD)
        self.press_named(pane, "push button", "Save the sync server settings")
        said = D.wait_for("the status after saving",
                          lambda: next((D.name_of(n) for n in D.find_all(pane, role="label")
                                        if D.name_of(n).startswith("Saved")), None), 10)
        self.shot("01-saved")
        if "kept only until the program quits" not in said:
            raise D.StepFailed(f"saving without a keyring says {said!r}")
        # Applied at once: the program signs in and sets its database up, no restart asked.
        D.wait_for("the program's identity document in the account's database",
                   lambda: self.server.call("GET", f"{self.db}/_local/corvanelle-zone")[0] == 200 or None, 60)
        if any(D.name_of(a) for a in D.find_all(self.app(), role="alert")):
            raise D.StepFailed("saving asks for something: "
                               + ", ".join(D.name_of(a) for a in D.find_all(self.app(), role="alert")))
        self.press_named(prefs, "push button", "Close")
        self.quit_from_menu()

    def sign_ins(self):
        """The sign-ins the server has taken (its log's accepted session requests)."""
        with open(os.path.join(self.server.folder, "server.log"), errors="replace") as f:
            return sum(1 for line in f if "POST /_session 200" in line)

    def step_2(self):
        self.need_server()
        self.start()
        prompt = D.find(self.app(), "the sync password prompt", timeout=60, role="dialog",
                        name="Sync server password")
        window = self.main_window(timeout=30)
        time.sleep(1.0)  # the window's first frame
        shot = self.shot("02-password-over-window")
        # The window is drawn around the prompt: its menu bar and panes, not a black frame.
        x, y, w, h = D.extents(window)
        px, py, pw, ph = D.extents(prompt)
        strip = (max(x, 0), max(y, 0), max(w, 1), max(min(py - y, h) - 1, 1))
        drawn = D.pixels_differing(shot, strip, background="000000")  # the share not black
        if drawn < 0.5:
            raise D.StepFailed(f"the window around the prompt is black ({drawn:.2f} of it drawn)")
        if not D.find_all(self.app(), role="menu bar"):
            raise D.StepFailed("the window shows no menu bar")
        note = " | ".join(D.name_of(n) or D.text_of(n) for n in D.walk(prompt))
        if "kept only until the application quits" not in note:
            raise D.StepFailed(f"the prompt does not say the password is not stored: {note!r}")
        before = self.sign_ins()
        D.set_text(D.find(prompt, "the prompt's password field", role="password text", name="Password"),
                   PASSWORD)
        self.press_named(prompt, "push button", "Sign in")
        D.absent(self.app(), "the sync password prompt", timeout=10, role="dialog",
                 name="Sync server password")
        D.wait_for("a sign-in with the typed password", lambda: self.sign_ins() > before or None, 60)
        self.wait_for_library(timeout=10)
        self.shot("02-signed-in")
        if not self.running():
            raise D.StepFailed("the program ended")

    def step_3(self):
        self.need_server()
        self.kill()
        secret = PASSWORD.encode()
        for folder, _, files in os.walk(self.home):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if secret in f.read():
                            raise D.StepFailed(f"{os.path.relpath(path, self.home)} holds the password")
                except OSError:
                    continue


    # -- the note service ---------------------------------------------------------------------

    def environment(self):
        env = super().environment()
        # The "browser" that takes the sign-in page: it follows the service's redirect back to
        # the program's loopback callback, as a user who agrees does.
        env["BROWSER"] = self.browser_path()
        return env

    def browser_path(self):
        path = os.path.join(self.out, "browser")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n")
            os.chmod(path, 0o755)
        return path

    def start_fake_service(self):
        build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(self.args.app))))
        gen = os.path.join(build, "tests", "notesync", "fake_gen")
        script = os.path.join(sync_server.ROOT, "tests", "notesync", "fake", "fake_note_store.py")
        if not os.path.exists(os.path.join(gen, "edam", "ttypes.py")):
            if os.environ.get("CI"):
                raise D.StepFailed("the fake note service's protocol code is not built")
            raise D.StepSkipped("the fake note service's protocol code is not built")
        fake = subprocess.Popen(["/usr/bin/python3", script, "--gen-dir", gen], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        atexit.register(fake.kill)
        first = fake.stdout.readline().split()
        if len(first) != 2 or first[0] != "port":
            raise D.StepFailed(f"the fake note service did not start: {first}")
        return int(first[1])

    def step_4(self):
        port = self.start_fake_service()
        self.start()
        self.wait_for_library(timeout=60)
        if not self.server_missing:
            # The sync password is asked again at this start (no keyring): not now.
            prompt = D.find(self.app(), "the sync password prompt", timeout=30, role="dialog",
                            name="Sync server password")
            self.press_named(prompt, "push button", "Not now")
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog", name="Preferences")
        self.press_named(prefs, "page tab", "Evernote sync")
        sign_in = D.find(prefs, "the Sign In button", role="push button", name="Sign In")
        if sign_in.getState().contains(D.pyatspi.STATE_ENABLED):
            raise D.StepFailed("Sign In is enabled before the service is set")
        D.set_text(D.find(prefs, "the service address field", role="text", name="Note service address"),
                   f"http://127.0.0.1:{port}")
        D.set_text(D.find(prefs, "the consumer key field", role="text", name="Consumer key"),
                   "fake-consumer-1")
        D.set_text(D.find(prefs, "the consumer secret field", role="password text", name="Consumer secret"),
                   "0123456789abcdef")
        self.press_named(prefs, "push button", "Save the note service settings")
        D.wait_for("Sign In enabled", lambda: sign_in.getState().contains(D.pyatspi.STATE_ENABLED) or None, 10)
        self.shot("04-note-service-set")
        D.press(sign_in)
        D.find(prefs, "the Sign Out button after the sign-in", timeout=60, role="push button", name="Sign Out")
        self.shot("04-note-service-signed-in")
        self.kill()
        secret = b"0123456789abcdef"
        for folder, _, files in os.walk(os.path.join(self.home, "config")):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    if secret in f.read():
                        raise D.StepFailed(f"{name} holds the consumer secret")

    # -- the document drive ---------------------------------------------------------------------

    def answer_sync_prompt(self, timeout):
        """The sync password asked at a start without a keyring: not now."""
        if self.server_missing:
            return
        prompt = D.find(self.app(), "the sync password prompt", timeout=timeout, role="dialog",
                        name="Sync server password")
        self.press_named(prompt, "push button", "Not now")

    def step_5(self):
        folder = os.path.join(self.out, "tls")
        os.makedirs(folder, exist_ok=True)
        port = untrusted_tls_server(folder)
        if port is None:
            raise D.StepSkipped("openssl made no certificate")
        self.start()
        self.wait_for_library(timeout=60)
        self.answer_sync_prompt(30)
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog", name="Preferences")
        self.press_named(prefs, "page tab", "Sync Server")
        D.set_text(D.find(prefs, "the WebDAV address field", role="text", name="WebDAV address"),
                   f"https://127.0.0.1:{port}")
        # The Documents fields come after the Notebooks fields of the same names.
        accounts = D.find_all(prefs, role="text", name="Account")
        passwords = D.find_all(prefs, role="password text", name="Password")
        if len(accounts) < 2 or len(passwords) < 2:
            raise D.StepFailed("the Sync Server pane has no Documents account and password")
        D.set_text(accounts[1], "drive-reader")
        D.set_text(passwords[1], "Pw-of-the-drive-3c9e")
        self.press_named(prefs, "push button", "Save the sync server settings")
        # The settings apply at once: the engines start again, asking for the sync password.
        self.answer_sync_prompt(30)

        def refusal():
            for node in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog"):
                text = " | ".join(D.name_of(n) or D.text_of(n) for n in D.walk(node))
                if "certificate was refused" in text:
                    return node, text
            return None
        alert, text = D.wait_for("the notice of the refused certificate", refusal, 60)
        self.shot("05-drive-certificate-refused")
        if "document drive" not in text.lower() or "127.0.0.1" not in text:
            raise D.StepFailed(f"the notice does not name the document drive and its server: {text!r}")
        self.press_named(alert, "push button", "OK")
        D.absent(self.app(), "the notice", timeout=10, role="alert",
                 name="The document drive's certificate was refused")
        if not self.running():
            raise D.StepFailed("the program ended")
        self.kill()

    # -- a second device --------------------------------------------------------------------------

    def answer_prompts(self, password, seconds):
        """Answers what a start without a keyring asks for the given time: the sync password is
        typed (or declined without one), the drive's declined, notices closed."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            prompts = [d for d in D.find_all(self.app(), role="dialog")
                       if D.name_of(d) in ("Sync server password", "Document drive password")]
            for prompt in prompts:
                if D.name_of(prompt) == "Sync server password" and password:
                    D.set_text(D.find(prompt, "the prompt's password field", role="password text",
                                      name="Password"), password)
                    self.press_named(prompt, "push button", "Sign in")
                else:
                    self.press_named(prompt, "push button", "Not now")
                time.sleep(0.5)
            for alert in D.find_all(self.app(), role="alert"):
                oks = D.find_all(alert, role="push button", name="OK")
                if oks:
                    D.press(oks[0])
                    time.sleep(0.3)
            time.sleep(0.5)

    def server_ids(self):
        status, body = self.server.call("GET", f"{self.db}/_all_docs")
        return {row["id"] for row in body.get("rows", [])} if status == 200 else set()

    def step_6(self):
        self.need_server()
        pdf = os.path.join(self.corpus, "pdf", "ltnews20.pdf")
        # Device A: a notebook on a document, three notes made through the scripting interface.
        self.start()
        self.wait_for_library(timeout=60)
        self.answer_prompts(PASSWORD, 6)
        self.import_through_panel(pdf)
        # The imported document opens in the board; the library is under it until it fades.
        D.find(self.app(), "the study board with the imported document", timeout=30,
               role="filler", name="Study board")
        self.back_to_library()
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button", name="Notebooks"))
        time.sleep(0.8)
        D.press(D.find(self.app(), "the New Notebook button", role="push button", name="New Notebook"))
        dialog = D.find(self.app(), "the new-notebook prompt", role="dialog", name="New Notebook")
        D.set_text(D.find(dialog, "the title field", role="text"), MAP_NOTEBOOK)
        time.sleep(0.3)
        D.press(D.find(dialog, "the prompt's OK button", role="push button", name="OK"))
        title = D.find(self.app(), "the documents list of the new notebook", timeout=15,
                       role="label", name=f"Documents of {MAP_NOTEBOOK}")
        D.press(D.find(self.app(), "the list's + for ltnews20", role="push button",
                       name="Add ltnews20 to the notebook"))
        D.wait_for("the notebook on its document", lambda: self.query_store(
            "select topicid from Topic where title = ? and localbookmd5 is not null", (MAP_NOTEBOOK,)), 10)
        D.press(D.find(title.parent, "the list's Close button", role="push button", name="Close"))
        topicid = self.query_store("select topicid from Topic where title = ?", (MAP_NOTEBOOK,))[0][0]
        # The new notebook opens in the board, its map filled while it has no notes. A script
        # makes the first note while the map shows: the map shows it there.
        D.find(self.app(), "the study board with the new notebook", timeout=30,
               role="filler", name="Study board")
        script = D.Scripting()
        noteids = []

        def make_note(text):
            noteids.append(script.new_note(topicid, text))
        make_note(MAP_TITLES[0])
        self.check_arrived_map("06-device-a-map", every=False)
        # The rest with the library showing: the notebook's tile counts them with the first and
        # the document's own note. What it counts is what the second device must show.
        self.back_to_library()
        for text in MAP_TITLES[1:]:
            make_note(text)
        sent = len(self.query_store("select noteid from BookNote where topicid = ?", (topicid,)))
        self.check_tile_count(sent)
        # The map opened again shows its notes (its place was not the empty map's).
        self.open_arrived_map(panes=())
        self.check_arrived_map("06-device-a-reopened", every=False)
        self.back_to_library()
        D.wait_for("the notebook and its notes on the server",
                   lambda: all(any(i in doc for doc in self.server_ids()) for i in noteids + [topicid]) or None, 90)
        self.shot("06-device-a")
        self.kill()

        # Device B: a home of its own, the account set in Preferences; what arrives is drawn.
        self.home = os.path.join(self.out, "home-b")
        for folder in (self.home, os.path.join(self.home, "runtime")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.start()
        self.wait_for_library(timeout=60)
        # The library shows its notebooks while the sync brings them.
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button", name="Notebooks"))
        time.sleep(0.8)
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog", name="Preferences")
        self.press_named(prefs, "page tab", "Sync Server")
        D.set_text(self.first_field(prefs, "Server address"), self.gate.url)
        D.set_text(self.first_field(prefs, "Account"), ACCOUNT)
        D.set_text(self.first_field(prefs, "Password"), PASSWORD)
        self.press_named(prefs, "push button", "Save the sync server settings")
        time.sleep(1.0)
        self.press_named(prefs, "push button", "Close")
        D.wait_for("the notes in the second device's store", lambda: len(self.query_store(
            "select noteid from BookNote where topicid = ?", (topicid,))) >= len(noteids) or None, 90)
        self.answer_prompts(None, 2)
        # The arrived notebook listed where the user waits, no pane switched, with the count of
        # the notes sent as a screen reader reads its badge.
        self.check_tile_count(sent)
        # Its map with its root title and every note drawn, when first opened, opened again
        # from the library, and after a restart.
        self.open_arrived_map(panes=())
        self.check_arrived_map("06-device-b-map")
        self.check_missing_document()
        self.back_to_library()
        self.open_arrived_map()
        self.check_arrived_map("06-device-b-reopened")
        self.kill()
        self.start()
        self.wait_for_library(timeout=60)
        self.answer_prompts(PASSWORD, 4)
        self.open_arrived_map()
        self.check_arrived_map("06-device-b-restarted")
        self.kill()

    def open_arrived_map(self, panes=("Notebooks",)):
        """Opens the synced notebook from the library's Notebooks pane and shows its mind map."""
        for pane in panes:
            D.press(D.find(self.app(), f"the sidebar's {pane} button", role="push button", name=pane))
            time.sleep(0.8)
        entry = D.find(self.app(), f"'{MAP_NOTEBOOK}' in the library", timeout=20, role="filler",
                       name=MAP_NOTEBOOK, description="Notebook")
        D.click_centre(entry)
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        self.menu_item("View", "Mind Map")
        return D.find(self.app(), "the notebook pane's mind map", timeout=15, name="Mind map view")

    def check_arrived_map(self, what, every=True):
        """The map names its root space, the notebook's title, over the nodes and draws a node
        for every arrived note (its pixels not all the map's background); every=False: for one
        at least (a map that kept the place it was last shown at, near its first notes)."""
        board = D.find(self.app(), "the study board", role="filler", name="Study board")
        shares = {}
        covered = {}

        def drawn():
            views = [v for v in D.find_all(board, name="Mind map view") if D.showing(v)]
            titles = [b for b in D.find_all(board, role="push button", name="Idea box")
                      if D.showing(b) and _description(b) == MAP_NOTEBOOK]
            if not views or not titles:
                return None
            shot = self.shot(what)
            mx, my, mw, mh = D.extents(views[0])
            # The title stands clear of every node, the document's among them.
            tx, ty, tw, th = D.extents(titles[0])
            for node in D.find_all(views[0], role="list item"):
                x, y, w, h = D.extents(node)
                if not D.showing(node) or w <= 0 or h <= 0:
                    continue
                if x < tx + tw and tx < x + w and y < ty + th and ty < y + h:
                    covered[D.name_of(node)] = (tx, ty, tw, th)
                    return None
            covered.clear()
            # The label of where new excerpts go, while it is drawn over the map's bottom (it
            # fades out a while after the notebook opens), stands clear of every node too.
            for label in D.find_all(board, role="push button", name="Insert position"):
                lx, ly, lw, lh = D.extents(label)
                if not D.showing(label) or lw <= 0 or lh <= 0 or \
                        D.label_grey_share(shot, (lx, ly, lw, lh)) < 0.2:
                    continue
                for node in D.find_all(views[0], role="list item"):
                    x, y, w, h = D.extents(node)
                    if D.showing(node) and w > 0 and h > 0 and x < lx + lw and lx < x + w and \
                            y < ly + lh and ly < y + h:
                        covered[D.name_of(node)] = (lx, ly, lw, lh)
                        return None
            for node in D.find_all(views[0], role="list item"):
                title = next((t for t in MAP_TITLES if t in (D.name_of(node) or "")), None)
                if not title:
                    continue
                x, y, w, h = D.extents(node)
                left, top = max(x, mx), max(y, my)
                right, bottom = min(x + w, mx + mw), min(y + h, my + mh)
                if right - left >= 10 and bottom - top >= 10:
                    shares[title] = D.pixels_differing(shot, (left, top, right - left, bottom - top))
            drawn_titles = [t for t in MAP_TITLES if shares.get(t, 0) > 0.05]
            return (len(drawn_titles) == len(MAP_TITLES) if every else bool(drawn_titles)) or None
        try:
            D.wait_for(f"the arrived notes drawn in the map ({what})", drawn, 20, 1.0)
        except D.StepFailed:
            ideas = [_description(b) for b in D.find_all(board, role="push button", name="Idea box")
                     if D.showing(b)]
            if covered:
                raise D.StepFailed(f"{what}: the map's title button or the label of where new "
                                   f"excerpts go stands over {sorted(covered)} (at "
                                   f"{list(covered.values())[0]})") from None
            raise D.StepFailed(f"{what}: the map does not show its title and notes "
                               f"(drawn shares {shares}; its title {ideas})") from None

    def arrived_tile(self, title=MAP_NOTEBOOK):
        return D.find(self.app(), f"'{title}' in the library", timeout=20, role="filler",
                      name=title, description="Notebook")

    def check_tile_count(self, sent, title=MAP_NOTEBOOK):
        """The library's tile of the synced notebook reads this count of notes."""
        tile = self.arrived_tile(title)
        want = "1 note" if sent == 1 else f"{sent} notes"
        try:
            D.wait_for(f"the tile's count of {want}",
                       lambda: want in (_description(tile) or "").split(", ") or None, 20)
        except D.StepFailed:
            raise D.StepFailed(f"the notebook's tile reads {_description(tile)!r}, "
                               f"not {want}") from None

    def check_missing_document(self):
        """The document pane says that the notebook's document is not on this device, and how
        to get it; its drive button opens the Sync Server preferences."""
        notice = D.find(self.app(), "the notice of the missing document", timeout=10,
                        name="Document not on this computer")
        texts = " ".join(D.name_of(n) or D.text_of(n) or "" for n in D.walk(notice))
        for words in ("ltnews20", "not on this computer", "Preferences", "import"):
            if words.lower() not in texts.lower():
                raise D.StepFailed(f"the notice does not say {words!r}: {texts!r}")
        x, y, w, h = D.extents(notice)
        shot = self.shot("06-device-b-missing-document")
        if D.pixels_differing(shot, (x, y, w, h)) < 0.01:
            raise D.StepFailed("the notice is not drawn")
        self.press_named(notice, "push button", "Set Up the Document Drive…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog", name="Preferences")
        D.wait_for("the Sync Server page shown", lambda: any(
            D.showing(f) for f in D.find_all(prefs, role="text", name="WebDAV address")) or None, 10)
        self.shot("06-device-b-drive-settings")
        self.press_named(prefs, "push button", "Close")
        D.absent(self.app(), "the Preferences window", timeout=10, role="dialog", name="Preferences")

    # -- the server away and back -------------------------------------------------------------

    def sync_status(self, window):
        label = D.find(window, "the sync status", role="label", name="Sync status")
        return _description(label) or ""

    def step_7(self):
        self.need_server()
        # The second device again (its home is kept), signed in at its start.
        self.home = os.path.join(self.out, "home-b")
        self.start()
        self.wait_for_library(timeout=60)
        prompt = D.find(self.app(), "the sync password prompt", timeout=60, role="dialog",
                        name="Sync server password")
        D.set_text(D.find(prompt, "the prompt's password field", role="password text", name="Password"),
                   PASSWORD)
        self.press_named(prompt, "push button", "Sign in")
        D.absent(self.app(), "the sync password prompt", timeout=10, role="dialog",
                 name="Sync server password")
        more = [b for b in D.find_all(self.main_window(), role="push button", name="More") if D.showing(b)]
        if not more:
            raise D.StepFailed("the library shows no More button")
        D.press(more[0])
        row = D.wait_for("the More menu's Cloud Sync row",
                         lambda: next((n for n in D.find_all(self.app(), name="Cloud Sync")
                                       if D.showing(n) and D.role_name(n) != "dialog"), None), 10)
        try:
            D.press(row)
        except D.StepFailed:
            D.click_centre(row)
        window = D.find(self.app(), "the cloud window", timeout=15, name="Cloud management")
        # The notebooks' tab tells the database's status (the documents' tab the drive's).
        tabs = D.find(window, "the cloud window's tabs", role="page tab list", name="What the cloud holds")

        def notebooks_tab():
            # The documents' lines all begin "Doc"; a click the window was not ready for is
            # repeated (one more on the chosen tab changes nothing).
            status = self.sync_status(window)
            if status and not status.startswith("Doc"):
                return True
            x, y, w, h = D.extents(tabs)
            D.xdotool("mousemove", "--sync", str(x + w * 5 // 8), str(y + h // 2))  # the third of four
            D.xdotool("click", "1")
            return None
        D.wait_for("the cloud window's Notebooks tab", notebooks_tab, 15, 1.0)
        D.wait_for("the status synced", lambda: self.sync_status(window) == "Database synced" or None, 60)
        topicid = self.query_store("select topicid from Topic where title = ?", (MAP_NOTEBOOK,))[0][0]

        self.gate.close()
        script = D.Scripting()
        noteid = script.new_note(topicid, "Made while away")
        waiting = D.wait_for("the status waiting for the server, with why",
                             lambda: (lambda t: t if t.startswith("Waiting for the sync server (") else None)(
                                 self.sync_status(window)), 60)
        self.shot("07-server-away")
        if "trying again" not in waiting:
            raise D.StepFailed(f"the status does not say it tries again: {waiting!r}")

        self.gate.open()
        back = time.monotonic()
        D.wait_for("the edit made meanwhile on the server",
                   lambda: any(noteid in doc for doc in self.server_ids()) or None, 30)
        D.wait_for("the status synced again", lambda: self.sync_status(window) == "Database synced" or None,
                   max(1.0, 30 - (time.monotonic() - back)))
        self.shot("07-server-back")
        if not self.running():
            raise D.StepFailed("the program ended")
        self.kill()

    def step_8(self):
        self.need_server()
        self.home = os.path.join(self.out, "home-b")
        self.start()
        self.wait_for_library(timeout=60)
        self.answer_prompts(PASSWORD, 4)
        topicid = self.query_store("select topicid from Topic where title = ?", (MAP_NOTEBOOK,))[0][0]
        noteids = [r[0] for r in self.query_store("select noteid from BookNote where topicid = ?", (topicid,))]

        def on_server():
            ids = self.server_ids()
            return {n for n in noteids if any(n in doc for doc in ids)}
        D.wait_for("the notebook's notes on the server", lambda: len(on_server()) == len(noteids) or None, 30)
        # The panel belongs to an open notebook: with the library showing there is none.
        if self.menu_enabled("Study", "Notebook Cloud Settings…"):
            raise D.StepFailed("Notebook Cloud Settings… is offered with no notebook open")
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button", name="Notebooks"))
        entry = D.find(self.app(), f"'{MAP_NOTEBOOK}' in the library", timeout=20, role="filler",
                       name=MAP_NOTEBOOK, description="Notebook")
        D.click_centre(entry)
        D.find(self.app(), "the study board", timeout=15, role="filler", name="Study board")
        self.menu_item("Study", "Notebook Cloud Settings…")
        panel = D.wait_for("the notebook's cloud panel", lambda: next(
            (p for p in D.find_all(self.app(), name="Notebook cloud settings") if D.showing(p)), None), 15)
        status = D.find(panel, "the panel's status line", role="label", name="Notebook sync status")
        D.wait_for("the panel telling the database synced",
                   lambda: _description(status) == "Database synced" or None, 30)
        self.shot("08-cloud-panel")
        modes = D.find(panel, "the notebook's sync segment", name="How the notebook syncs")

        def choose(half, mode, what):
            def chosen():
                got = self.query_store("select ifnull(syncmode, 0) from Topic where topicid = ?", (topicid,))
                if got and got[0][0] == mode:
                    return True
                x, y, w, h = D.extents(modes)
                D.xdotool("mousemove", "--sync", str(x + w * half // 4), str(y + h // 2))
                D.xdotool("click", "1")
                return None
            D.wait_for(f"the notebook {what} in the store", chosen, 15, 1.0)

        # The notebook's record on the server says whether it syncs (its flags 0 when not); its
        # notes' cloud copies stay, so another device keeps them.
        def flags():
            status, body = self.server.call("GET", f"{self.db}/_all_docs?include_docs=true")
            for row in body.get("rows", []) if status == 200 else []:
                if topicid in row["id"] and '"Topic"' in json.dumps(row.get("doc")):
                    return _field(row.get("doc"), "flags")
            return None
        choose(1, 1, "kept only here")
        D.wait_for("the notebook's record saying it syncs nothing", lambda: flags() == 0 or None, 60)
        self.shot("08-only-here")
        if len(on_server()) != len(noteids):
            raise D.StepFailed("keeping the notebook here took its notes off the server")
        choose(3, 0, "synced through the cloud")
        D.wait_for("the notebook's record saying it syncs again", lambda: (flags() or 0) > 0 or None, 60)
        if len(self.query_store("select noteid from BookNote where topicid = ?", (topicid,))) != len(noteids):
            raise D.StepFailed("the notebook lost notes on this device")
        if not self.running():
            raise D.StepFailed("the program ended")
        self.kill()

    # -- both devices, one after the other ------------------------------------------------------

    def device(self, home, password=PASSWORD):
        """Starts the program in the device's home, signed in to the sync server."""
        self.home = os.path.join(self.out, home)
        self.start()
        self.wait_for_library(timeout=60)
        self.answer_prompts(password, 4)

    def notebook_notes(self, topicid):
        """The notebook's notes in this device's store, {noteid: (title, comment text, has picture)}."""
        return {r[0]: (r[1] or "", r[2] or "", bool(r[3])) for r in self.query_store(
            "select noteid, notetitle, notes_text, length(highlight_pic) from BookNote "
            "where topicid = ?", (topicid,))}

    def rename_from_tile(self, old, new):
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button", name="Notebooks"))
        time.sleep(0.8)
        tile = D.find(self.app(), f"'{old}' in the library", timeout=20, role="filler", name=old,
                      description="Notebook")
        x, y, w, h = D.extents(tile)
        D.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 3))
        D.xdotool("click", "3")
        item = D.wait_for("the tile menu's Rename", lambda: next(
            (n for n in D.find_all(self.app(), name="Rename") if D.showing(n)), None), 10)
        D.click_centre(item)
        # The title becomes a field in place, its words chosen: typed over and Return.
        def inside(f):
            fx, fy, fw, fh = D.extents(f)
            return D.showing(f) and x <= fx and fx + fw <= x + w and y <= fy and fy + fh <= y + h
        field = D.wait_for("the tile's title field", lambda: next(
            (f for f in D.find_all(self.app(), role="text") if inside(f)), None), 10)
        D.wait_for("the title field taking the keys",
                   lambda: field.getState().contains(D.pyatspi.STATE_FOCUSED) or None, 10)
        D.key("ctrl+a")
        D.type_text(new)
        D.key("Return")
        D.wait_for("the notebook renamed in the store", lambda: self.query_store(
            "select topicid from Topic where title = ?", (new,)) or None, 10)

    def step_9(self):
        self.need_server()
        topicid = self.query_store("select topicid from Topic where title = ?", (MAP_NOTEBOOK,))[0][0]
        renamed = MAP_NOTEBOOK + " renamed"

        def by_title(notes, title):
            return next((k for k, v in notes.items() if v[0] == title), None)

        # Device A: a note retitled, one given a hashtag, one deleted, one made; the notebook
        # renamed from its tile.
        self.device("home")
        script = D.Scripting()
        notes = self.notebook_notes(topicid)
        alpha, beta, gamma = (by_title(notes, t) for t in MAP_TITLES)
        if not all((alpha, beta, gamma)):
            raise D.StepFailed(f"device A does not hold the synced notes: {notes}")
        script.call("SetNoteProperty", D.GLib.Variant("s", alpha), "notetitle_as",
                    D.GLib.Variant("s", "Alpha from A"), signature="(vsv)")
        script.call("AppendCommentToNote", D.GLib.Variant("s", "words #fromA"),
                    {"TargetNote": D.GLib.Variant("s", beta)}, signature="(va{sv})")
        script.call("DeleteNotes", D.GLib.Variant("as", [gamma]), signature="(v)")
        delta = script.new_note(topicid, "Made on A")
        # A picture excerpt: the notebook opened on its document, a rectangle dragged.
        media_before = {r[0] for r in self.query_store("select md5 from Media")}
        self.back_to_library()
        self.open_arrived_map()
        self.menu_item("Tools", "Rectangle Excerpt")
        time.sleep(0.5)
        page = D.find(self.app(), "page 1", timeout=20, role="image", name="Page 1")
        px, py, pw, ph = D.extents(D.wait_for("the drawn area of page 1",
                                              lambda: page.childCount and page.getChildAtIndex(0)))
        D.drag(px + pw * 0.15, py + ph * 0.2, px + pw * 0.6, py + ph * 0.35)
        pictured = D.wait_for("the picture excerpt in the store", lambda: [
            k for k, v in self.notebook_notes(topicid).items() if v[2] and k not in notes], 15)[0]
        D.key("Escape")
        time.sleep(0.5)
        picture_media = {r[0] for r in self.query_store("select md5 from Media")} - media_before
        if not picture_media:
            raise D.StepFailed("the picture excerpt stored no picture")
        self.shot("09-device-a-picture")
        self.back_to_library()
        self.rename_from_tile(MAP_NOTEBOOK, renamed)
        self.shot("09-device-a-edited")

        def server_has(what, test):
            """Waits until test(docs) holds, each server document as its text, a note's comments
            (which travel encoded) decoded into it, by id."""
            def texts():
                out = {}
                for k, d in self.server.documents(self.db).items():
                    text = json.dumps(d)
                    notes = (d.get("fields") or {}).get("notes")
                    if isinstance(notes, dict) and "base64" in notes:
                        text += base64.b64decode(notes["base64"]).decode("utf-8", "replace")
                    out[k] = text
                return out
            D.wait_for(what, lambda: test(texts()) or None, 90)
        server_has("device A's edits on the server", lambda docs: all(
            any(needle in d for d in docs.values())
            for needle in ("Alpha from A", "#fromA", "Made on A", renamed)))
        self.kill()

        # Device B: all of it arrives, the picture with its excerpt; B takes the hashtag off
        # again, retitles the note A made and gives it a hashtag, and deletes the picture excerpt.
        self.device("home-b")
        def arrived():
            n = self.notebook_notes(topicid)
            t = self.query_store("select title from Topic where topicid = ?", (topicid,))
            pictures = self.query_store("select md5 from Media where md5 in (%s)" % ",".join(
                "?" * len(picture_media)), tuple(picture_media))
            return (n if t and t[0][0] == renamed and gamma not in n and delta in n
                    and n.get(pictured, ("", "", False))[2] and len(pictures) == len(picture_media)
                    and n.get(alpha, ("",))[0] == "Alpha from A" and "#fromA" in n.get(beta, ("", ""))[1]
                    else None)
        try:
            notes_b = D.wait_for("device A's edits in device B's store", arrived, 90)
        except D.StepFailed:
            raise D.StepFailed(f"device B holds {self.notebook_notes(topicid)}, titled "
                               f"{self.query_store('select title from Topic where topicid = ?', (topicid,))}") from None
        self.check_tile_count(len(notes_b), renamed)
        self.shot("09-device-b-arrived")
        script = D.Scripting()
        comments = script.call("NoteComments", D.GLib.Variant("s", beta), signature="(v)")
        index = next(i for i, c in enumerate(comments) if "#fromA" in str(c.get("text", "")))
        script.call("SetCommentText", D.GLib.Variant("s", beta), D.GLib.Variant("i", index),
                    D.GLib.Variant("s", "words"), signature="(vvv)")
        script.call("SetNoteProperty", D.GLib.Variant("s", delta), "notetitle_as",
                    D.GLib.Variant("s", "Made on A, edited on B"), signature="(vsv)")
        script.call("AppendCommentToNote", D.GLib.Variant("s", "#fromB"),
                    {"TargetNote": D.GLib.Variant("s", delta)}, signature="(va{sv})")
        script.call("DeleteNotes", D.GLib.Variant("as", [pictured]), signature="(v)")
        server_has("device B's edits on the server", lambda docs: any(
            "Made on A, edited on B" in d and "#fromB" in d for k, d in docs.items() if delta in k)
            and not any("#fromA" in d for k, d in docs.items() if beta in k))
        self.kill()

        # The same note changed on both: B away (its gate shut), then A; B comes back.
        self.gate.close()
        self.device("home-b")
        script = D.Scripting()
        script.call("SetNoteProperty", D.GLib.Variant("s", alpha), "notetitle_as",
                    D.GLib.Variant("s", "Alpha from B away"), signature="(vsv)")
        D.wait_for("the title kept in device B's store", lambda: self.notebook_notes(topicid)[alpha][0]
                   == "Alpha from B away" or None, 10)
        self.kill()
        self.device("home")
        D.wait_for("device B's edits on device A", lambda: (lambda n: n if n.get(delta, ("",))[0] ==
                   "Made on A, edited on B" and "#fromB" in n[delta][1] and pictured not in n
                   and "#fromA" not in n.get(beta, ("", ""))[1] else None)(self.notebook_notes(topicid)), 90)
        script = D.Scripting()
        script.call("SetNoteProperty", D.GLib.Variant("s", alpha), "notetitle_as",
                    D.GLib.Variant("s", "Alpha from A again"), signature="(vsv)")
        server_has("device A's second title on the server", lambda docs: any(
            "Alpha from A again" in d for d in docs.values()))
        self.kill()
        self.gate.open()
        # B back: told which note both changed, it keeps its own until the user settles the
        # notebook; opening the notebook offers that, and Upload to Cloud sends B's.
        self.home = os.path.join(self.out, "home-b")
        self.start()
        self.wait_for_library(timeout=60)

        def conflict_notice():
            for prompt in [d for d in D.find_all(self.app(), role="dialog")
                           if D.name_of(d) == "Sync server password"]:
                D.set_text(D.find(prompt, "the prompt's password field", role="password text",
                                  name="Password"), PASSWORD)
                self.press_named(prompt, "push button", "Sign in")
            for alert in D.find_all(self.app(), role="alert"):
                text = " | ".join(D.name_of(n) or D.text_of(n) or "" for n in D.walk(alert))
                if "changed on two devices" in text:
                    return alert, text
            return None
        alert, text = D.wait_for("the notice of the note changed on both devices", conflict_notice, 90)
        self.shot("09-device-b-conflict-notice")
        if "Alpha from B away" not in text:
            raise D.StepFailed(f"the notice does not name the note changed on both: {text!r}")
        self.press_named(alert, "push button", "OK")
        if self.notebook_notes(topicid)[alpha][0] != "Alpha from B away":
            raise D.StepFailed("device B lost its own title of the note changed on both")
        D.press(D.find(self.app(), "the sidebar's Notebooks button", role="push button", name="Notebooks"))
        time.sleep(0.8)
        D.click_centre(self.arrived_tile(renamed))
        pressed, _ = self.answer_alerts_named(("Upload to Cloud", "OK"), "the notebook settled",
                                              lambda: any("Alpha from B away" in json.dumps(d) for k, d in
                                                          self.server.documents(self.db).items() if alpha in k))
        if pressed[:2] != ["Upload to Cloud", "OK"]:
            raise D.StepFailed(f"opening the conflicted notebook asked {pressed}, not which version to keep")
        self.shot("09-device-b-settled")
        self.kill()

        # A takes B's title; both stores hold the same notes, none twice.
        self.device("home")
        notes_a = D.wait_for("B's title of the note on device A", lambda: (lambda n: n if n.get(
            alpha, ("",))[0] == "Alpha from B away" else None)(self.notebook_notes(topicid)), 90)
        self.check_tile_count(len(notes_a), renamed)
        self.shot("09-device-a-settled")
        self.kill()
        notes_b = query_store(os.path.join(self.out, "home-b"),
                              "select noteid, notetitle, notes_text from BookNote where topicid = ?", (topicid,))
        got_a = sorted((k, v[0], v[1]) for k, v in notes_a.items())
        if got_a != sorted((r[0], r[1] or "", r[2] or "") for r in notes_b):
            raise D.StepFailed(f"the devices hold different notes: A {got_a}, B {sorted(notes_b)}")
        for home in ("home", "home-b"):
            media = query_store(os.path.join(self.out, home), "select md5, count(*) from Media group by md5 "
                                "having count(*) > 1")
            if media:
                raise D.StepFailed(f"{home} holds pictures twice: {media}")

    def answer_alerts_named(self, answers, what, done, timeout=60):
        """Presses, in each dialog or alert that shows, the first of `answers` it holds, until
        `done()` answers something; the names pressed, in order, and that answer."""
        end = time.monotonic() + timeout * D.TIME_SCALE
        pressed = []
        while True:
            result = done()
            if result:
                return pressed, result
            if time.monotonic() > end:
                raise D.StepFailed(f"{what} not seen within {timeout} s (pressed {pressed})")
            for box in D.find_all(self.app(), role="alert") + D.find_all(self.app(), role="dialog"):
                for name in answers:
                    button = [b for b in D.find_all(box, role="push button", name=name) if D.showing(b)]
                    if button:
                        D.press(button[0])
                        pressed.append(name)
                        time.sleep(0.5)
                        break
            time.sleep(0.3)


if __name__ == "__main__":
    sys.exit(run(SyncJourney, STEPS))
