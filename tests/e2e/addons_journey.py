# SPDX-License-Identifier: AGPL-3.0-or-later
"""The publishers' keys an add-on's signature is checked against, set where the add-ons are:
the library's More ▸ Extensions opens the manager, its Trusted Keys… window takes a pasted
public key (refusing text that is none) and stores it in the settings, and removes it again
once the user confirms. A package signed by a trusted key is then imported through the
manager's Import and runs: its script, through the program's script bridge, lists the notebooks
and names them over the window. It is switched off and on, replaced by a newer version (which waits
for the next start, as its scripts already run), and removed. Packages that are unsigned, made
for a newer program, or named so that their folder would lie outside the add-on folder are
refused with a message, and nothing of them is installed.

An add-on's board command then emphasises the middle word of a PDF excerpt by writing the
excerpt's text back with "**" round it; the page masks the word.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "start", "start with empty data folders"),
    (2, "manager", "More ▸ Extensions opens the manager with its Trusted Keys… button"),
    (3, "add-key", "a pasted public key is trusted and stored; other text is refused"),
    (4, "remove-key", "the key is removed once the user confirms"),
    (5, "import", "a package signed by a trusted key, imported through the manager's Import, "
                  "is installed and listed with its version and author, loaded in the window, "
                  "where its script names the notebooks"),
    (6, "switch", "its switch turned off unloads it (the manager opened again shows it off), "
                  "turned on loads it again"),
    (7, "replace", "a newer version of it imported asks to replace it, then to restart, and "
                   "waits beside it for the next start"),
    (8, "remove", "its remove button, once the user confirms, takes it out of the list and "
                  "deletes its folder and the newer version waiting beside it"),
    (9, "refused", "an unsigned package, one made for a newer program and one whose name would "
                   "lead out of the add-on folder are refused with a message, nothing installed"),
    (10, "excerpt-emphasis", "an add-on's board command that writes a PDF excerpt's text back "
                             "with its middle word between \"**\" pairs puts a mask over that "
                             "word on the page, and the note keeps the emphasis"),
]

ADDON_ID = "journey-notes"
ADDON_TITLE = "Journey Notes"
ADDON_SCRIPT = """Vessa.newAddon = function (path) {
  return Vessa.defineClass("JourneyNotes : JSExtension", {
    sceneWillConnect: function () {
      var notebooks = Database.sharedInstance().allNotebooks();
      var titles = [];
      for (var i = 0; i < notebooks.length; ++i)
        titles.push(notebooks[i].title);
      Application.sharedInstance().showHUD("Journey Notes sees: " + titles.join(" | "),
                                           self.window, 4);
    }
  }, {});
};
"""




def package(folder, name, manifest, private=None):
    """A package of the small add-on with `manifest`, signed with the private key file when
    one is given: its path."""
    addon = os.path.join(folder, name)
    os.makedirs(addon)
    with open(os.path.join(addon, "main.js"), "w", encoding="utf-8") as f:
        f.write(ADDON_SCRIPT)
    with open(os.path.join(addon, "cvaddon.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f)
    return sign_and_zip(folder, name, private)


def package_of(source, folder, private):
    """A signed package of the add-on whose files are in the folder `source`: its path."""
    name = os.path.basename(source)
    shutil.copytree(source, os.path.join(folder, name))
    return sign_and_zip(folder, name, private)


def sign_and_zip(folder, name, private):
    addon = os.path.join(folder, name)
    if private:
        sign = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                            "sign-addon")
        subprocess.run([sys.executable, sign, addon, private], check=True, capture_output=True)
    path = os.path.join(folder, name + ".cvaddon")
    with zipfile.ZipFile(path, "w") as z:
        for entry in sorted(os.listdir(addon)):
            z.write(os.path.join(addon, entry), entry)
    return path


def manifest(version="1.2", **more):
    return {"addonid": ADDON_ID, "title": ADDON_TITLE, "version": version,
            "author": "Journey Author", **more}


def signed_package(folder):
    """A package of one small add-on signed by a fresh Ed25519 key: (its path, the public
    key's PEM text, the private key's file)."""
    private = os.path.join(folder, "publisher.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private],
                   check=True, capture_output=True)
    public = subprocess.run(["openssl", "pkey", "-in", private, "-pubout"], check=True,
                            capture_output=True, text=True).stdout.strip()
    return package(folder, ADDON_ID, manifest(), private), public, private


def public_key():
    """A fresh Ed25519 public key in PEM form, made by the openssl tool."""
    with tempfile.TemporaryDirectory() as folder:
        private = os.path.join(folder, "k.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private],
                       check=True, capture_output=True)
        return subprocess.run(["openssl", "pkey", "-in", private, "-pubout"], check=True,
                              capture_output=True, text=True).stdout.strip()


EMPHASIS_ID = "excerpt-emphasis"


class AddonsJourney(study_loop.Loop):
    def __init__(self, args):
        super().__init__(args)
        self.key = None
        self.private = None
        self.scratch = tempfile.TemporaryDirectory()

    def prepare(self):
        study_loop.D = D
        super().prepare()

    def settings(self):
        """The bytes of the program's settings files (the defaults store)."""
        data = b""
        for path in glob.glob(os.path.join(self.home, "config", "**", "*.defaults"), recursive=True):
            with open(path, "rb") as f:
                data += f.read()
        return data

    def key_body(self):
        # The base64 body of the PEM, as the settings file keeps it whatever its line breaks.
        return "".join(self.key.splitlines()[1:-1]).encode()

    def keys_window(self):
        return D.find(self.app(), "the Trusted keys window", role="dialog", name="Trusted keys")

    def key_rows(self):
        rows = D.find(self.keys_window(), "the list of trusted keys", role="list", name="Trusted keys")
        return [D.name_of(r) for r in D.find_all(rows, role="list item")]

    def step_1(self):
        self.start()
        self.wait_for_library(30)
        self.shot("01-library")

    def step_2(self):
        more = [b for b in D.find_all(self.main_window(), role="push button", name="More")
                if D.showing(b)]
        if not more:
            raise D.StepFailed("the library shows no More button")
        D.press(more[0])
        row = D.wait_for("the More menu's Extensions row",
                         lambda: next((n for n in D.find_all(self.app(), name="Extensions")
                                       if D.showing(n) and D.role_name(n) != "dialog"), None), 10)
        try:
            D.press(row)
        except D.StepFailed:
            D.click_centre(row)
        manager = D.find(self.app(), "the Extensions manager", role="dialog", name="Extensions")
        button = D.find(manager, "the manager's Trusted Keys… button", role="push button",
                        name="Trusted keys")
        self.shot("02-manager")
        D.press(button)
        self.keys_window()
        if self.key_rows():
            raise D.StepFailed(f"a fresh installation trusts keys already: {self.key_rows()}")

    def step_3(self):
        window = self.keys_window()
        field = D.find(window, "the field for the key", name="Public key to add")
        add = D.find(window, "the Add button", role="push button", name="Add the key")
        D.set_text(field, "not a key at all")
        time.sleep(0.3)
        D.press(add)
        D.find(window, "the refusal of the text, as a screen reader reads it", timeout=5,
               contains="not an Ed25519 public key")
        if self.key_rows():
            raise D.StepFailed(f"text that is no key was listed: {self.key_rows()}")

        self.key = public_key()
        D.set_text(field, self.key)
        time.sleep(0.3)
        D.press(add)
        rows = D.wait_for("the key listed", lambda: self.key_rows() or None, 5)
        if len(rows) != 1 or not rows[0].startswith("Key "):
            raise D.StepFailed(f"the list shows {rows}, not one key")
        D.wait_for("the key in the settings file", lambda: self.key_body() in self.settings() or None, 5)
        self.shot("03-key-added")

    def step_4(self):
        window = self.keys_window()
        rows = D.find(window, "the list of trusted keys", role="list", name="Trusted keys")
        item = D.find(rows, "the key's row", role="list item")
        D.click_centre(item)
        remove = D.find(window, "the Remove button", role="push button", name="Remove the selected key")
        D.press(remove)
        ask = D.wait_for("the question before removing",
                         lambda: next((b for b in D.find_all(self.app(), role="push button", name="Yes")
                                       if D.showing(b)), None), 10)
        self.shot("04-remove-asked")
        D.press(ask)
        D.wait_for("the key gone from the list", lambda: not self.key_rows() or None, 5)
        D.wait_for("the key gone from the settings file",
                   lambda: self.key_body() not in self.settings() or None, 5)
        self.shot("04-key-removed")


    # -- an add-on installed, switched and removed through the manager ------------------------

    def manager(self):
        return D.find(self.app(), "the Extensions manager", role="dialog", name="Extensions")

    def installed_folder(self):
        return os.path.join(self.home, "data", "Corvanelle Extensions", ADDON_ID)

    def addon_switch(self):
        return D.find(self.manager(), "the add-on's switch", timeout=10, role="check box",
                      name=f"Enable {ADDON_TITLE}")

    def switched_on(self):
        return self.addon_switch().getState().contains(D.pyatspi.STATE_CHECKED)

    def reopen_manager(self):
        D.key("Escape")
        D.absent(self.app(), "the manager after Escape", timeout=10, role="dialog",
                 name="Extensions")
        self.open_manager()

    def open_manager(self):
        more = [b for b in D.find_all(self.main_window(), role="push button", name="More")
                if D.showing(b)]
        D.press(more[0])
        row = D.wait_for("the More menu's Extensions row",
                         lambda: next((n for n in D.find_all(self.app(), name="Extensions")
                                       if D.showing(n) and D.role_name(n) != "dialog"), None), 10)
        try:
            D.press(row)
        except D.StepFailed:
            D.click_centre(row)
        return self.manager()

    def import_package(self, path):
        D.press(D.find(self.manager(), "the manager's Import button", role="push button",
                       name="Import"))
        dialog = D.find(self.app(), "the Import panel", timeout=10, role="dialog",
                        name="Import")
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), path)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))

    def answer(self, what, message, button):
        """Waits for the message (a label's name) and presses its button."""
        D.find(self.app(), what, timeout=10, role="label", name=message)
        press = D.wait_for(f"the '{button}' button of {what}",
                           lambda: next((b for b in D.find_all(self.app(), role="push button",
                                                               name=button)
                                         if D.showing(b)), None), 10)
        D.press(press)
        D.absent(self.app(), f"{what} after '{button}'", timeout=10, role="label", name=message)

    def notebook_titles(self):
        return {t for (t,) in self.query_store("SELECT title FROM Topic")}

    def step_5(self):
        package_path, public, self.private = signed_package(self.scratch.name)
        window = self.keys_window()
        D.set_text(D.find(window, "the field for the key", name="Public key to add"), public)
        time.sleep(0.3)
        D.press(D.find(window, "the Add button", role="push button", name="Add the key"))
        D.wait_for("the publisher's key listed", lambda: self.key_rows() or None, 5)
        D.key("Escape")
        D.absent(self.app(), "the Trusted keys window after Escape", timeout=10,
                 role="dialog", name="Trusted keys")
        self.import_package(package_path)
        # The program asks before installing, naming what the add-on may reach.
        D.find(self.app(), "the question before installing", timeout=10, role="label",
               name=f'Install the extension "{ADDON_TITLE}"?')
        install = D.find(self.app(), "the question's Install button", role="push button",
                         name="Install")
        self.shot("05-install-asked")
        D.press(install)
        # Loaded, its script reads the notebooks through the bridge and says so over the window.
        said = D.wait_for("the add-on's message over the window",
                          lambda: next((D.name_of(n) for n in D.find_all(self.app(), role="label")
                                        if D.name_of(n).startswith("Journey Notes sees: ")), None),
                          10)
        self.shot("05-addon-message")
        seen = said[len("Journey Notes sees: "):].split(" | ")
        if "Corvanelle Notebook Sample" not in seen or not set(seen) <= self.notebook_titles():
            raise D.StepFailed(f"the add-on said '{said}', not the sample notebook among the "
                               f"library's notebooks {sorted(self.notebook_titles())}")
        manager = self.manager()
        D.find(manager, "the add-on's title in the list", timeout=10, role="label",
               name=ADDON_TITLE)
        for line in ("Version: 1.2", "Author: Journey Author"):
            D.find(manager, f"the row's '{line}'", role="label", name=line)
        if not os.path.isfile(os.path.join(self.installed_folder(), "main.js")):
            raise D.StepFailed(f"the add-on is not installed in {self.installed_folder()}")
        # The switch shows whether the add-on runs in this window.
        D.wait_for("the add-on's switch on", lambda: self.switched_on() or None, 10)
        self.shot("05-installed")

    def step_6(self):
        if ADDON_ID.encode() in self.settings():
            raise D.StepFailed("the settings name the add-on before it was switched off")
        D.press(self.addon_switch())
        D.wait_for("the add-on's switch off", lambda: not self.switched_on() or None, 5)
        D.wait_for("the add-on among the disabled ones in the settings",
                   lambda: ADDON_ID.encode() in self.settings() or None, 5)
        self.reopen_manager()
        if self.switched_on():
            raise D.StepFailed("the manager opened again shows the add-on switched off as "
                               "loaded")
        D.press(self.addon_switch())
        D.wait_for("the add-on's switch on", lambda: self.switched_on() or None, 5)
        D.wait_for("the add-on no longer among the disabled ones in the settings",
                   lambda: ADDON_ID.encode() not in self.settings() or None, 5)
        self.reopen_manager()
        D.wait_for("the add-on loaded again, as the manager opened again shows",
                   lambda: self.switched_on() or None, 10)
        self.shot("06-switched-on-again")

    def step_7(self):
        newer = package(os.path.join(self.scratch.name, "newer"), ADDON_ID,
                        manifest("1.3"), self.private)
        self.import_package(newer)
        self.answer("the question before replacing",
                    f'Replace the installed extension "{ADDON_TITLE}"?', "Install")
        # Its scripts run already: the new version takes their place at the next start.
        self.answer("the question to restart",
                    "Please restart the program for the changes to take effect", "Not Now")
        pending = os.path.join(os.path.dirname(self.installed_folder()), ".pending-" + ADDON_ID)
        with open(os.path.join(pending, "cvaddon.json"), encoding="utf-8") as f:
            if json.load(f).get("version") != "1.3":
                raise D.StepFailed("the newer version does not wait for the next start")
        with open(os.path.join(self.installed_folder(), "cvaddon.json"), encoding="utf-8") as f:
            if json.load(f).get("version") != "1.2":
                raise D.StepFailed("the running version's folder was changed under it")
        self.shot("07-replace-waits")

    def step_8(self):
        # The list can be made anew just after the replacement waits, taking the button found.
        D.press_found(self.manager(), "the add-on's remove button", role="push button",
                      name=f"Remove {ADDON_TITLE}")
        ask = D.wait_for("the question before removing",
                         lambda: next((b for b in D.find_all(self.app(), role="push button", name="Yes")
                                       if D.showing(b)), None), 10)
        D.press(ask)
        D.absent(self.manager(), "the add-on's row after removing", timeout=10,
                 role="label", name=ADDON_TITLE)
        D.wait_for("the add-on's folder deleted",
                   lambda: not os.path.exists(self.installed_folder()) or None, 10)
        # So is the newer version that waited for the next start: it would bring it back then.
        left = os.listdir(os.path.dirname(self.installed_folder()))
        if left:
            raise D.StepFailed(f"after removing, the add-on folder still holds {left}")
        self.shot("08-removed")

    def step_9(self):
        folder = os.path.join(self.scratch.name, "refused")
        extensions = os.path.dirname(self.installed_folder())
        cases = [
            (package(os.path.join(folder, "unsigned"), "unsigned", manifest()),
             "Unable to load uncertified extension"),
            (package(os.path.join(folder, "newer"), "newer",
                     manifest(corvanelle_version_min="999.0"), self.private),
             "This extension does not support the current Corvanelle version. Please upgrade "
             "Corvanelle first."),
            (package(os.path.join(folder, "escape"), "escape",
                     dict(manifest(), addonid="../escape"), self.private),
             'The extension package "escape.cvaddon" was not installed.'),
        ]
        for path, message in cases:
            self.import_package(path)
            self.answer(f"the refusal of {os.path.basename(path)}", message, "OK")
            installed = sorted(n for n in os.listdir(extensions) if not n.startswith("."))
            if installed:
                raise D.StepFailed(f"after refusing {os.path.basename(path)} the add-on folder "
                                   f"holds {installed}")
        if os.path.exists(os.path.join(os.path.dirname(extensions), "escape")):
            raise D.StepFailed("a package's name led it out of the add-on folder")
        self.shot("09-refused")

    # -- an add-on that edits an excerpt's text ----------------------------------------------

    def excerpt_strip(self, name):
        """A screenshot of the excerpt's line on page 1 and the space under it, where the
        emphasis mark goes: its path."""
        (x, y, w, h), scale = self.page_frame(1)
        x0, y0, x1, y1 = self.body_box
        box = (int(x + x0 * scale), int(y + y0 * scale), int((x1 - x0) * scale),
               int((y1 - y0) * 1.8 * scale))
        return self.shot_cut(name, *box, suffix="line")

    def step_10(self):
        source = os.path.join(self.args.corpus, "addons", EMPHASIS_ID)
        path = package_of(source, os.path.join(self.scratch.name, "emphasis"), self.private)
        self.import_package(path)
        self.answer("the question before installing",
                    'Install the extension "Excerpt Emphasis"?', "Install")
        D.key("Escape")
        D.absent(self.app(), "the manager after Escape", timeout=10, role="dialog",
                 name="Extensions")
        self.open_in_new_notebook()
        # The page shows an excerpt's emphasis as masks while emphasis is on.
        self.menu_item("Tools", "Emphasis Highlight")
        time.sleep(1.0)
        before = self.excerpt_strip("10-before")
        command = D.wait_for("the add-on's command on the study board", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name=EMPHASIS_ID)
             if D.showing(b)), None), 10)
        D.press(command)
        said = D.wait_for("the add-on's message over the window", lambda: next(
            (D.name_of(n) for n in D.find_all(self.app(), role="label")
             if D.name_of(n).startswith("Excerpt Emphasis: ")), None), 10)
        word = said[len("Excerpt Emphasis: "):]
        if word.startswith("no excerpt"):
            raise D.StepFailed(f"the add-on found no excerpt in focus: {said!r}")
        row = D.wait_for("the emphasis in the stored excerpt", lambda: (
            lambda r: r if r and f"**{word}**" in (r[0] or "") else None)(
                self.stored_note(self.noteid)), 10)
        if D.normalised(row[0].replace("**", "")) != D.normalised(self.note_text):
            raise D.StepFailed(f"the excerpt reads {row[0]!r}, it was {self.note_text!r}")
        # The page draws the mask over the word: the line looks different where it is.
        seen = []

        def masked():
            seen.append(self.pixels_apart(before, self.excerpt_strip("10-emphasis")))
            return seen[-1] > 40
        try:
            D.wait_for("a mask over the emphasised word on the page", masked, 10)
        except D.StepFailed:
            raise D.StepFailed(f"the page's excerpt line changed in {seen[-1] if seen else 0} "
                               f"pixels after the add-on emphasised {word!r}") from None
        self.menu_item("Tools", "Emphasis Highlight")


if __name__ == "__main__":
    sys.exit(run(AddonsJourney, STEPS))
