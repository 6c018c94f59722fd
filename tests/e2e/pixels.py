#!/usr/bin/python3
"""Pillow as the peer for pixels.

pixels.py compare A B      prints "MAX MEAN": the largest and the mean
                           absolute difference of the two images' RGB values
pixels.py photo SRC W H OUT  writes SRC scaled to W x H as a 24-bit BMP
"""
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
    return 2


sys.exit(main())
