#!/usr/bin/python3
"""Pillow as the peer for pixels.

pixels.py compare A B      prints "MAX MEAN": the largest and the mean
                           absolute difference of the two images' RGB values
pixels.py photo SRC W H OUT  writes SRC scaled to W x H as a 24-bit BMP
pixels.py bilevel OUT [COMPRESSION]  writes a 37 x 11 1-bit image of noise
                           (TIFF with COMPRESSION, e.g. group4)
pixels.py psnr A B         prints "PSNR COLOURS": B's PSNR against A in dB (99
                           when equal) and the colours B uses
pixels.py flat OUT         writes a 256 x 64 frame: its left half flat grey
                           (128, 128, 128), its right half a colour ramp
"""
import math
import sys
from PIL import Image


def rgb(path):
    with Image.open(path) as im:
        return im.convert("RGB")


def main():
    if sys.argv[1] == "compare":
        a, b = rgb(sys.argv[2]), rgb(sys.argv[3])
        if a.size != b.size:
            print("size %s %s" % (a.size, b.size))
            return 1
        diffs = [abs(x - y) for pa, pb in zip(a.getdata(), b.getdata()) for x, y in zip(pa, pb)]
        print("%d %.3f" % (max(diffs), sum(diffs) / len(diffs)))
        return 0
    if sys.argv[1] == "photo":
        with Image.open(sys.argv[2]) as im:
            im.convert("RGB").resize((int(sys.argv[3]), int(sys.argv[4])), Image.LANCZOS).save(sys.argv[5], "BMP")
        return 0
    if sys.argv[1] == "bilevel":
        im = Image.new("1", (37, 11))
        for y in range(11):
            for x in range(37):
                im.putpixel((x, y), (x * 7 + y * 13 + x * y) % 5 < 2)
        extra = {"compression": sys.argv[3]} if len(sys.argv) > 3 else {}
        im.save(sys.argv[2], **extra)
        return 0
    if sys.argv[1] == "psnr":
        a, b = rgb(sys.argv[2]), rgb(sys.argv[3])
        sq = sum((x - y) ** 2 for pa, pb in zip(a.getdata(), b.getdata()) for x, y in zip(pa, pb))
        mse = sq / (3 * a.size[0] * a.size[1])
        print("%.2f %d" % (10 * math.log10(255 * 255 / mse) if mse else 99, len(set(b.getdata()))))
        return 0
    if sys.argv[1] == "flat":
        im = Image.new("RGB", (256, 64), (128, 128, 128))
        for y in range(64):
            for x in range(128, 256):
                im.putpixel((x, y), ((x * 2) % 256, y * 4, (x + y * 3) % 256))
        im.save(sys.argv[2], "BMP")
        return 0
    return 2


sys.exit(main())
