#!/usr/bin/env python3
"""Compares a numbered sequence that the handler wrote under Wine from an
AVI with ffmpeg's own decode of that AVI, frame by frame: each file as
Pillow reads it against ffmpeg's picture, both RGB.
usage: compare-ffmpeg.py FILE.avi PREFIX EXT COUNT   (PREFIX0000.EXT onwards)"""

import json
import os
import subprocess
import sys

from framecheck import check_frames


def main():
    avi, prefix, ext, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
         "-of", "json", avi], check=True, capture_output=True).stdout)
    w, h = probe["streams"][0]["width"], probe["streams"][0]["height"]
    decoded = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True).stdout
    size = w * h * 3
    if len(decoded) != size * count:
        sys.exit(f"{avi}: ffmpeg decoded {len(decoded) / size:g} frames, not {count}")
    check_frames(prefix, ext, count,
                 lambda i, im: im.size == (w, h) and im.convert("RGB").tobytes() == decoded[i * size:(i + 1) * size],
                 lambda i: f"ffmpeg's frame {i} of {avi}")
    print(f"{prefix}0000.{ext}: {count} frames, the same as ffmpeg's decode of {os.path.basename(avi)}")


if __name__ == "__main__":
    main()
