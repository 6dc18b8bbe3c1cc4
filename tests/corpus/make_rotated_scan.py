#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes pdf/scan-rotated.pdf: three image-only pages, each a grey picture of two lines of
text and nothing else, scanned the wrong way round in the three ways a scanner does it:

  page 1: the picture lies on its side and the page's /Rotate 90 turns it upright on screen;
  page 2: the picture is upside down, and the page has no /Rotate;
  page 3: the picture lies on its side, and the page has no /Rotate.

ImageMagick draws the pictures; the PDF around the JPEGs is written here. Run it from the
corpus folder: python3 make_rotated_scan.py"""

import os
import subprocess
import tempfile

# Each page's lines: words no other document of the corpus holds.
PAGES = [
    (("Marigold violins hum softly", "Nine amber lighthouses"), 270, 90),
    (("Copper walruses debate loudly", "Eleven silver orchards"), 180, 0),
    (("Emerald tortoises wander north", "Twelve velvet canyons"), 90, 0),
]
PICTURE = (1240, 1754)  # an upright A4 page at 150 pixels an inch
PAGE = (595, 842)  # points


def picture(lines, turn, path):
    """A JPEG of the lines on an upright page, turned clockwise by `turn` degrees."""
    args = ["convert", "-size", f"{PICTURE[0]}x{PICTURE[1]}", "xc:white", "-fill", "black",
            "-font", "DejaVu-Sans", "-pointsize", "56"]
    for i, line in enumerate(lines):
        args += ["-annotate", f"+120+{300 + 120 * i}", line]
    args += ["-rotate", str(turn), "-colorspace", "Gray", "-type", "Grayscale",
             "-quality", "60", path]
    subprocess.run(args, check=True, timeout=60)
    with open(path, "rb") as f:
        return f.read()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    with tempfile.TemporaryDirectory() as work:
        for n, (lines, turn, rotate) in enumerate(PAGES):
            data = picture(lines, turn, os.path.join(work, f"{n}.jpg"))
            sideways = turn in (90, 270)
            pw, ph = (PICTURE[1], PICTURE[0]) if sideways else PICTURE
            w, h = (PAGE[1], PAGE[0]) if sideways else PAGE
            page, image, content = len(objects) + 1, len(objects) + 2, len(objects) + 3
            kids.append(f"{page} 0 R")
            stream = f"q {w} 0 0 {h} 0 0 cm /Im0 Do Q".encode()
            objects += [
                f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w} {h}] /Rotate {rotate} "
                f"/Resources << /XObject << /Im0 {image} 0 R >> >> /Contents {content} 0 R >>"
                .encode(),
                f"<< /Type /XObject /Subtype /Image /Width {pw} /Height {ph} /ColorSpace "
                f"/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>"
                .encode() + b"\nstream\n" + data + b"\nendstream",
                f"<< /Length {len(stream)} >>".encode() + b"\nstream\n" + stream
                + b"\nendstream",
            ]
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>".encode()
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(os.path.join(here, "pdf", "scan-rotated.pdf"), "wb") as f:
        f.write(bytes(out))


if __name__ == "__main__":
    main()
