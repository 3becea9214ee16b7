#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws velmora.exe's icon: a cassette with the Spectrum's four stripes
on its label, as a Windows icon file with the sizes that Explorer asks for.

Usage: make_icon.py OUTPUT.ico

The drawing is a few shapes on a 256-unit square, each size rendered from
them with 4x4 samples a pixel for smooth edges. Sizes up to 64 are stored
as bitmaps, 256 as PNG, as Windows itself stores them. The icon is kept in
the tree beside this script, so that a build never depends on how this
Python's zlib compresses.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4

BODY = (0x2B, 0x2B, 0x2B)
EDGE = (0x55, 0x55, 0x55)
LABEL = (0xF2, 0xEF, 0xE6)
HEAD = (0x44, 0x44, 0x44)
# The Spectrum's bright red, yellow, green and cyan.
STRIPES = ((0xD7, 0x00, 0x00), (0xD7, 0xD7, 0x00), (0x00, 0xD7, 0x00), (0x00, 0xD7, 0xD7))


def in_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_circle(x, y, cx, cy, radius):
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The colour at a point of the 256-unit square, or None for none."""
    # The reels show through a window in the label; their hubs are holes.
    for cx in (104, 152):
        if in_circle(x, y, cx, 112, 6):
            return BODY
        if in_circle(x, y, cx, 112, 14):
            return LABEL
    if in_rounded(x, y, 80, 94, 176, 130, 8):
        return BODY
    if in_rounded(x, y, 34, 58, 222, 158, 10):
        # Diagonal stripes across the label's lower right corner.
        band = int((x + y - 282) // 18)
        if 0 <= band < len(STRIPES):
            return STRIPES[band]
        return LABEL
    # The head opening at the bottom, a trapezoid.
    if 176 <= y < 212 and 76 - (y - 176) * 12 / 36 <= x < 180 + (y - 176) * 12 / 36:
        return HEAD
    if in_rounded(x, y, 18, 44, 238, 212, 18):
        return BODY
    if in_rounded(x, y, 14, 40, 242, 216, 22):
        return EDGE
    return None


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    scale = 256 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            red = green = blue = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if colour is not None:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered:
                row.append((red // covered, green // covered, blue // covered, covered * 255 // SAMPLES ** 2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def as_bitmap(size, rows):
    """The icon's own bitmap: a header of twice the height, the pixels
    bottom row first as BGRA, then an all-clear mask (alpha decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def as_png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, as_png(size, rows) if size == 256 else as_bitmap(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        # 256 is written as 0 in the directory's byte-wide fields.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as icon:
        icon.write(directory + entries + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
