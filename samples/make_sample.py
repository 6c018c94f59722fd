#!/usr/bin/env python3
"""Writes the demo sequence shot0001.bmp ... shot0006.bmp: one small picture
(a sunrise over hills) at several depths and header forms, so that a reader
of the sequence meets a format change at every frame. Standard library only."""

import math
import os
import struct
import sys

W, H = 48, 32


def pixel(x, y, t):
    """The picture at frame t, as (r, g, b); row 0 is the top."""
    sun_y = 24 - 3 * t
    if (x - 30) ** 2 + (y - sun_y) ** 2 < 36:
        return (255, 220, 60)
    hill = 22 + 4 * math.sin(x / 6.0)
    if y > hill:
        return (40, 120 + 3 * (y - 20), 50)
    return (90 + 20 * t, 140 + 10 * t, 230)


def palette_index(rgb, palette):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, palette[i])))


def rows_indexed(t, palette, bits):
    """Packed rows, bottom first, padded to 4 bytes."""
    out = b""
    for y in reversed(range(H)):
        acc, nbits, row = 0, 0, bytearray()
        for x in range(W):
            acc = (acc << bits) | palette_index(pixel(x, y, t), palette)
            nbits += bits
            if nbits == 8:
                row.append(acc)
                acc, nbits = 0, 0
        if nbits:
            row.append(acc << (8 - nbits))
        row += b"\0" * (-len(row) % 4)
        out += row
    return out


def rows_rgb(t):
    out = b""
    for y in reversed(range(H)):
        row = bytearray()
        for x in range(W):
            r, g, b = (min(255, int(c)) for c in pixel(x, y, t))
            row += bytes((b, g, r))
        row += b"\0" * (-len(row) % 4)
        out += row
    return out


def bmp(bits, palette, data, core=False):
    if core:
        header = struct.pack("<IHHHH", 12, W, H, 1, bits)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, bits, 0, len(data), 2835, 2835, len(palette), 0)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + header + table + data


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    mono = [(0, 0, 0), (255, 255, 255)]
    sixteen = [(r, g, b) for r in (40, 255) for g in (120, 220) for b in (50, 230)] + [
        (90 + 20 * t, 140 + 10 * t, 230) for t in range(8)]
    grey = [(i, i, i) for i in range(256)]
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    frames = [
        bmp(1, mono, rows_indexed(0, mono, 1)),
        bmp(4, sixteen, rows_indexed(1, sixteen, 4)),
        bmp(4, sixteen, rows_indexed(2, sixteen, 4), core=True),
        bmp(8, cube, rows_indexed(3, cube, 8)),
        bmp(8, grey, rows_indexed(4, grey, 8)),
        bmp(24, [], rows_rgb(5)),
    ]
    for i, data in enumerate(frames, 1):
        with open(os.path.join(out_dir, "shot%04d.bmp" % i), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
