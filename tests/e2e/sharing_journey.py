# SPDX-License-Identifier: AGPL-3.0-or-later
"""Two copies of the program on this computer, each with its own data folders, runtime folder
and session bus, share a notebook over loopback as two people beside each other would: both
open Study ▸ Send to Another Device… and turn sharing on; the sender's server refuses whoever
lacks its pairing code (a request without it or with another, a TLS peer without a certificate
paired with it, the receiver typing a wrong code); the receiver types the sender's pairing
address and the two show each other's certificate; the sender offers its notebook, the receiver
accepts it and files it with its document; the receiver's Browse shows the sender's library,
served by the sender; turning sharing off voids the code. A browser's upload to the sender is
refused without the code or from another site, and with it lands in the documents folder.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey. The second copy gets a session bus of its own (one program
runs per session bus), on which this script, started again with --lend-accessibility-bus, tells
it the address of the journey's accessibility bus, so that both copies are seen there."""

import atexit
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "start", "two copies start, each with a document and a notebook of its own"),
    (2, "sharing-on", "both turn sharing on from Study ▸ Send to Another Device… on this "
                      "computer's loopback address; each shows its pairing code and address"),
    (3, "discover", "with an Avahi daemon on a system bus of the journey's own, each copy lists "
                     "the other among the devices found, not itself, and choosing it fills in "
                     "the other's pairing address without its code (skipped where the daemon "
                     "cannot run)"),
    (4, "refused", "the sender refuses a request without its pairing code or with another, "
                   "a TLS peer that was never paired, and the receiver typing a wrong code"),
    (5, "pair", "the receiver types the sender's pairing address; both show the connection "
                "and the other's certificate as that one shows its own"),
    (6, "send", "the sender offers its notebook; the receiver is asked, receives it and files "
                "the notebook with its document"),
    (7, "browse", "the receiver's Browse shows the sender's library in its window"),
    (8, "off", "sharing turned off on the sender ends the connection and voids its code"),
    (9, "upload", "a browser uploads a PDF through File ▸ Access Files from a Browser…'s address: "
                  "without the code or from another site it is refused; with it the file lands "
                  "in the documents folder under its own name only and joins the library"),
    (10, "browser-only", "sharing turned on from the upload page's own switch listens only on "
                         "the two ports the page shows, on the address it shows; the send "
                         "dialog opened then adds the listeners a nearby device pairs through, "
                         "and off closes them all"),
]

SENDER_DOCUMENT = ("pdf", "ltnews20.pdf")
RECEIVER_DOCUMENT = ("pdf", "gnuplot.pdf")
NOTEBOOK = "Shared across the desk"
DIALOG = "Send notebooks to a nearby device"


class Peer:
    """The second copy: its home, its own session bus and its process."""

    def __init__(self, out):
        self.home = os.path.join(out, "peer-home")
        self.out = out
        self.bus_pid = None
        self.bus_address = None
        self.lender = None
        self.process = None

    def prepare(self):
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(os.path.join(self.home, "runtime"))
        os.chmod(os.path.join(self.home, "runtime"), 0o700)

    def start_bus(self):
        started = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                                  "--print-pid=1"], capture_output=True, text=True, timeout=20,
                                 check=True).stdout.split()
        self.bus_address, self.bus_pid = started[0], int(started[1])
        self.lender = subprocess.Popen([sys.executable, os.path.abspath(__file__),
                                        "--lend-accessibility-bus", self.bus_address,
                                        accessibility_bus()], stdout=subprocess.PIPE, text=True)
        if self.lender.stdout.readline().strip() != "ready":
            raise D.StepFailed("the second copy's session bus did not take the accessibility "
                               "bus's address")

    def stop(self):
        for process in (self.process, self.lender):
            if process and process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait(10)
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus_pid = None


class Discovery:
    """A system bus of the journey's own with an Avahi daemon on it, through which the two
    copies find each other. It answers on loopback only, so nothing is published to the
    network; where the daemon cannot run (not installed, not root, another one holding its
    place) `why` says so and the copies run without it."""

    BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""
    DAEMON = """[server]
host-name=corvanelle-journey
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[rlimits]
"""

    def __init__(self, out):
        self.folder = os.path.join(out, "discovery")
        self.bus_pid = None
        self.daemon = None
        self.address = None
        self.why = "not started"

    def start(self):
        daemon = shutil.which("avahi-daemon") or next(
            (p for p in ("/usr/sbin/avahi-daemon", "/sbin/avahi-daemon") if os.access(p, os.X_OK)),
            None)
        if not daemon:
            self.why = "avahi-daemon is not installed"
            return
        if os.geteuid() != 0:
            self.why = "not root: avahi-daemon needs its runtime folder and the mDNS port"
            return
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        socket_path = os.path.join(self.folder, "system_bus_socket")
        with open(os.path.join(self.folder, "bus.conf"), "w") as f:
            f.write(self.BUS.format(socket=socket_path))
        with open(os.path.join(self.folder, "avahi-daemon.conf"), "w") as f:
            f.write(self.DAEMON)
        try:
            started = subprocess.run(["dbus-daemon", "--config-file",
                                      os.path.join(self.folder, "bus.conf"), "--fork",
                                      "--print-address=1", "--print-pid=1"],
                                     capture_output=True, text=True, timeout=20,
                                     check=True).stdout.split()
        except (OSError, subprocess.SubprocessError) as e:
            self.why = f"no system bus of its own: {e}"
            return
        address, self.bus_pid = started[0], int(started[1])
        log_path = os.path.join(self.folder, "avahi-daemon.log")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        self.daemon = subprocess.Popen([daemon, "--no-drop-root", "--no-chroot", "--no-rlimits",
                                        "--no-proc-title", "-f",
                                        os.path.join(self.folder, "avahi-daemon.conf")],
                                       env=env, stdout=open(log_path, "w"),
                                       stderr=subprocess.STDOUT)
        end = time.monotonic() + 15
        while time.monotonic() < end:
            text = open(log_path, errors="replace").read()
            if self.daemon.poll() is not None:
                lines = [line for line in text.splitlines() if line.strip()]
                self.why = f"avahi-daemon stopped: {lines[-1] if lines else 'no word'}"
                return self.stop()
            if "Server startup complete" in text:
                if "relevant interface lo" not in text:
                    self.why = "avahi-daemon takes no loopback interface here"
                    return self.stop()
                self.address = address
                self.why = ""
                return
            time.sleep(0.2)
        self.why = "avahi-daemon did not finish starting in 15 s"
        self.stop()

    def stop(self):
        self.address = None
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait(10)
        self.daemon = None
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus_pid = None


def accessibility_bus():
    """The address of the journey's accessibility bus, which the second copy joins."""
    bus = D.Gio.bus_get_sync(D.Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          None, D.Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def lend_accessibility_bus(session, address):
    """Answers, on the session bus `session`, where the accessibility bus is (as the desktop's
    own bus launcher would) until that bus goes away."""
    from gi.repository import Gio, GLib
    bus = Gio.DBusConnection.new_for_address_sync(
        session, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(
        "<node><interface name='org.a11y.Bus'><method name='GetAddress'>"
        "<arg type='s' direction='out'/></method></interface>"
        "<interface name='org.a11y.Status'><property name='IsEnabled' type='b' access='read'/>"
        "<property name='ScreenReaderEnabled' type='b' access='read'/></interface></node>")
    bus.register_object("/org/a11y/bus", node.interfaces[0],
                        lambda *a: a[-1].return_value(GLib.Variant("(s)", (address,))), None, None)
    bus.register_object("/org/a11y/bus", node.interfaces[1], None,
                        lambda *a: GLib.Variant("b", True), None)
    loop = GLib.MainLoop()
    bus.connect("closed", lambda *a: loop.quit())
    Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: print("ready", flush=True), lambda *a: loop.quit())
    loop.run()


def said(label):
    """What a label shows, as a screen reader hears it beside the label's name."""
    return D._safe(lambda: label.description, "") or ""


def post_file(url, name, data, origin=None):
    """Posts one file as a browser's upload form does: (status, body)."""
    boundary = "----journey-upload-boundary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
            f"filename=\"{name}\"\r\nContent-Type: application/pdf\r\n\r\n").encode()
    body += data + f"\r\n--{boundary}--\r\n".encode()
    request = urllib.request.Request(url, data=body, method="POST")
    request.add_header("Content-Type", f"multipart/form-data; boundary={boundary}")
    if origin:
        request.add_header("Origin", origin)
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def http_status(url, token=None):
    request = urllib.request.Request(url)
    if token is not None:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


class SharingJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.peer = Peer(self.out)
        self.discovery = Discovery(self.out)
        self.side = "sender"
        self.addresses = {}

    # -- two programs on one accessibility bus ---------------------------------------------

    def prepare(self):
        super().prepare()
        self.peer.prepare()
        self.discovery.start()
        atexit.register(self.discovery.stop)

    def environment(self):
        env = Journey.environment(self)
        if self.discovery.address:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.discovery.address
        return env

    def peer_environment(self):
        env = self.environment()
        env.update({
            "HOME": self.peer.home,
            "XDG_CONFIG_HOME": os.path.join(self.peer.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.peer.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.peer.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.peer.home, "runtime"),
            "DBUS_SESSION_BUS_ADDRESS": self.peer.bus_address,
        })
        return env

    def start_peer(self, *arguments):
        self.peer.start_bus()
        atexit.register(self.peer.stop)
        log = open(os.path.join(self.out, "peer.log"), "w")
        self.peer.process = subprocess.Popen([self.args.app, *arguments],
                                             env=self.peer_environment(), stdout=log,
                                             stderr=subprocess.STDOUT, cwd=self.peer.home)

    def kill(self):
        super().kill()
        self.peer.stop()
        self.discovery.stop()

    def pid(self):
        return (self.process if self.side == "sender" else self.peer.process).pid

    def app(self):
        """The copy the journey is driving now, told apart from the other by its process."""
        def probe():
            desktop = D.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == D.APP_NAME and a.get_process_id() == self.pid():
                    return a
            return None
        try:
            return D.wait_for(f"the {self.side}'s program on the accessibility bus", probe, 30)
        except D.StepFailed as e:
            desktop = D.pyatspi.Registry.getDesktop(0)
            seen = [(desktop.getChildAtIndex(i).name, desktop.getChildAtIndex(i).get_process_id())
                    for i in range(desktop.childCount)]
            raise D.StepFailed(f"{e}; on the bus: {seen}, looked for {self.pid()}") from None

    def on(self, side):
        """Drives `side` from now on; its window comes to the front for the keys."""
        self.side = side
        window = self.main_window()
        # No window manager runs on the virtual display: raised and given the keys directly.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid()),
                                "--name", "Corvanelle"], capture_output=True, text=True,
                               timeout=20).stdout.split()
        for xid in found[:1]:
            D.xdotool("windowraise", xid)
            D.xdotool("windowfocus", "--sync", xid)
        return window

    def store_of(self, side, sql, args=()):
        home = self.home if side == "sender" else self.peer.home
        try:
            return journey.query_store(home, sql, args)
        except Exception:
            return []

    # -- the send dialog ----------------------------------------------------------------------

    def dialog(self):
        return D.find(self.app(), "the send dialog", 10, name=DIALOG)

    def status(self):
        return said(D.find(self.dialog(), "the sharing status", name="Sharing status"))

    def pairing_address(self):
        def probe():
            for n in D.find_all(self.dialog(), role="label"):
                m = re.fullmatch(r"Pairing address (http://\S+)", D.name_of(n))
                if m:
                    return m.group(1)
            return None
        return D.wait_for(f"the {self.side}'s pairing address", probe, 10)

    def own_certificate(self):
        label = D.find(self.dialog(), "this computer's certificate",
                       name="This computer's certificate")
        return said(label).replace("Certificate ", "").rstrip("…")

    def connected_text(self):
        shown = [n for n in D.find_all(self.dialog(), name="Connected device") if D.showing(n)]
        return said(shown[0]) if shown else None

    def type_pairing(self, address):
        field = D.find(self.dialog(), "the field for the other device's pairing address",
                       name="Pairing address of the other device")
        D.set_text(field, address)
        time.sleep(0.3)
        D.press(D.find(self.dialog(), "the Connect button", role="push button", name="Connect"))

    def turn_sharing_on(self):
        self.menu_item("Study", "Send to Another Device…")
        dialog = self.dialog()
        combo = D.find(dialog, "the sharing address", role="combo box",
                       description="The network connection sharing uses")
        # This computer only: the loopback entry of the address list.
        if "127.0.0.1" not in D.name_of(combo):
            D.click_centre(combo)
            entry = D.wait_for("the loopback address in the address list",
                               lambda: next((n for n in D.find_all(self.app(), contains="127.0.0.1")
                                             if D.showing(n) and D.role_name(n) != "combo box"),
                                            None), 10)
            D.click_centre(entry)
        D.wait_for("the loopback address chosen",
                   lambda: "127.0.0.1" in D.name_of(combo) or None, 5)
        switch = D.find(dialog, "the sharing switch", role="check box", name="Sharing")
        D.press(switch)
        D.wait_for(f"sharing on at the {self.side}",
                   lambda: switch.getState().contains(D.pyatspi.STATE_CHECKED) or None, 10)
        address = self.pairing_address()
        if not address.startswith("http://127.0.0.1:"):
            raise D.StepFailed(f"the {self.side} shares on {address}, not on loopback")
        self.addresses[self.side] = address
        self.shot(f"02-{self.side}-sharing-on")

    # -- the steps ------------------------------------------------------------------------------

    def open_document(self, folder, name, title):
        self.import_through_panel(os.path.join(self.corpus, folder, name))
        D.find(self.main_window(), f"the {self.side}'s document in the board", 30,
               role="label", name=os.path.splitext(name)[0])

    def step_1(self):
        self.start()
        self.on("sender")
        self.wait_for_library(30)
        self.open_document(*SENDER_DOCUMENT, "sender")
        self.take_notes_in_new_notebook(NOTEBOOK)
        D.wait_for("the sender's notebook in its store",
                   lambda: self.store_of("sender", "SELECT topicid FROM Topic WHERE title = ?",
                                         (NOTEBOOK,)), 15)
        self.start_peer()
        self.on("receiver")
        self.wait_for_library(60)
        self.open_document(*RECEIVER_DOCUMENT, "receiver")
        self.shot("01-receiver")
        if self.store_of("receiver", "SELECT topicid FROM Topic WHERE title = ?", (NOTEBOOK,)):
            raise D.StepFailed("the receiver holds the sender's notebook before anything was sent")

    def step_2(self):
        self.on("sender")
        self.turn_sharing_on()
        self.on("receiver")
        self.turn_sharing_on()
        if self.addresses["sender"] == self.addresses["receiver"]:
            raise D.StepFailed("both copies show the same pairing address")

    def found_devices(self):
        return [n for n in D.find_all(self.dialog(), role="list item")
                if (D.name_of(n) or "").startswith("Connect to ")]

    def step_3(self):
        if not self.discovery.address:
            raise D.StepSkipped(f"no peer discovery on this machine: {self.discovery.why}")
        listed = {}
        for side, other in (("receiver", "sender"), ("sender", "receiver")):
            self.on(side)
            rows = D.wait_for(f"the {other} in the {side}'s list of devices",
                              lambda: self.found_devices() or None, 30)
            time.sleep(1.0)  # a burst of changes gives one update: the list is read once it stays
            rows = self.found_devices()
            if len(rows) != 1:
                raise D.StepFailed(f"the {side} lists {[D.name_of(r) for r in rows]}, not the "
                                   f"{other} alone")
            listed[side] = D.name_of(rows[0])
        if listed["sender"] == listed["receiver"]:
            raise D.StepFailed(f"both copies list {listed['sender']!r}: one lists itself")
        self.shot("03-sender-finds-receiver")
        self.on("receiver")
        # The device list takes a pointer's click: the receiver's dialog comes to the front of
        # the other copy's windows first (no window manager stacks them here).
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid()),
                                "--name", "Send to a nearby device"], capture_output=True,
                               text=True, timeout=20).stdout.split()
        for xid in found[:1]:
            D.xdotool("windowraise", xid)
            D.xdotool("windowfocus", "--sync", xid)
        D.click_centre(self.found_devices()[0])
        field = D.find(self.dialog(), "the field for the other device's pairing address",
                       name="Pairing address of the other device")
        sender = self.addresses["sender"]
        filled = D.wait_for("the sender's address filled in", lambda: (
            (t := D.text_of(field)) and t.endswith("?t=") and t or None), 10)
        if not sender.startswith(filled) or len(filled) >= len(sender):
            raise D.StepFailed(f"choosing the sender filled in {filled!r}; it shares on {sender}")
        self.shot("03-receiver-chose-sender")
        D.set_text(field, "")

    def step_4(self):
        address = urllib.parse.urlsplit(self.addresses["sender"])
        token = urllib.parse.parse_qs(address.query)["t"][0]
        base = f"http://{address.netloc}"
        topicid = self.store_of("sender", "SELECT topicid FROM Topic WHERE title = ?",
                                (NOTEBOOK,))[0][0]
        # Whoever lacks the code reaches nothing: not the peer's details, not a notebook.
        other = token[::-1] if token[::-1] != token else token[1:] + token[0]
        for path in ("/peer", f"/notebooks/{topicid}", "/"):
            for given, label in ((None, "no pairing code"), (other, "another pairing code")):
                status, _ = http_status(base + path, given)
                if status != 403:
                    raise D.StepFailed(f"the sender answered {path} with {label} by {status}")
        status, body = http_status(base + "/peer", token)
        if status != 200:
            raise D.StepFailed(f"the sender refused its own pairing code ({status})")
        port = int(re.search(rb'"peerPort"\s*:\s*(\d+)', body).group(1))
        # A TLS peer that was never paired (no certificate of the sender's pairing) is cut.
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                with context.wrap_socket(raw) as tls:
                    tls.sendall(b"QL0IP:127.0.0.1|stranger|2.1CORVANELLE\0")
                    tls.settimeout(10)
                    answer = tls.recv(4096)
            if answer:
                raise D.StepFailed(f"an unpaired TLS peer was answered: {answer[:80]!r}")
        except (ssl.SSLError, ConnectionError, socket.timeout, OSError):
            pass  # refused at the handshake or cut after it
        self.on("sender")
        if self.connected_text():
            raise D.StepFailed("the sender shows a connection after the unpaired peer")
        # The receiver typing a wrong code is told so and stays unpaired.
        self.on("receiver")
        wrong = urllib.parse.urlunsplit(address._replace(query="t=" + other))
        self.type_pairing(wrong)
        try:
            D.wait_for("the receiver told that the code was refused",
                       lambda: "The pairing code was refused" in self.status() or None, 15)
        except D.StepFailed as e:
            raise D.StepFailed(f"{e}: the status says '{self.status()}'") from None
        if self.connected_text():
            raise D.StepFailed("the receiver shows a connection after a wrong code")
        self.shot("03-wrong-code")

    def step_5(self):
        self.on("receiver")
        receiver_certificate = self.own_certificate()
        self.type_pairing(self.addresses["sender"])
        shown = D.wait_for("the receiver connected", self.connected_text, 20)
        self.on("sender")
        sender_certificate = self.own_certificate()
        at_sender = D.wait_for("the sender connected", self.connected_text, 20)
        if receiver_certificate not in at_sender:
            raise D.StepFailed(f"the sender shows '{at_sender}', not the receiver's certificate "
                               f"{receiver_certificate}")
        if sender_certificate not in shown:
            raise D.StepFailed(f"the receiver shows '{shown}', not the sender's certificate "
                               f"{sender_certificate}")
        self.shot("04-sender-connected")

    def step_6(self):
        self.on("sender")
        send = D.find(self.dialog(), "the Send button", role="push button", name="Send")
        D.wait_for("the Send button enabled with the notebook chosen",
                   lambda: send.getState().contains(D.pyatspi.STATE_ENABLED) or None, 10)
        D.press(send)
        self.on("receiver")
        receive = D.wait_for("the receiver asked whether to receive the notebook",
                             lambda: next((b for b in D.find_all(self.app(), role="push button",
                                                                 name="Receive")
                                           if D.showing(b)), None), 20)
        asked = [D.name_of(n) for n in D.find_all(self.app(), contains="offers")]
        if not any("1 notebook" in a for a in asked):
            raise D.StepFailed(f"the question does not say that one notebook is offered: {asked}")
        self.shot("05-receive-asked")
        D.press(receive)
        D.wait_for("the notebook in the receiver's store",
                   lambda: self.store_of("receiver", "SELECT topicid FROM Topic WHERE title = ?",
                                         (NOTEBOOK,)), 30)
        documents = os.path.join(self.peer.home, "data")
        D.wait_for("the sender's document among the receiver's files",
                   lambda: any(SENDER_DOCUMENT[1] in files for _, _, files in os.walk(documents))
                   or None, 30)
        self.shot("05-received")

    def step_7(self):
        self.on("receiver")
        D.press(D.find(self.dialog(), "the Browse button", role="push button",
                       name="Browse the other device"))
        # "Library home" is the library's own pane, there under the board as well.
        D.wait_for("the home page in the receiver's window", lambda: next(
            (n for n in D.find_all(self.main_window(), name="Home page") if D.showing(n)),
            None), 20)
        # The sender's own server handed its library page to the receiver's window.
        log = os.path.join(self.out, "run1.log")
        D.wait_for("the sender serving its library page to the receiver",
                   lambda: '"/quillon_home.html" served to' in open(log, errors="replace").read()
                   or None, 30)
        time.sleep(1.0)  # the page's pictures come in
        self.shot("06-browse")
        D.press(D.find(self.app(), "the home page's Close button", role="push button",
                       name="Close the home page"))

    def step_8(self):
        self.on("sender")
        # A send closes the dialog; it opens again connected, with sharing on.
        if not [d for d in D.find_all(self.app(), name=DIALOG) if D.showing(d)]:
            self.menu_item("Study", "Send to Another Device…")
        D.wait_for("the sender's dialog showing the connection", self.connected_text, 10)
        switch = D.find(self.dialog(), "the sharing switch", role="check box", name="Sharing")
        D.press(switch)
        D.wait_for("sharing off at the sender",
                   lambda: not switch.getState().contains(D.pyatspi.STATE_CHECKED) or None, 10)
        self.on("receiver")
        if not [d for d in D.find_all(self.app(), name=DIALOG) if D.showing(d)]:
            self.menu_item("Study", "Send to Another Device…")
        D.wait_for("the receiver no longer connected", lambda: not self.connected_text() or None,
                   20)
        address = urllib.parse.urlsplit(self.addresses["sender"])
        token = urllib.parse.parse_qs(address.query)["t"][0]
        try:
            status, _ = http_status(f"http://{address.netloc}/peer", token)
        except (urllib.error.URLError, ConnectionError, OSError):
            status = None  # nothing listens there any more
        if status == 200:
            raise D.StepFailed("the code still opens the sender after sharing was turned off")
        self.shot("07-receiver-after-off")

    def step_9(self):
        self.on("sender")
        self.turn_sharing_on()
        self.menu_item("File", "Access Files from a Browser…")
        page = D.find(self.app(), "the upload page", 10, name="Access files from a browser")
        label = D.wait_for("the address to open in a browser",
                           lambda: D.find_all(page, role="label",
                                              contains="Address to open in the browser http"), 10)[0]
        address = re.search(r"https?://\S+", D.name_of(label)).group(0)
        parts = urllib.parse.urlsplit(address)
        token = urllib.parse.parse_qs(parts.query)["t"][0]
        base = f"http://{parts.netloc}/"
        with open(os.path.join(self.corpus, "pdf", "babel.pdf"), "rb") as f:
            data = f.read()
        documents = os.path.join(self.home, "data", journey.STORE_FOLDER, "Documents")
        refused = [(base, None, "without the pairing code"),
                   (f"{base}?t={token}", "http://elsewhere.example", "from another site")]
        for url, origin, how in refused:
            status, _ = post_file(url, "babel.pdf", data, origin)
            if status != 403:
                raise D.StepFailed(f"an upload {how} was answered {status}")
            if os.path.exists(os.path.join(documents, "babel.pdf")):
                raise D.StepFailed(f"an upload {how} was stored")
        # A name that climbs out of the folder keeps only its last part.
        status, _ = post_file(f"{base}?t={token}", "../../babel.pdf", data)
        if status >= 400:
            raise D.StepFailed(f"the upload with the pairing code was answered {status}")
        stored = os.path.join(documents, "babel.pdf")
        D.wait_for("the upload in the documents folder", lambda: os.path.isfile(stored) or None, 15)
        if open(stored, "rb").read() != data:
            raise D.StepFailed("the stored upload differs from the file sent")
        for outside in (os.path.dirname(documents), os.path.dirname(os.path.dirname(documents))):
            if os.path.exists(os.path.join(outside, "babel.pdf")):
                raise D.StepFailed(f"the upload's name led it into {outside}")
        D.wait_for("the upload in the library", lambda: [
            d for d in D.Scripting().documents() if d.get("pathFile") == "babel.pdf"], 30)
        self.shot("08-uploaded")
        D.press(D.find(page, "the upload page's Close button", role="push button", name="Close"))


    def listening(self):
        """The (address, port) pairs the driven copy listens on for TCP."""
        pid = self.pid()
        sockets = set()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                sockets.add(target[8:-1])
        found = set()
        for table in ("tcp", "tcp6"):
            try:
                lines = open(f"/proc/{pid}/net/{table}").read().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                if fields[3] != "0A" or fields[9] not in sockets:  # 0A: listening
                    continue
                address, port = fields[1].split(":")
                if table == "tcp":
                    address = ".".join(str(b) for b in reversed(bytes.fromhex(address)))
                found.add((address, int(port, 16)))
        return found

    def step_10(self):
        self.on("sender")
        self.menu_item("Study", "Send to Another Device…")
        switch = D.find(self.dialog(), "the sharing switch", role="check box", name="Sharing")
        if switch.getState().contains(D.pyatspi.STATE_CHECKED):
            D.press(switch)
            D.wait_for("sharing off at the sender",
                       lambda: not self.listening() or None, 10)
        D.press(D.find(self.dialog(), "the send dialog's Close button", role="push button",
                       name="Close"))
        self.menu_item("File", "Access Files from a Browser…")
        page = D.find(self.app(), "the upload page", 10, name="Access files from a browser")
        D.press(D.find(page, "the upload page's sharing switch", role="check box", name="Sharing"))
        shown = []
        for what in ("Address to open in the browser http", "Address of the file manager http"):
            label = D.wait_for(f"the page's {what.lower()}",
                               lambda: D.find_all(page, role="label", contains=what), 10)[0]
            shown.append(urllib.parse.urlsplit(re.search(r"https?://\S+", D.name_of(label)).group(0)))
        expected = {(u.hostname, u.port) for u in shown}
        open_now = self.listening()
        if open_now != expected:
            raise D.StepFailed(f"sharing for a browser listens on {sorted(open_now)}, "
                               f"where the page shows {sorted(expected)}")
        self.shot("09-browser-only")
        D.press(D.find(page, "the upload page's Close button", role="push button", name="Close"))
        self.menu_item("Study", "Send to Another Device…")
        D.wait_for("the nearby devices' listeners once the send dialog shows",
                   lambda: len(self.listening()) == 4 or None, 10)
        hosts = {address for address, _ in self.listening()}
        if hosts != {shown[0].hostname}:
            raise D.StepFailed(f"the listeners are bound to {sorted(hosts)}")
        switch = D.find(self.dialog(), "the sharing switch", role="check box", name="Sharing")
        D.press(switch)
        D.wait_for("every listener closed once sharing is off", lambda: not self.listening() or None, 10)
        D.press(D.find(self.dialog(), "the send dialog's Close button", role="push button",
                       name="Close"))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--lend-accessibility-bus"]:
        sys.exit(lend_accessibility_bus(*sys.argv[2:4]))
    sys.exit(run(SharingJourney, STEPS))
