#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes pdf/photos.pdf: one page with two photographs and a caption of Helvetica text under
each, as a book or a report sets its pictures.

  left:  the lunar module in flight over a black sky (no writing anywhere on it);
  right: a rocket on its launch tower (the letters "USA" are painted small on its side).

The photographs are NASA's (public domain), as Debian's ckeditor package ships them among its
samples; their JPEG bytes go into the PDF as they are. Run it from the corpus folder:
python3 make_photo_pdf.py"""

import os

PAGE = (595, 842)  # points, A4
SAMPLES = "/usr/share/doc/ckeditor/examples/plugins/image2/samples/assets"
# Each photograph: its file, where its lower left corner stands and its width on the page (the
# height follows its own proportions), and the caption set under it.
PHOTOS = [
    ("image2.jpg", (72, 480), 260, "The lunar module over the Moon"),
    ("image1.jpg", (370, 480), 160, "A rocket on its launch tower"),
]
TITLE = "Pictures of the landing"
TEXT = "Both photographs are kept as they were taken."


def jpeg_size(data):
    """(width, height, components) from the JPEG's start-of-frame segment."""
    at = 2
    while at < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            height = int.from_bytes(data[at + 5:at + 7], "big")
            width = int.from_bytes(data[at + 7:at + 9], "big")
            return width, height, data[at + 9]
        at += 2 + length
    raise ValueError("no frame in the JPEG")


def line(x, y, s, size):
    return f"BT /F1 {size} Tf {x} {y} Td ({s}) Tj ET\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    objects = [None, None, None]  # catalog, pages, page; object i + 1 is objects[i]
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding /WinAnsiEncoding >>".encode())
    content = line(72, 780, TITLE, 20) + line(72, 750, TEXT, 12)
    images = []
    for n, (name, (x, y), width, caption) in enumerate(PHOTOS):
        with open(os.path.join(SAMPLES, name), "rb") as f:
            data = f.read()
        pw, ph, components = jpeg_size(data)
        height = round(width * ph / pw, 2)
        space = "/DeviceRGB" if components == 3 else "/DeviceGray"
        objects.append(f"<< /Type /XObject /Subtype /Image /Width {pw} /Height {ph} /ColorSpace "
                       f"{space} /BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>"
                       .encode() + b"\nstream\n" + data + b"\nendstream")
        images.append(f"/Im{n} {len(objects)} 0 R")
        content += f"q {width} 0 0 {height} {x} {y} cm /Im{n} Do Q\n"
        content += line(x, y - 20, caption, 11)
    raw = content.encode("latin-1")
    objects.append(b"<< /Length %d >>\nstream\n" % len(raw) + raw + b"\nendstream")
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objects[2] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE[0]} {PAGE[1]}] "
                  f"/Resources << /Font << /F1 4 0 R >> /XObject << {' '.join(images)} >> >> "
                  f"/Contents {len(objects)} 0 R >>").encode()

    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += f"{i + 1} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
            .encode())
    with open(os.path.join(here, "pdf", "photos.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
