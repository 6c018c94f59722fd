#!/usr/bin/env python3
"""Decodes an AVI with ffmpeg and compares it frame by frame with the source
sequence's pictures (expect.txt and the .rgb files of make-fixtures.py).
usage: compare-avi.py FILE.avi FOLDER"""

import os
import subprocess
import sys


def main():
    avi, folder = sys.argv[1], sys.argv[2]
    frames = []
    with open(os.path.join(folder, "expect.txt")) as f:
        for line in f:
            w, h, _bits, rgb = line.split()
            with open(os.path.join(folder, rgb), "rb") as g:
                frames.append((int(w), int(h), g.read()))
    w, h = frames[0][0], frames[0][1]
    if any((fw, fh) != (w, h) for fw, fh, _ in frames):
        sys.exit(f"{folder}: frames of several sizes cannot be one AVI")
    decoded = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True).stdout
    size = w * h * 3
    if len(decoded) != size * len(frames):
        sys.exit(f"{avi}: ffmpeg decoded {len(decoded) / size:g} frames, the source has {len(frames)}")
    for i, (_, _, rgb) in enumerate(frames):
        if decoded[i * size:(i + 1) * size] != rgb:
            sys.exit(f"{avi}: frame {i} differs from {folder}'s frame {i}")
    print(f"{avi}: {len(frames)} frames of {w}x{h}, the same as {folder} (ffmpeg)")


if __name__ == "__main__":
    main()
