#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes pdf/links.pdf: three pages of Helvetica text with the links a document carries.

  page 1: a web link (a link annotation over the words "the project guide", to
          https://example.org/guide), a web address written out without a link
          ("www.example.com/notes", found in the text), a jump to page 3 over the words
          "page 3", and a footnote mark "1" that jumps to its footnote on page 2;
  page 2: the footnote, at the foot of the page;
  page 3: the tables the first page sends the reader to.

Everything is written here, object by object. Run it from the corpus folder:
python3 make_links_pdf.py"""

import os

PAGE = (595, 842)  # points, A4
FONT_SIZE = 14


def text_width(s, size=FONT_SIZE):
    """Helvetica's advance widths (per 1000 units) for the characters used here."""
    widths = {
        " ": 278, ".": 278, "/": 278, ",": 278, "1": 556, "3": 556, ":": 278,
        "A": 667, "C": 722, "F": 611, "L": 556, "R": 722, "S": 667, "T": 611, "W": 944,
        "a": 556, "b": 556, "c": 500, "d": 556, "e": 556, "f": 278, "g": 556, "h": 556,
        "i": 222, "j": 222, "k": 500, "l": 222, "m": 833, "n": 556, "o": 556, "p": 556,
        "r": 333, "s": 500, "t": 278, "u": 556, "v": 500, "w": 722, "x": 500, "y": 500,
    }
    return sum(widths[c] for c in s) * size / 1000.0


def line(x, y, s, size=FONT_SIZE):
    return f"BT /F1 {size} Tf {x} {y} Td ({s}) Tj ET\n"


def link_rect(x, y, before, words, size=FONT_SIZE):
    """The rectangle over `words` set after `before` on the line at (x, y)."""
    x0 = x + text_width(before, size)
    return [round(x0, 2), y - 4, round(x0 + text_width(words, size), 2), y + size]


def build():
    objects = []  # bodies; object i + 1 is objects[i]

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page_ids = [add(None) for _ in range(3)]

    # Page 1: the links.
    x = 72
    s1 = "Read the project guide before you start."
    s2 = "Notes are kept at www.example.com/notes for everyone."
    s3 = "The tables are on page 3, after the footnote."
    s4 = "Footnotes sit at the foot of the next page"
    c1 = (line(72, 760, "Links in a document", 20) + line(x, 720, s1) + line(x, 690, s2)
          + line(x, 660, s3) + line(x, 630, s4)
          + line(round(72 + text_width(s4), 2) + 1, 636, "1", 9))
    web = add("<< /Type /Annot /Subtype /Link /Rect [%s] /Border [0 0 0] "
              "/A << /S /URI /URI (https://example.org/guide) >> >>"
              % " ".join(map(str, link_rect(x, 720, "Read ", "the project guide"))))
    jump = add("<< /Type /Annot /Subtype /Link /Rect [%s] /Border [0 0 0] "
               "/Dest [%d 0 R /XYZ 0 842 0] >>"
               % (" ".join(map(str, link_rect(x, 660, "The tables are on ", "page 3"))), page_ids[2]))
    mark_x = round(72 + text_width(s4), 2) + 1
    footnote = add("<< /Type /Annot /Subtype /Link /Rect [%s %s %s %s] /Border [0 0 0] "
                   "/Dest [%d 0 R /XYZ 0 120 0] >>"
                   % (mark_x - 1, 632, round(mark_x + text_width("1", 9) + 1, 2), 646, page_ids[1]))
    content1 = add(stream(c1))

    # Page 2: the footnote at its foot.
    c2 = (line(72, 760, "A page between", 20) + line(72, 720, "This page holds the footnote below.")
          + line(72, 100, "1 A footnote: the words the mark on the first page points to.", 10))
    content2 = add(stream(c2))

    # Page 3: the tables.
    c3 = line(72, 760, "Tables", 20) + line(72, 720, "The tables the first page sends you to.")
    content3 = add(stream(c3))

    resources = f"<< /Font << /F1 {font} 0 R >> >>"
    media = f"[0 0 {PAGE[0]} {PAGE[1]}]"
    objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages} 0 R >>"
    objects[pages - 1] = ("<< /Type /Pages /Kids [%s] /Count 3 >>"
                          % " ".join(f"{p} 0 R" for p in page_ids))
    objects[page_ids[0] - 1] = (f"<< /Type /Page /Parent {pages} 0 R /MediaBox {media} "
                                f"/Resources {resources} /Contents {content1} 0 R "
                                f"/Annots [{web} 0 R {jump} 0 R {footnote} 0 R] >>")
    objects[page_ids[1] - 1] = (f"<< /Type /Page /Parent {pages} 0 R /MediaBox {media} "
                                f"/Resources {resources} /Contents {content2} 0 R >>")
    objects[page_ids[2] - 1] = (f"<< /Type /Page /Parent {pages} 0 R /MediaBox {media} "
                                f"/Resources {resources} /Contents {content3} 0 R >>")
    return objects


def stream(data):
    raw = data.encode("latin-1")
    return "<< /Length %d >>\nstream\n%s\nendstream" % (len(raw), data)


def write(path, objects):
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += f"{i + 1} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "pdf", "links.pdf"), build())
