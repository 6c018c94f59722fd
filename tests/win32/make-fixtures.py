#!/usr/bin/env python3
"""Writes the sequences the Win32 tests open through Wine's AVIFile library,
each in its own folder with expect.txt: one line per frame, "width height
bits file.rgb", where bits is the depth the handler serves (8, 24 or 32) and
file.rgb the frame's pixels as Pillow sees them (RGB, top row first).

Pillow writes what it can; the forms it does not write (4-bit and 32-bit
BMP, the 12-byte core header, 16-colour planar PCX, big-endian TIFF) are
packed here by hand.  usage: make-fixtures.py DIR"""

import io
import os
import struct
import sys

from PIL import Image

W, H = 37, 23  # an odd width: every depth's rows need padding


def picture(t, w=W, h=H):
    """Frame t: bands, a diagonal and a corner mark, so that a flipped,
    shifted or mirrored frame differs."""
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            r = (x * 255 // max(1, w - 1) + 40 * t) % 256
            g = (y * 255 // max(1, h - 1)) % 256
            b = 200 if (x + y + t) % 7 == 0 else 60 + 20 * t
            if x < 4 and y < 3:
                r, g, b = 255, 255, 255
            px[x, y] = (r, g, b)
    return im


def quantized(t, colours, w=W, h=H):
    return picture(t, w, h).quantize(colours, dither=Image.Dither.NONE)


def bilevel(t, w=W, h=H):
    return picture(t, w, h).convert("L").point(lambda v: 255 if v > 110 else 0).convert("1")


def saved(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


def rows_bottom_up(im, bits, index):
    """Packed DIB rows of im, bottom row first, padded to 4 bytes; index(x, y)
    gives a pixel's value (an index, or bytes for 24 and 32 bits)."""
    out = bytearray()
    for y in reversed(range(im.height)):
        row = bytearray()
        if bits >= 24:
            for x in range(im.width):
                row += index(x, y)
        else:
            acc = n = 0
            for x in range(im.width):
                acc = (acc << bits) | index(x, y)
                n += bits
                if n == 8:
                    row.append(acc)
                    acc = n = 0
            if n:
                row.append(acc << (8 - n))
        row += b"\0" * (-len(row) % 4)
        out += row
    return bytes(out)


def palette_of(im):
    pal = im.getpalette()[: 3 * (max(im.getdata()) + 1)]
    return [tuple(pal[i : i + 3]) for i in range(0, len(pal), 3)]


def bmp_by_hand(im, bits, core=False):
    """A BMP of 4, 8 (im in mode P), 24 or 32 bits (im in mode RGB), with no
    resolution: its header is then the one the other readers give."""
    px = im.load()
    if bits >= 24:
        extra = b"\0" if bits == 32 else b""
        data = rows_bottom_up(im, bits, lambda x, y: bytes((px[x, y][2], px[x, y][1], px[x, y][0])) + extra)
        table = b""
    else:
        pal = im.getpalette()[: 3 * (1 << bits)]
        pal = [tuple(pal[i : i + 3]) for i in range(0, len(pal), 3)]
        pal += [(0, 0, 0)] * ((1 << bits) - len(pal))
        data = rows_bottom_up(im, bits, lambda x, y: px[x, y])
        table = b"".join(bytes((b, g, r)) if core else bytes((b, g, r, 0)) for r, g, b in pal)
    if core:
        head = struct.pack("<IHHHH", 12, im.width, im.height, 1, bits)
    else:
        head = struct.pack("<IiiHHIIiiII", 40, im.width, im.height, 1, bits, 0, len(data), 0, 0, 0, 0)
    off = 14 + len(head) + len(table)
    return struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off) + head + table + data


def pcx_planar16(im):
    """A 16-colour PCX: four bit planes of 1 bit, palette in the header."""
    px = im.load()
    pal = palette_of(im) + [(0, 0, 0)] * 16
    bpl = (im.width + 7) // 8
    bpl += bpl % 2
    head = struct.pack("<BBBBHHHHHH", 10, 5, 1, 1, 0, 0, im.width - 1, im.height - 1, 72, 72)
    head += b"".join(bytes(c) for c in pal[:16])
    head += struct.pack("<BBHH", 0, 4, bpl, 1) + b"\0" * 58
    body = bytearray()
    for y in range(im.height):
        for plane in range(4):
            line = bytearray(bpl)
            for x in range(im.width):
                if px[x, y] >> plane & 1:
                    line[x // 8] |= 0x80 >> (x % 8)
            for b in line:  # every byte as a run of one: valid, if not short
                body += bytes((0xC1, b))
    return head + bytes(body)


def tiff_rgb_big_endian(im):
    """An uncompressed big-endian RGB TIFF in one strip."""
    data = im.tobytes()
    entries = [
        (256, 3, 1, im.width), (257, 3, 1, im.height), (258, 3, 3, 8 + len(data) + 2 + 12 * 11 + 4),
        (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 3), (278, 3, 1, im.height),
        (279, 4, 1, len(data)), (284, 3, 1, 1), (339, 3, 1, 1),
    ]
    ifd_offset = 8 + len(data)
    ifd = struct.pack(">H", len(entries))
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1:
            ifd += struct.pack(">HHIHH", tag, typ, count, value, 0)
        else:
            ifd += struct.pack(">HHII", tag, typ, count, value)
    ifd += struct.pack(">I", 0)
    return b"MM\0*" + struct.pack(">I", ifd_offset) + data + ifd + struct.pack(">HHH", 8, 8, 8)


def write_sequence(folder, frames):
    """frames: (name, bytes of the file, picture it shows, depth served)."""
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, data, im, bits in frames:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        rgb = name + ".rgb"
        with open(os.path.join(folder, rgb), "wb") as f:
            f.write(im.convert("RGB").tobytes())
        lines.append(f"{im.width} {im.height} {bits} {rgb}\n")
    with open(os.path.join(folder, "expect.txt"), "w") as f:
        f.writelines(lines)


def every_form():
    """One frame in every format and depth read, all of one size, under one
    extension: the format changes at every frame, the size never."""
    t = iter(range(100))
    forms = []

    def add(data, im, bits):
        forms.append((data, im, bits))

    im = bilevel(next(t)); add(saved(im, "BMP"), im, 8)
    im = quantized(next(t), 16); add(bmp_by_hand(im, 4), im, 8)
    im = quantized(next(t), 256); add(saved(im, "BMP"), im, 8)
    im = picture(next(t)); add(saved(im, "BMP"), im, 24)
    im = picture(next(t)); add(bmp_by_hand(im, 32), im, 32)
    im = quantized(next(t), 200); add(bmp_by_hand(im, 8, core=True), im, 8)
    im = bilevel(next(t)); add(saved(im, "PCX"), im, 8)
    im = quantized(next(t), 16); add(pcx_planar16(im), im, 8)
    im = quantized(next(t), 256); add(saved(im, "PCX"), im, 8)
    im = picture(next(t)); add(saved(im, "PCX"), im, 24)
    im = quantized(next(t), 256); add(saved(im, "GIF", interlace=False), im, 8)
    im = quantized(next(t), 64); add(saved(im, "GIF", interlace=True), im, 8)
    im = quantized(next(t), 4); add(saved(im, "GIF"), im, 8)
    im = quantized(next(t), 256); add(b"\0" * 128 + saved(im, "GIF"), im, 8)
    im = bilevel(next(t)); add(saved(im, "TIFF"), im, 8)
    im = picture(next(t)).convert("L"); add(saved(im, "TIFF", compression="tiff_lzw"), im, 8)
    im = quantized(next(t), 256); add(saved(im, "TIFF"), im, 8)
    im = picture(next(t)); add(saved(im, "TIFF", compression="tiff_lzw"), im, 24)
    im = picture(next(t)); add(saved(im, "TIFF"), im, 24)
    im = picture(next(t)); add(tiff_rgb_big_endian(im), im, 24)
    # Deflate strips: libdeflate on Linux, zlib in pictrain.dll.
    im = picture(next(t)); add(saved(im, "TIFF", compression="tiff_adobe_deflate"), im, 24)
    im = quantized(next(t), 256); add(saved(im, "TIFF", compression="tiff_deflate"), im, 8)
    im = picture(next(t)).convert("L"); add(saved(im, "TIFF", compression="packbits"), im, 8)
    return [(f"f{i + 1:04d}.bmp", data, im, bits) for i, (data, im, bits) in enumerate(forms)]


def main():
    root = sys.argv[1]
    write_sequence(os.path.join(root, "all"), every_form())

    # 24 bits in every format that holds them, all with one header (Wine's
    # AVI writer stores any change of header between frames, even of the
    # resolution alone, as a palette change that its reader counts as a
    # frame): one AVI can store these.
    rgb = [picture(20 + i) for i in range(5)]
    write_sequence(os.path.join(root, "rgb"), [
        ("r0001.bmp", bmp_by_hand(rgb[0], 24), rgb[0], 24),
        ("r0002.bmp", saved(rgb[1], "PCX"), rgb[1], 24),
        ("r0003.bmp", saved(rgb[2], "TIFF", compression="tiff_lzw"), rgb[2], 24),
        ("r0004.bmp", tiff_rgb_big_endian(rgb[3]), rgb[3], 24),
        ("r0005.bmp", bmp_by_hand(rgb[4], 24), rgb[4], 24),
    ])

    # 32 bits, one header: what a frame server asking for 32-bit frames
    # gets as they are.
    rgb32 = [picture(70 + i) for i in range(3)]
    write_sequence(os.path.join(root, "rgb32"), [
        (f"q{i + 1:04d}.bmp", bmp_by_hand(im, 32), im, 32) for i, im in enumerate(rgb32)])

    # 8 bits with one palette of 256 colours in every format that holds
    # them, named .gif, again with one header: the frames a GIF sequence can
    # be written from.
    base = picture(30).quantize(256, dither=Image.Dither.NONE)
    pal = [picture(30 + i).quantize(palette=base, dither=Image.Dither.NONE) for i in range(4)]
    write_sequence(os.path.join(root, "pal"), [
        ("p0001.gif", saved(pal[0], "GIF", optimize=False), pal[0], 8),
        ("p0002.gif", bmp_by_hand(pal[1], 8), pal[1], 8),
        ("p0003.gif", saved(pal[2], "PCX"), pal[2], 8),
        ("p0004.gif", saved(pal[3], "TIFF"), pal[3], 8),
    ])

    # The size changes from frame to frame.
    a, b, c = picture(40, 16, 8), quantized(41, 256, 20, 10), picture(42, 9, 31)
    write_sequence(os.path.join(root, "sizes"), [
        ("s0001.tif", saved(a, "BMP"), a, 24),
        ("s0002.tif", saved(b, "GIF"), b, 8),
        ("s0003.tif", saved(c, "TIFF"), c, 24),
    ])

    # A name beyond ASCII, in a folder beyond ASCII.
    d, e = picture(50), quantized(51, 256)
    write_sequence(os.path.join(root, "bilder-\u00e4", "\u00e9t\u00e9\u4e2d"), [
        ("\u00e9t\u00e9\u4e2d0001.pcx", saved(d, "PCX"), d, 24),
        ("\u00e9t\u00e9\u4e2d0002.pcx", saved(e, "BMP"), e, 8),
    ])

    # Broken frames: the second has no known signature, the third ends
    # inside its first four bytes; a sequence whose first frame is broken.
    good = picture(60)
    write_sequence(os.path.join(root, "broken"), [("b0001.bmp", saved(good, "BMP"), good, 24)])
    with open(os.path.join(root, "broken", "b0002.bmp"), "wb") as f:
        f.write(b"XYZW\0\0")
    with open(os.path.join(root, "broken", "b0003.bmp"), "wb") as f:
        f.write(b"BM\0")
    os.makedirs(os.path.join(root, "badfirst"), exist_ok=True)
    with open(os.path.join(root, "badfirst", "c0001.bmp"), "wb") as f:
        f.write(b"XYZW\0\0")
    os.makedirs(os.path.join(root, "out"), exist_ok=True)


if __name__ == "__main__":
    main()
