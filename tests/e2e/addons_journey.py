# SPDX-License-Identifier: AGPL-3.0-or-later
"""The publishers' keys an add-on's signature is checked against, set where the add-ons are:
the library's More ▸ Extensions opens the manager, its Trusted Keys… window takes a pasted
public key (refusing text that is none) and stores it in the settings, and removes it again
once the user confirms.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import Journey, run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "start", "start with empty data folders"),
    (2, "manager", "More ▸ Extensions opens the manager with its Trusted Keys… button"),
    (3, "add-key", "a pasted public key is trusted and stored; other text is refused"),
    (4, "remove-key", "the key is removed once the user confirms"),
]




def public_key():
    """A fresh Ed25519 public key in PEM form, made by the openssl tool."""
    with tempfile.TemporaryDirectory() as folder:
        private = os.path.join(folder, "k.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private],
                       check=True, capture_output=True)
        return subprocess.run(["openssl", "pkey", "-in", private, "-pubout"], check=True,
                              capture_output=True, text=True).stdout.strip()


class AddonsJourney(Journey):
    def __init__(self, args):
        super().__init__(args)
        self.key = None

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


if __name__ == "__main__":
    sys.exit(run(AddonsJourney, STEPS))
