#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes web/local-page/picture.png, the picture of the small local web page: an orange field
with a blue band across its middle, drawn here pixel by pixel (no image library needed)."""

import os
import struct
import zlib

WIDTH, HEIGHT = 240, 120
ORANGE = (0xF0, 0x80, 0x20)
BLUE = (0x20, 0x40, 0xC0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b""
    for y in range(HEIGHT):
        colour = BLUE if HEIGHT // 3 <= y < 2 * HEIGHT // 3 else ORANGE
        rows += b"\x00" + bytes(colour) * WIDTH
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web", "local-page", "picture.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
