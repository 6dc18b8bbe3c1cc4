# SPDX-License-Identifier: AGPL-3.0-or-later
"""The annotated PDF export reached from the window: Reading ▸ Export as PDF…, the options'
Export, the save panel, and a file whose excerpt another reader lists as an annotation.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_journey  # noqa: E402
import study_loop  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "notebook", "import a PDF and open it in a new notebook"),
    (2, "excerpt", "make the first body line an excerpt"),
    (3, "pdf", "Reading ▸ Export as PDF… saves a file listing the excerpt as an annotation"),
]


def annotations(pdf):
    """(subtype, contents) of every annotation of the file, as qpdf reads them."""
    root = json.loads(subprocess.run(["qpdf", "--json=2", pdf], check=True, capture_output=True,
                                     text=True, timeout=60).stdout)
    objects = root["qpdf"][1]

    def value(ref):
        return objects.get(f"obj:{ref}", {}).get("value", {})
    found = []
    for page in root["pages"]:
        annots = value(page["object"]).get("/Annots", [])
        if isinstance(annots, str):
            annots = objects.get(f"obj:{annots}", {}).get("value", [])
        for ref in annots:
            a = value(ref)
            contents = a.get("/Contents", "")
            found.append((a.get("/Subtype"), contents[2:] if contents.startswith("u:") else contents))
    return found


class Exports(commands_journey.Commands):
    def prepare(self):
        # The steps borrowed from the commands journey find the desktop helpers there.
        commands_journey.D = D
        study_loop.D = D
        super().prepare()

    def step_3(self):
        self.menu_item("Reading", "Export as PDF…")
        panel = D.find(self.app(), "the PDF options panel", timeout=10,
                       name="Export to PDF options")
        self.shot("03-pdf-options")
        # The Export button sits in the bar above the options, not inside them.
        px, py, pw, ph = D.extents(panel)
        D.press(D.wait_for("the options' Export button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Export")
             if D.showing(b) and px <= D.extents(b)[0] < px + pw
             and py - 60 <= D.extents(b)[1] < py), None), 10))
        dialog = D.find(self.app(), "the save panel", timeout=90, role="dialog",
                        name="Save PDF")
        target = os.path.join(self.home, "Exported notes.pdf")
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the PDF on disk", lambda: os.path.exists(target) and os.path.getsize(target) > 0, 30)
        self.shot("03-saved")
        listed = annotations(target)
        excerpt = D.normalised(self.note_text)[:20]
        if not any(kind == "/Highlight" and excerpt in D.normalised(text) for kind, text in listed):
            raise D.StepFailed(f"no highlight annotation holds the excerpt {excerpt!r}: {listed}")


if __name__ == "__main__":
    sys.exit(run(Exports, STEPS))
