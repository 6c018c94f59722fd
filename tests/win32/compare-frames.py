#!/usr/bin/env python3
"""Reads a numbered sequence that the handler wrote under Wine with Pillow
and compares each frame with the source sequence's pictures.
usage: compare-frames.py PREFIX EXT COUNT FOLDER   (PREFIX0000.EXT onwards)"""

import os
import sys

from framecheck import check_frames


def main():
    prefix, ext, count, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(os.path.join(folder, "expect.txt")) as f:
        expected = [line.split()[3] for line in f]
    if len(expected) != count:
        sys.exit(f"{folder}: {len(expected)} frames, not {count}")

    def matches(i, im):
        with open(os.path.join(folder, expected[i]), "rb") as g:
            return im.convert("RGB").tobytes() == g.read()

    check_frames(prefix, ext, count, matches, lambda i: f"the picture of {folder}'s frame {i}")
    print(f"{prefix}0000.{ext}: {count} frames, the same as {folder} (Pillow)")


if __name__ == "__main__":
    main()
