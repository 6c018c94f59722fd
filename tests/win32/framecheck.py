"""What the sequence comparers share: the numbered frames the handler wrote
(PREFIX0000.EXT onwards), each read by Pillow, held against the pictures
they should show, and no frame after the last."""

import os
import sys

from PIL import Image


def check_frames(prefix, ext, count, matches, expected):
    """Exits at the first frame i that matches(i, image) rejects, saying it
    is not expected(i), or at a frame numbered count; returns when all
    count frames match."""
    for i in range(count):
        name = f"{prefix}{i:04d}.{ext}"
        with Image.open(name) as im:
            if not matches(i, im):
                sys.exit(f"{name}: not {expected(i)} (Pillow)")
    if os.path.exists(f"{prefix}{count:04d}.{ext}"):
        sys.exit(f"{prefix}{count:04d}.{ext}: one frame too many")
