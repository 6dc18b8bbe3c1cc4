# SPDX-License-Identifier: AGPL-3.0-or-later
"""The exports reached from the window, each file opened by another program that reads its
format: Reading ▸ Export as PDF… (an annotation qpdf lists), Study ▸ Export as Word Document…
(a paragraph python-docx reads), Study ▸ Export Outline… and Export as Mind Map… (XML that
xmllint parses), each holding the notebook's excerpt; Study ▸ Export to the Note Service…,
signed in to the tests' fake note service, puts a note holding the excerpt in the notebook
chosen in its list; a deck's Export menu leads to the flashcard export options, whose switches
reach the package.

A journey (see journey.py): run inside a virtual display, a private session bus and a runtime
folder of its own by run-journey."""

import gzip
import html
import json
import os
import re
import sqlite3
import subprocess
import sys
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_journey  # noqa: E402
import study_loop  # noqa: E402
import sync_journey  # noqa: E402
from journey import run  # noqa: E402

D = None  # the desktop helpers, set by run() once the accessibility bindings are known

STEPS = [
    (1, "notebook", "import a PDF through a panel that starts in the documents folder and open "
        "it in a new notebook"),
    (2, "excerpt", "make the first body line an excerpt"),
    (12, "mixed-comment", "a comment on the excerpt in Japanese, Arabic and emoji, with the "
                          "characters markup escapes and an emphasis, stands in every export "
                          "below as it was written"),
    (3, "pdf", "Reading ▸ Export as PDF… saves a file listing the excerpt as an annotation, "
        "from a panel that starts in the downloads folder, not where the import came from"),
    (4, "word", "Study ▸ Export as Word Document… saves a document whose text holds the excerpt, "
        "its panel starting in the downloads folder again, not where the PDF went"),
    (5, "outline", "Study ▸ Export Outline… saves well-formed XML holding the excerpt"),
    (6, "mind-map", "Study ▸ Export as Mind Map… saves a package of well-formed XML holding the "
                    "excerpt"),
    (7, "research", "Study ▸ Export to a Research Database… saves a folder of rich-text files, "
                    "one of which LibreOffice reads as holding the excerpt, with the excerpt's "
                    "hashtag as its file's tag"),
    (8, "note-service", "Study ▸ Export to the Note Service…, signed in to the fake service in "
                        "Preferences, lists the account's notebooks; the one chosen there receives "
                        "a note holding the excerpt"),
    (10, "note-service-replace", "exported again, confirmed with Return in the notebook list, "
                                 "which shows the notebook chosen before first and marked, the "
                                 "notebook's note is replaced in the service when the user answers "
                                 "Replace, with what was asked to attach this time"),
    (9, "deck-options", "a deck's Export menu ▸ Export Flashcards opens the flashcard export "
                        "options; with the link to the program switched off there, the package "
                        "saved from a panel in the downloads folder holds the card without any "
                        "link back"),
    (11, "deck-template", "the options' Custom Template reads the note type of a package chosen "
                          "in a file panel, lists its fields with the first two mapped, and the "
                          "package then exported uses that note type"),
    (13, "not-saved", "Study ▸ Export as Word Document… to a place under a file, or onto a full "
                      "disk, tells where and why it could not be saved and leaves nothing there; "
                      "every export before told where its file was saved"),
]

DECK_TITLE = "Exports deck"
TEMPLATE_DECK = "Template deck"

NOTE_SERVICE_NOTEBOOK = "Reading notes"
RESEARCH_TAG = "researched"
# Scripts, a character beyond the basic plane and the characters each format escapes; the
# emphasis markers stay as typed in a comment, and a flashcard asks for the emphasised word.
MIXED_COMMENT = "Gloss 日本語のノート مرحبا بالعالم 😀 & < > \" ' **強調**"
MIXED_CLOZE = "{{c1::強調}}"


def keeps_user_attributes(folder):
    """Whether the file system of `folder` keeps a file's user attributes (its tags)."""
    probe = os.path.join(folder, ".tags-probe")
    with open(probe, "w"):
        pass
    try:
        os.setxattr(probe, "user.xdg.tags", b"probe")
        return True
    except OSError:
        return False
    finally:
        os.remove(probe)


def annotations(pdf):
    """(subtype, contents, page, box) of every annotation of the file, as qpdf reads them: the
    1-based page and the frame of its quads (else its rectangle), in PDF space."""
    root = json.loads(subprocess.run(["qpdf", "--json=2", pdf], check=True, capture_output=True,
                                     text=True, timeout=60).stdout)
    objects = root["qpdf"][1]

    def value(ref):
        return objects.get(f"obj:{ref}", {}).get("value", {})
    found = []
    for number, page in enumerate(root["pages"], 1):
        annots = value(page["object"]).get("/Annots", [])
        if isinstance(annots, str):
            annots = objects.get(f"obj:{annots}", {}).get("value", [])
        for ref in annots:
            a = value(ref)
            contents = a.get("/Contents", "")
            points = a.get("/QuadPoints") or a.get("/Rect", [])
            xs, ys = points[0::2], points[1::2]
            box = (min(xs), min(ys), max(xs), max(ys)) if xs else None
            found.append((a.get("/Subtype"), contents[2:] if contents.startswith("u:") else contents,
                          number, box))
    return found


def coloured_pixels(pdf, page, box, with_annotations, folder):
    """Pixels within `box` (PDF space) of the page as poppler draws it at 72 dpi that carry a
    colour: with the annotations, or the page's own contents alone."""
    prefix = os.path.join(folder, f"page-{page}-{int(with_annotations)}")
    args = ["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile"]
    if not with_annotations:
        args.append("-hide-annotations")
    subprocess.run(args + [pdf, prefix], check=True, capture_output=True, timeout=60)
    with open(prefix + ".ppm", "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, each ended by one blank
        end = at
        while data[end:end + 1] not in (b" ", b"\n", b"\t", b"\r"):
            end += 1
        if end > at:
            fields.append(data[at:end])
        at = end + 1
    width, height = int(fields[1]), int(fields[2])
    x0, y0, x1, y1 = box
    count = 0
    for y in range(max(0, int(height - y1) + 1), min(height, int(height - y0))):
        row = at + y * width * 3
        for x in range(max(0, int(x0) + 1), min(width, int(x1))):
            r, g, b = data[row + 3 * x:row + 3 * x + 3]
            count += max(r, g, b) - min(r, g, b) > 40
    return count


def saved(target):
    """A file with something in it, or a package folder whose files all have something."""
    if os.path.isdir(target):
        files = [os.path.join(target, n) for n in os.listdir(target)]
        return bool(files) and all(os.path.getsize(f) > 0 for f in files)
    return os.path.exists(target) and os.path.getsize(target) > 0


def docx_text(path):
    """Every paragraph's text of a Word document, as python-docx reads them."""
    script = ("import docx, sys\n"
              "d = docx.Document(sys.argv[1])\n"
              "print('\\n'.join(p.text for p in d.paragraphs))\n")
    out = subprocess.run(["/usr/bin/python3", "-c", script, path], capture_output=True,
                         text=True, timeout=60)
    if out.returncode:
        raise D.StepFailed(f"python-docx could not read the document: {out.stderr.strip()}")
    return out.stdout


def rtf_text(path, folder):
    """The text of a rich-text file as LibreOffice reads it (converted to plain text)."""
    out = subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}/office-profile",
                          "--headless", "--convert-to", "txt:Text", "--outdir", folder, path],
                         capture_output=True, text=True, timeout=180)
    converted = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".txt")
    if out.returncode or not os.path.exists(converted):
        raise D.StepFailed(f"LibreOffice could not read {path}: {out.stderr.strip()[:400]}")
    with open(converted, encoding="utf-8", errors="replace") as f:
        return f.read()


def xml_words(data, what):
    """Every text and attribute value of a well-formed XML document, references resolved, as
    a reader of the format takes them."""
    import xml.etree.ElementTree as ET
    xml_text(data, what)
    words = []
    for element in ET.fromstring(data).iter():
        words += list(element.attrib.values()) + [element.text or "", element.tail or ""]
    return " ".join(words)


def xml_text(data, what):
    """The text of a well-formed XML document, as xmllint reads it (an error when it is not)."""
    out = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True,
                         timeout=60)
    if out.returncode:
        raise D.StepFailed(f"xmllint refuses {what}: {out.stderr.decode(errors='replace')[:400]}")
    return data.decode("utf-8", errors="replace")


class Exports(commands_journey.Commands):
    def environment(self):
        env = super().environment()
        # The note service's sign-in page goes to a "browser" that agrees at once.
        env["BROWSER"] = self.browser_path()
        return env

    browser_path = sync_journey.SyncJourney.browser_path
    start_fake_service = sync_journey.SyncJourney.start_fake_service
    tap_excerpt = study_loop.Loop.tap_excerpt
    shown_enabled = study_loop.Loop.shown_enabled
    open_from_library = study_loop.Loop.open_from_library

    def prepare(self):
        # The steps borrowed from the commands journey find the desktop helpers there.
        commands_journey.D = D
        study_loop.D = D
        super().prepare()
        # A documents and a downloads folder, as a desktop user has them.
        for folder in ("Documents", "Downloads"):
            os.makedirs(os.path.join(self.home, folder), exist_ok=True)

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
        # Exports are offered in the downloads folder, whatever folder the import used.
        self.expect_panel_in(dialog, os.path.join(self.home, "Downloads"))
        target = os.path.join(self.home, "Exports", "Exported notes.pdf")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the PDF on disk", lambda: os.path.exists(target) and os.path.getsize(target) > 0, 30)
        self.answer_saved_notice(target, "03-saved")
        listed = annotations(target)
        excerpt = D.normalised(self.note_text)[:20]
        marks = [(page, box) for kind, text, page, box in listed
                 if kind == "/Highlight" and excerpt in D.normalised(text)]
        if not marks:
            raise D.StepFailed(f"no highlight annotation holds the excerpt {excerpt!r}: {listed}")
        # The annotation is the excerpt's one mark: the page's own contents leave it out, so
        # another reader shows the colour once and takes it away with the annotation.
        page, box = marks[0]
        shown = coloured_pixels(target, page, box, True, self.home)
        beneath = coloured_pixels(target, page, box, False, self.home)
        if shown < 100 or beneath:
            raise D.StepFailed(f"the highlight should be drawn by its annotation alone: {shown} "
                               f"coloured pixels with it, {beneath} without")

    def import_through_panel(self, path):
        # A fresh home's first panel starts in the documents folder, not in the folder the
        # program was started from (the home here).
        self.menu_item("File", "Import…")
        dialog = D.find(self.app(), "the Import panel", role="dialog", name="Import")
        self.expect_panel_in(dialog, os.path.join(self.home, "Documents"))
        D.set_text(D.find(dialog, "the panel's file name field", role="text",
                          name="File name:"), path)
        D.press(D.find(dialog, "the panel's Open button", role="push button", name="Open"))

    def expect_panel_in(self, dialog, folder):
        """The file panel shows `folder`: its Look in box names the folder shown."""
        shown = [D.name_of(c) for c in D.find_all(dialog, role="combo box")
                 if (D.name_of(c) or "").startswith(os.sep)]
        if [os.path.normpath(f) for f in shown] != [os.path.abspath(folder)]:
            raise D.StepFailed(f"the file panel starts in {shown}, not in {folder}")

    def export_from_study_menu(self, item, target, timeout=60, starts_in=None, until=None):
        """Chooses the Study menu's `item` and answers what it asks — Yes to its questions (and
        to replacing what is at the target), the target's name in its save panel — until the
        file is on disk and the user is told where it is, or until `until()` answers. The panel
        shows `starts_in` first, when given."""
        self.menu_item("Study", item)
        end = time.monotonic() + timeout * D.TIME_SCALE
        named = False
        while not (until() if until else saved(target)):
            if time.monotonic() > end:
                raise D.StepFailed(f"{item} saved nothing at {target} within {timeout} s")
            if not self.running():
                raise D.StepFailed(f"the program ended during {item}")
            for alert in D.find_all(self.app(), role="alert"):
                yes = D.find_all(alert, role="push button", name="Yes")
                if yes and D.showing(yes[0]):
                    D.press(yes[0])
                    time.sleep(0.5)
            panels = [d for d in D.find_all(self.app(), role="dialog", name="Save As")
                      if D.showing(d)]
            if panels and not named:
                if starts_in:
                    self.expect_panel_in(panels[0], starts_in)
                    starts_in = None
                D.set_text(D.find(panels[0], "the panel's file name field", role="text",
                                  name="File name:"), target)
                D.press(D.find(panels[0], "the panel's Save button", role="push button",
                               name="Save"))
                named = True
                time.sleep(1.0)
                continue
            time.sleep(0.3)
        if not until:
            self.answer_saved_notice(target, f"{os.path.basename(target)}-saved")
        return target

    def step_13(self):
        # Places that cannot take the file: under a file, and a full disk (a link to the
        # device that is always full). The user is told where and why; nothing is left there.
        blocker = os.path.join(self.home, "not a folder")
        with open(blocker, "w") as f:
            f.write("x")
        places = [(os.path.join(blocker, "Exported notes.docx"), "is not a folder", "13-under-a-file")]
        if os.path.exists("/dev/full"):
            full = os.path.join(self.home, "Full disk.docx")
            if not os.path.lexists(full):
                os.symlink("/dev/full", full)
            places.append((full, "No space left on device", "13-disk-full"))
        before = sorted(os.listdir(self.home))
        for target, why, shot in places:
            def told():
                return any(D.showing(a) and any(why in (D.name_of(n) or "") for n in D.walk(a))
                           for a in D.find_all(self.app(), role="alert")
                           + D.find_all(self.app(), role="dialog"))
            self.export_from_study_menu("Export as Word Document…", target, until=told)
            said = self.answer_notice(f"the message that the export could not be saved ({why})",
                                      why, shot)
            folder = os.path.dirname(target)
            if f"could not be saved in \u201c{folder}\u201d" not in said or "unchanged" not in said:
                raise D.StepFailed(f"the failed export to {target} said {said!r}")
        left = sorted(os.listdir(self.home))
        if left != before:
            raise D.StepFailed(f"the failed exports left {sorted(set(left) - set(before))} "
                               f"in {self.home}")
        with open(blocker) as f:
            if f.read() != "x":
                raise D.StepFailed("the file in the way was changed by a failed export")

    def step_12(self):
        excerpt = next(iter(self.excerpt_notes()))
        D.Scripting().call("AppendCommentToNote", D.GLib.Variant("s", MIXED_COMMENT),
                           {"TargetNote": D.GLib.Variant("s", excerpt)}, signature="(va{sv})")
        D.wait_for("the comment in the store", lambda: self.query_store(
            "select 1 from BookNote where noteid = ? and notes_text like ?",
            (excerpt, "%" + MIXED_COMMENT + "%")) or None, 10)

    def expect_mixed(self, text, what):
        if D.normalised(MIXED_COMMENT) not in D.normalised(text):
            raise D.StepFailed(f"{what} does not hold the comment {MIXED_COMMENT!r} as written")

    def expect_excerpt(self, text, what):
        excerpt = D.normalised(self.note_text)[:20]
        if excerpt not in D.normalised(text):
            raise D.StepFailed(f"{what} does not hold the excerpt {excerpt!r}")

    def step_4(self):
        # The PDF went elsewhere; the next export is offered in the downloads folder again.
        target = self.export_from_study_menu("Export as Word Document…",
                                             os.path.join(self.home, "Exported notes.docx"),
                                             starts_in=os.path.join(self.home, "Downloads"))
        text = docx_text(target)
        self.expect_excerpt(text, "the Word document")
        self.expect_mixed(text, "the Word document")

    def step_5(self):
        target = self.export_from_study_menu("Export Outline…",
                                             os.path.join(self.home, "Exported notes.oo3"))
        # The outline is a package folder whose contents are compressed XML.
        with open(os.path.join(target, "contents.xml"), "rb") as f:
            data = gzip.decompress(f.read())
        self.expect_excerpt(xml_text(data, "the outline"), "the outline")
        self.expect_mixed(xml_words(data, "the outline"), "the outline")

    def step_6(self):
        target = self.export_from_study_menu("Export as Mind Map…",
                                             os.path.join(self.home, "Exported notes.mmap"))
        with zipfile.ZipFile(target) as package:
            documents = [n for n in package.namelist() if n.endswith(".xml")]
            if not documents:
                raise D.StepFailed(f"the mind map package holds no XML: {package.namelist()}")
            text = "".join(xml_text(package.read(n), f"the map's {n}") for n in documents)
            words = " ".join(xml_words(package.read(n), n) for n in documents)
        self.expect_excerpt(text, "the mind map")
        self.expect_mixed(words, "the mind map")

    def step_7(self):
        # A hashtag on the excerpt: the research database reads it as the file's tag.
        excerpt = next(iter(self.excerpt_notes()))
        D.Scripting().call("AppendCommentToNote", D.GLib.Variant("s", f"#{RESEARCH_TAG}"),
                           {"TargetNote": D.GLib.Variant("s", excerpt)}, signature="(va{sv})")
        target = self.export_from_study_menu("Export to a Research Database…",
                                             os.path.join(self.home, "Exported notes"))
        files = []
        for root, _, names in os.walk(target):
            files += [os.path.join(root, n) for n in names if n.endswith(".rtf")]
        if not files:
            raise D.StepFailed(f"the folder holds no rich-text file: {os.listdir(target)}")
        # The tags as a file manager reads them, on the files where the user saved them.
        tagged = {os.path.basename(f): os.getxattr(f, "user.xdg.tags").decode()
                  for f in files + [os.path.join(target, n) for n in os.listdir(target)]
                  if "user.xdg.tags" in os.listxattr(f)}
        if keeps_user_attributes(self.home) and not any(
                RESEARCH_TAG in t.split(",") for t in tagged.values()):
            raise D.StepFailed(f"no saved file carries the excerpt's hashtag as its tag: {tagged}")
        texts = []
        for i, f in enumerate(files):  # a package's text is always TXT.rtf: a folder each
            converted = os.path.join(self.home, "converted", str(i))
            os.makedirs(converted, exist_ok=True)
            texts.append(rtf_text(f, converted))
        self.expect_excerpt("".join(texts), "the rich-text files")
        self.expect_mixed("".join(texts), "the rich-text files")

    def fake_control(self, port, **request):
        ask = urllib.request.Request(f"http://127.0.0.1:{port}/_control",
                                     data=json.dumps(request).encode(), method="POST")
        with urllib.request.urlopen(ask, timeout=10) as answer:
            return json.loads(answer.read())

    def step_8(self):
        port = self.start_fake_service()
        chosen = self.fake_control(port, op="addNotebook", name=NOTE_SERVICE_NOTEBOOK)["guid"]
        self.service = (port, chosen)
        self.menu_item("File", "Preferences…")
        prefs = D.find(self.app(), "the Preferences window", timeout=15, role="dialog",
                       name="Preferences")
        D.press(D.find(prefs, "the Evernote sync tab", role="page tab", name="Evernote sync"))
        D.set_text(D.find(prefs, "the service address field", role="text",
                          name="Note service address"), f"http://127.0.0.1:{port}")
        D.set_text(D.find(prefs, "the consumer key field", role="text", name="Consumer key"),
                   "fake-consumer-1")
        D.set_text(D.find(prefs, "the consumer secret field", role="password text",
                          name="Consumer secret"), "0123456789abcdef")
        D.press(D.find(prefs, "the settings' Save button", role="push button",
                       name="Save the note service settings"))
        sign_in = D.find(prefs, "the Sign In button", role="push button", name="Sign In")
        D.wait_for("Sign In enabled",
                   lambda: sign_in.getState().contains(D.pyatspi.STATE_ENABLED) or None, 10)
        D.press(sign_in)
        D.find(prefs, "the Sign Out button after the sign-in", timeout=60, role="push button",
               name="Sign Out")
        D.press(D.find(prefs, "the Preferences' Close button", role="push button", name="Close"))
        D.absent(self.app(), "the Preferences window", timeout=10, role="dialog", name="Preferences")

        self.menu_item("Study", "Export to the Note Service…")
        row = D.find(self.app(), f"the chooser's row for {NOTE_SERVICE_NOTEBOOK}", timeout=60,
                     role="list item", name=NOTE_SERVICE_NOTEBOOK)
        D.find(self.app(), "the chooser's row for the account's default notebook", timeout=10,
               role="list item", name="Inbox")
        self.shot("08-chooser")
        D.click_centre(row)
        # The list is made again with the mark on the row picked.
        D.find(self.app(), "the picked notebook marked as chosen", timeout=10, role="list item",
               name=NOTE_SERVICE_NOTEBOOK, description="chosen")
        D.press(D.wait_for("the chooser's Save button", lambda: next(
            (b for b in D.find_all(self.app(), role="push button", name="Save to current folder")
             if D.showing(b)), None), 10))
        excerpt = D.normalised(self.note_text)[:20]
        # Two questions follow, each answered Yes: attach the notebook's document, and its mind
        # map drawn as a PDF.
        end = time.monotonic() + 90 * D.TIME_SCALE
        answered = 0
        notes = []
        while not notes:
            if time.monotonic() > end:
                raise D.StepFailed(f"no note reached the chosen notebook ({answered} questions "
                                   f"answered)")
            for alert in D.find_all(self.app(), role="alert"):
                yes = D.find_all(alert, role="push button", name="Yes")
                if yes and D.showing(yes[0]):
                    if answered == 0:
                        self.shot("08-question")
                    D.press(yes[0])
                    answered += 1
                    D.wait_for("the question answered", lambda: not D.showing(alert) or None, 10)
            notes = [n for n in self.fake_control(port, op="notes")["notes"]
                     if n["notebookGuid"] == chosen]
            time.sleep(0.3)
        # The export says it is done, and the note that said it was exporting is gone.
        D.find(self.app(), "the report of the export", timeout=30,
               name="Exported to the note “Commands study”.")
        self.shot("08-exported")
        if any(D.showing(a) for a in D.find_all(self.app(), name="Exporting the notebook…")):
            raise D.StepFailed("the 'exporting' note is still shown beside the report that the "
                               "export is done")
        if answered != 2:
            raise D.StepFailed(f"the export asked {answered} questions, not the two of what to attach")
        pdfs = [r for r in notes[0]["resources"] if r["mime"] == "application/pdf"]
        if len(pdfs) != 2:
            raise D.StepFailed(f"the note should carry the document and the map as PDFs: "
                               f"{notes[0]['resources']}")
        # The note's body is ENML: well-formed XML whose text, tags aside, holds the excerpt.
        body = xml_text(notes[0]["content"].encode(), "the exported note")
        text = html.unescape(re.sub(r"<[^>]+>", " ", body))
        if excerpt not in D.normalised(text):
            raise D.StepFailed(f"the exported note does not hold the excerpt {excerpt!r}: "
                               f"{text[:300]!r}")
        # As a peer resolves the markup's media: each element's hash names one resource.
        hashes = [r["hash"] for r in notes[0]["resources"]]
        named = re.findall(r'<en-media [^>]*hash="([0-9a-f]{32})"', notes[0]["content"])
        if len(set(hashes)) != len(hashes) or not set(named) <= set(hashes):
            raise D.StepFailed(f"the note's resources {hashes} are not one for each hash its "
                               f"markup names {named}")
        link = f"corvanelle3app://notebook/{self.topicid}"
        if link not in body:
            raise D.StepFailed(f"the exported note has no link {link!r} back to the notebook")
        self.service_note = notes[0]

    def answer_alerts(self, answers, what, done, timeout=90):
        """Presses, in each alert that shows, the first of `answers` it holds, until `done()`
        answers something; the names of the buttons pressed, in order."""
        end = time.monotonic() + timeout * D.TIME_SCALE
        pressed = []
        while True:
            result = done()
            if result:
                return pressed, result
            if time.monotonic() > end:
                raise D.StepFailed(f"{what} not seen within {timeout} s (pressed {pressed})")
            for alert in D.find_all(self.app(), role="alert"):
                for name in answers:
                    button = [b for b in D.find_all(alert, role="push button", name=name)
                              if D.showing(b)]
                    if button:
                        D.press(button[0])
                        pressed.append(name)
                        D.wait_for("the alert answered", lambda: not D.showing(alert) or None, 10)
                        break
            time.sleep(0.3)

    def step_10(self):
        port, chosen = self.service
        first = self.service_note
        for ok in [b for b in D.find_all(self.app(), role="push button", name="OK") if D.showing(b)]:
            D.press(ok)  # the first export's report
        # Chosen with the pointer: Return follows, meant for the notebook list.
        self.menu_item_by_pointer("Study", "Export to the Note Service…")
        # The notebook chosen last time comes first, marked, before the account's default.
        marked = D.find(self.app(), "the notebook chosen before, marked", timeout=60,
                        role="list item", name=NOTE_SERVICE_NOTEBOOK, description="chosen")
        rows = [n for n in D.find_all(marked.parent, role="list item") if D.showing(n)]
        if not rows or D.name_of(rows[0]) != NOTE_SERVICE_NOTEBOOK:
            raise D.StepFailed(f"the notebook chosen before is not listed first: "
                               f"{[D.name_of(r) for r in rows]}")
        # Return confirms the list as its Save button does, and makes nothing else.
        before = self.query_store("select count(*) from BookNote where topicid = ?",
                                  (self.topicid,))[0][0]
        D.key("Return")

        def replaced():
            notes = [n for n in self.fake_control(port, op="notes")["notes"]
                     if n["notebookGuid"] == chosen]
            return notes if notes and notes[0]["usn"] > first["usn"] else None
        # Replace the note exported before; attach neither the document nor the map.
        pressed, notes = self.answer_alerts(("Replace", "No"), "the replaced note", replaced)
        self.shot("10-replaced")
        if pressed != ["Replace", "No", "No"]:
            raise D.StepFailed(f"the export asked {pressed}, not whether to replace the earlier "
                               f"note and then what to attach")
        if len(notes) != 1 or notes[0]["guid"] != first["guid"]:
            raise D.StepFailed(f"the earlier note was not replaced: {len(notes)} notes, "
                               f"{[n['guid'] for n in notes]} against {first['guid']}")
        pdfs = [r for r in notes[0]["resources"] if r["mime"] == "application/pdf"]
        if pdfs:
            raise D.StepFailed(f"nothing was to be attached this time: {pdfs}")
        after = self.query_store("select count(*) from BookNote where topicid = ?",
                                 (self.topicid,))[0][0]
        if after != before:
            raise D.StepFailed(f"the Return that confirmed the list also changed the notebook: "
                               f"{before} notes before, {after} after")

    def step_9(self):
        # A deck of the excerpt's card, made from the note's menu.
        for dialog in D.find_all(self.app(), role="push button", name="OK"):
            if D.showing(dialog):
                D.press(dialog)  # the note-service export's report, when it is still up
        self.tap_excerpt(self.body_box)
        D.press(D.find(self.app(), "the note menu's 'Add to Review' command", timeout=5,
                       role="push button", name="Add to Review"))
        row = D.find(self.app(), "the chooser's new-deck row", timeout=10, role="filler",
                     name="Title of new Deck")
        D.press(D.find(row, "the new-deck row's 'Add To' button", role="push button",
                       name="Add To"))
        D.set_text(D.find(self.app(), "the new deck's title field", timeout=5, role="text",
                          name="New Card Deck"), DECK_TITLE)
        D.press(D.find(self.app(), "the title dialog's OK button", timeout=5,
                       role="push button", name="OK"))
        D.wait_for("the deck in the store", lambda: self.query_store(
            "select topicid from Topic where title = ?", (DECK_TITLE,)) or None, 15)
        D.absent(self.app(), "the new deck's title field", timeout=10, role="text",
                 name="New Card Deck")
        self.open_from_library("Card Decks", DECK_TITLE)
        D.wait_for("the deck's 'Flashcards' button",
                   lambda: self.shown_enabled(self.app(), "push button", "Flashcards"), 15)
        # The deck's bar holds the export menu's button.
        D.press(D.wait_for("the deck bar's Export button", lambda: next(
            (b for b in self.shown_enabled(self.app(), "push button", "Export")
             if D.extents(b)[1] < 100), None), 10))
        D.click_centre(D.wait_for("the export menu's flashcard row", lambda: next(
            (n for n in D.find_all(self.app(), name="Export Flashcards")
             if D.showing(n) and D.role_name(n) not in ("menu item", "dialog", "frame")), None), 10))
        panel = D.find(self.app(), "the flashcard export options", timeout=10,
                       name="Flashcard export options")
        link = D.find(panel, "the switch of the link to the program", role="check box",
                      name="Export link to Corvanelle")
        if not link.getState().contains(D.pyatspi.STATE_CHECKED):
            raise D.StepFailed("the link to the program is not exported by default")
        D.click_centre(link)
        D.wait_for("the link switched off",
                   lambda: not link.getState().contains(D.pyatspi.STATE_CHECKED) or None, 5)
        self.shot("09-options")
        # The Export button sits in the bar above the options, not the deck bar's button.
        px, py, pw, _ = D.extents(panel)
        D.press(D.wait_for("the options' Export button", lambda: next(
            (b for b in self.shown_enabled(self.app(), "push button", "Export")
             if px <= D.extents(b)[0] < px + pw and py - 60 <= D.extents(b)[1] < py), None), 10))
        dialog = D.wait_for("the save panel", lambda: next(
            (d for d in D.find_all(self.app(), role="dialog")
             if D.showing(d) and D.find_all(d, role="text", name="File name:")), None), 30)
        self.expect_panel_in(dialog, os.path.join(self.home, "Downloads"))
        target = os.path.join(self.home, f"{DECK_TITLE}.apkg")
        D.set_text(D.find(dialog, "the panel's file name field", role="text", name="File name:"),
                   target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the package on disk", lambda: saved(target), 30)
        self.answer_saved_notice(target, "09-saved")
        with zipfile.ZipFile(target) as package:
            names = package.namelist()
            collection = next((n for n in ("collection.anki21", "collection.anki2") if n in names),
                              None)
            if not collection:
                raise D.StepFailed(f"the package holds no collection: {names}")
            data = package.read(collection)
        folder = os.path.join(self.home, "deck-package")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "collection"), "wb") as f:
            f.write(data)
        con = sqlite3.connect(os.path.join(folder, "collection"))
        try:
            fields = [row[0] for row in con.execute("select flds from notes")]
        finally:
            con.close()
        excerpt = D.normalised(self.note_text)[:20]
        if not any(excerpt in D.normalised(html.unescape(re.sub(r"<[^>]+>", " ", f)))
                   for f in fields):
            raise D.StepFailed(f"no card of the package holds the excerpt {excerpt!r}")
        # The comment's emphasis is the card's gap; the rest of it reads as written.
        asked = D.normalised(MIXED_COMMENT.replace("**強調**", MIXED_CLOZE))
        if not any(asked in D.normalised(html.unescape(re.sub(r"<[^>]+>", " ", f)))
                   for f in fields):
            raise D.StepFailed(f"no card of the package holds the comment as {asked!r}")
        self.deck_package = target
        linked = [f for f in fields if "corvanelle3app://" in f]
        if linked:
            raise D.StepFailed(f"the link was switched off but {len(linked)} cards link back: "
                               f"{linked[0][:200]!r}")

    def open_flashcard_options(self):
        D.press(D.wait_for("the deck bar's Export button", lambda: next(
            (b for b in self.shown_enabled(self.app(), "push button", "Export")
             if D.extents(b)[1] < 100), None), 10))
        D.click_centre(D.wait_for("the export menu's flashcard row", lambda: next(
            (n for n in D.find_all(self.app(), name="Export Flashcards")
             if D.showing(n) and D.role_name(n) not in ("menu item", "dialog", "frame")), None), 10))
        return D.find(self.app(), "the flashcard export options", timeout=10,
                      name="Flashcard export options")

    def step_11(self):
        package = self.deck_package
        with zipfile.ZipFile(package) as z:
            models = json.loads(sqlite3_models(z))
        model_id, model = next(iter(models.items()))
        panel = self.open_flashcard_options()
        tabs = D.find(panel, "the template switch", role="page tab list", name="Card template")
        # Its second half is "Custom Template".
        x, y, w, h = D.extents(tabs)
        D.move_pointer(x + 3 * w // 4, y + h // 2)
        D.xdotool("click", "1")
        choose = D.find(panel, "the template button", role="push button",
                        name="Choose a package as template")
        D.press(choose)
        chooser = D.wait_for("the package chooser", lambda: next(
            (d for d in D.find_all(self.app(), role="dialog")
             if D.showing(d) and D.find_all(d, role="text", name="File name:")), None), 30)
        D.set_text(D.find(chooser, "the chooser's file name field", role="text",
                          name="File name:"), package)
        D.press(D.find(chooser, "the chooser's Open button", role="push button", name="Open"))
        # The program says the fields are to be mapped now; the list shows them.
        note = D.wait_for("the note about mapping the fields", lambda: next(
            (a for a in D.find_all(self.app(), role="alert") if D.showing(a)
             and D.find_all(a, name="Please select how to fill Corvanelle data into Anki field "
                                    "in the field list below.")), None), 15)
        D.press(D.find(note, "the note's OK button", role="push button", name="OK"))
        D.wait_for("the note closed", lambda: not D.showing(note) or None, 10)
        table = D.find(panel, "the field list", timeout=10, name="Fields of the note type")
        names = [f["name"] for f in model["flds"]]
        # The list scrolls: its rows below the fold are read too.
        listed = D.wait_for("the note type's fields listed", lambda: [
            D.name_of(n) for n in D.find_all(table, hidden=True, role="list item")] or None, 10)
        self.shot("11-template")
        if sorted(listed) != sorted(names):
            raise D.StepFailed(f"the field list shows {listed}, the note type has {names}")
        # Two fields are mapped at first, to the card's question and to the whole note; the
        # rest stay empty.
        mapped = sorted(d for d in (n.description or "" for n in
                                    D.find_all(table, hidden=True, role="list item")) if d)
        if mapped != ["#CardQuestion", "#NoteWhole"]:
            raise D.StepFailed(f"the fields are mapped as {mapped}, not one to the card's "
                               f"question and one to the whole note")
        px, py, pw, _ = D.extents(panel)
        D.press(D.wait_for("the options' Export button", lambda: next(
            (b for b in self.shown_enabled(self.app(), "push button", "Export")
             if px <= D.extents(b)[0] < px + pw and py - 60 <= D.extents(b)[1] < py), None), 10))
        dialog = D.wait_for("the save panel", lambda: next(
            (d for d in D.find_all(self.app(), role="dialog")
             if D.showing(d) and D.find_all(d, role="text", name="File name:")), None), 30)
        target = os.path.join(self.home, f"{TEMPLATE_DECK}.apkg")
        D.set_text(D.find(dialog, "the panel's file name field", role="text", name="File name:"),
                   target)
        D.press(D.find(dialog, "the panel's Save button", role="push button", name="Save"))
        D.wait_for("the package on disk", lambda: saved(target), 30)
        self.answer_saved_notice(target, "11-saved")
        with zipfile.ZipFile(target) as z:
            made = json.loads(sqlite3_models(z))
            used = sqlite3_rows(z, "select mid from notes")
        if model_id not in made or {str(m) for (m,) in used} != {model_id}:
            raise D.StepFailed(f"the package's notes use note types {used}, not the template's "
                               f"{model_id} (its note types: {list(made)})")


def collection_of(package):
    names = package.namelist()
    name = next((n for n in ("collection.anki21", "collection.anki2") if n in names), None)
    if not name:
        raise D.StepFailed(f"the package holds no collection: {names}")
    import tempfile
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "collection")
    with open(path, "wb") as f:
        f.write(package.read(name))
    return path


def sqlite3_rows(package, sql):
    con = sqlite3.connect(collection_of(package))
    try:
        return con.execute(sql).fetchall()
    finally:
        con.close()


def sqlite3_models(package):
    return sqlite3_rows(package, "select models from col")[0][0]


if __name__ == "__main__":
    sys.exit(run(Exports, STEPS))
