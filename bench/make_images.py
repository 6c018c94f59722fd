#!/usr/bin/python3
"""Makes the benchmark's pictures, once, under OUTDIR (default build/bench/bench-data, in the bench preset's build directory).

images/: a photograph from Debian's lomiri-wallpapers-16.04 package (the
largest JPEG in /usr/share/backgrounds, by name on a tie), scaled and cropped
to 1920 x 1080 and quantised to 256 colours for the 8-bit files; a flat-colour
cartoon of the same size (a few dozen filled shapes in 16 colours). Each is
written in every variant the module reads: BMP 8/24, PCX 8/24, GIF plain and
interlaced, TIFF uncompressed and LZW in one strip and in 16-row strips, and
the TIFF kinds the reader may learn (PackBits, Deflate, LZW with Predictor 2,
256 x 256 tiles), the TIFFs through libtiff's tiffcp.

seq/: 300 frames of 640 x 360 (a window panning over the photograph) as 8-bit
BMP, 24-bit BMP and GIF, and 10,000 names of one small BMP (hard links) for
counting.

Usage: bench/make_images.py [OUTDIR]. Files already made are kept.
"""
import glob
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

W, H = 1920, 1080
SEQ_W, SEQ_H, SEQ_N = 640, 360, 300
COUNT_N = 10000


def photo_source():
    jpgs = sorted(glob.glob("/usr/share/backgrounds/*.jpg"), key=lambda p: (-os.path.getsize(p), p))
    if not jpgs:
        sys.exit("make_images.py: no JPEG in /usr/share/backgrounds (install lomiri-wallpapers-16.04)")
    return jpgs[0]


def fit(im, w, h):
    """Scales im to cover w x h and crops the middle."""
    sw, sh = im.size
    scale = max(w / sw, h / sh)
    im = im.resize((max(w, round(sw * scale)), max(h, round(sh * scale))), Image.LANCZOS)
    x, y = (im.width - w) // 2, (im.height - h) // 2
    return im.crop((x, y, x + w, y + h))


def quantise(im):
    # Median cut, no dithering: deterministic and what a palette frame looks like.
    return im.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def cartoon():
    rnd = random.Random(12)
    colours = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(16)]
    im = Image.new("RGB", (W, H), colours[0])
    d = ImageDraw.Draw(im)
    for i in range(60):
        x0, y0 = rnd.randrange(W), rnd.randrange(H)
        x1, y1 = x0 + rnd.randrange(40, 600), y0 + rnd.randrange(40, 400)
        c = colours[1 + i % 15]
        if i % 3 == 0:
            d.ellipse((x0, y0, x1, y1), fill=c)
        elif i % 3 == 1:
            d.rectangle((x0, y0, x1, y1), fill=c)
        else:
            d.polygon([(x0, y0), (x1, y0 + 50), (x0 + 80, y1)], fill=c)
    pal = im.quantize(colors=16, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    return im, pal


def tiffcp(src, dst, *args):
    subprocess.run(["tiffcp", *args, src, dst], check=True)


def write_variants(out, name, rgb, pal):
    def path(suffix):
        return os.path.join(out, f"{name}-{suffix}")

    rgb.save(path("bmp24.bmp"))
    pal.save(path("bmp8.bmp"))
    rgb.save(path("pcx24.pcx"))
    pal.save(path("pcx8.pcx"))
    pal.save(path("gif.gif"), interlace=False, optimize=False)
    pal.save(path("gif-interlaced.gif"), interlace=True, optimize=False)
    base = {24: path("base24.tif"), 8: path("base8.tif")}
    rgb.save(base[24], compression=None)
    pal.save(base[8], compression=None)
    for bits in (24, 8):
        b = base[bits]
        tiffcp(b, path(f"tif{bits}.tif"), "-c", "none", "-r", str(H))
        tiffcp(b, path(f"tif{bits}-strips16.tif"), "-c", "none", "-r", "16")
        tiffcp(b, path(f"tif{bits}-lzw.tif"), "-c", "lzw", "-r", str(H))
        tiffcp(b, path(f"tif{bits}-lzw-strips16.tif"), "-c", "lzw", "-r", "16")
        tiffcp(b, path(f"tif{bits}-packbits.tif"), "-c", "packbits", "-r", "16")
        tiffcp(b, path(f"tif{bits}-deflate.tif"), "-c", "zip", "-r", "16")
        tiffcp(b, path(f"tif{bits}-lzw-predictor.tif"), "-c", "lzw:2", "-r", "16")
        tiffcp(b, path(f"tif{bits}-tiles.tif"), "-c", "none", "-t", "-w", "256", "-l", "256")
        os.remove(b)


def make_images(out):
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, ".done")
    if os.path.exists(stamp):
        return
    src = photo_source()
    photo = fit(Image.open(src).convert("RGB"), W, H)
    write_variants(out, "photo", photo, quantise(photo))
    write_variants(out, "cartoon", *cartoon())
    with open(os.path.join(out, "SOURCE"), "w") as f:
        f.write(src + "\n")
    open(stamp, "w").close()


def make_sequences(out):
    stamp = os.path.join(out, ".done")
    if os.path.exists(stamp):
        return
    for sub in ("bmp8", "bmp24", "gif", "count"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    big = fit(Image.open(photo_source()).convert("RGB"), W, H)
    # A window of 1280 x 720 panning right and down, scaled to 640 x 360.
    for i in range(SEQ_N):
        x, y = i * 2, i
        frame = big.crop((x, y, x + 1280, y + 720)).resize((SEQ_W, SEQ_H), Image.BILINEAR)
        pal = quantise(frame)
        frame.save(os.path.join(out, "bmp24", f"f{i:04d}.bmp"))
        pal.save(os.path.join(out, "bmp8", f"f{i:04d}.bmp"))
        pal.save(os.path.join(out, "gif", f"f{i:04d}.gif"), interlace=False, optimize=False)
    one = os.path.join(out, "count", "n00000.bmp")
    Image.new("P", (16, 16), 3).save(one)
    for i in range(1, COUNT_N):
        name = os.path.join(out, "count", f"n{i:05d}.bmp")
        if not os.path.exists(name):
            os.link(one, name)
    open(stamp, "w").close()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "bench", "bench-data")
    make_images(os.path.join(out, "images"))
    make_sequences(os.path.join(out, "seq"))
    print(out)


if __name__ == "__main__":
    main()
