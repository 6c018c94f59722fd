#!/usr/bin/env python3
"""Decompression bombs and the files that carried the host's counters past
their range, made from nothing: small header-shaped seeds of each for the
fuzz corpus (`seeds`), or the full-size files (`full DIR`) for the
slow-input check, which must refuse every one of them at once. `seeds`
also writes the seeds of the host's conversions (fuzz_hostconvert: a
byte choosing the writer, the format's length, the format, the bits).

    makebombs.py seeds            # rewrites the seed files under fuzz/corpus/
    makebombs.py full DIR         # writes the full-size files into DIR
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, bits, compression, table, data):
    off = 14 + 40 + len(table)
    head = b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835,
                       len(table) // 4, 0)
    return head + info + table + data


def grey(n):
    return b"".join(bytes((i * 255 // max(n - 1, 1),) * 3) + b"\0" for i in range(n))


def tiff(width, height, bits, samples, compression, photometric, data):
    """Little-endian, one strip right after the header, the directory after it."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, compression), (262, 3, photometric),
               (273, 4, 8), (277, 3, samples), (278, 4, height), (279, 4, len(data))]
    ifd = 8 + len(data) + (len(data) & 1)
    out = b"II*\0" + struct.pack("<I", ifd) + data + b"\0" * (len(data) & 1)
    out += struct.pack("<H", len(entries))
    for tag, typ, value in entries:
        out += struct.pack("<HHI", tag, typ, 1) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
    return out + b"\0\0\0\0"


def gif(width, height, cb):
    """A GIF89a of one image: a 2-colour table, LZW minimum code size 2, and
    cb bytes of sub-blocks each holding codes of one repeated colour."""
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02"
    block = b"\xff" + bytes(255)
    out += block * (cb // len(block)) + b"\0;"
    return out


def bombs(scale):
    """(folder, name, bytes); scale 1 gives the full-size files, a small scale
    the seeds of the same shape."""
    full = scale == 1
    runs = 8_421_504 if full else 64
    rle8_runs = bytes((100, 7)) + bytes((255, 9)) * runs + b"\0\1"
    yield "bmp", "rle8-runs-past-any-counter-100x1.bmp", bmp(100, 1, 8, 1, grey(16), rle8_runs)
    rle4_end = (b"\0\1").ljust(120 - 14 - 40 - 64, b"\0")
    yield "bmp", "bomb-rle4-100000x100000.bmp", bmp(100000, 100000, 4, 2, grey(16), rle4_end)
    rle8_end = (b"\0\1").ljust(1080 - 14 - 40 - 1024, b"\0")
    yield "bmp", "bomb-rle8-46341x46341.bmp", bmp(46341, 46341, 8, 1, grey(256), rle8_end)
    # LZW codes of one colour run: a clear code, then the bytes of a stream
    # whose codes keep repeating (what matters is the header's 83 M rows).
    yield "tiff", "bomb-lzw-bilevel-8x83000000.tif", tiff(8, 83_000_000, 1, 1, 5, 1,
                                                          b"\x80" + b"\x00\x20\x08" * ((35_000 if full else 200) // 3))
    yield "gif", "bomb-65535x32768.gif", gif(65535, 32768, 793_000 if full else 1024)
    cz = zlib.compressobj(9)
    cbRaw = 262_000_000 if full else 65536
    data = b"".join(cz.compress(bytes(1 << 20)) for _ in range(cbRaw >> 20)) + cz.compress(bytes(cbRaw & 0xFFFFF)) + cz.flush()
    yield "tiff", "bomb-deflate-grey-30000x30000.tif", tiff(30000, 30000, 8, 1, 8, 1, data)


def host_seed(writer, width, height, bits, compression, colours, data, masks=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 0, 0, colours, 0)
    fmt = info + masks + grey(colours)
    return bytes((writer,)) + struct.pack("<H", len(fmt)) + fmt + data


def host_seeds():
    bmp_, pcx, gif_, tif = 0, 1, 2, 3
    yield "rle8-runs-past-the-edge", host_seed(gif_, 3, 2, 8, 1, 16, b"\xff\4\0\0\2\5\0\2\7\1\0\1")
    yield "rle4-absolute-odd", host_seed(pcx, 5, 2, 4, 2, 16, b"\0\5\x12\x34\x50\0\0\0\3\x9a\0\1")
    yield "rle8-bomb-header", host_seed(tif, 60000, 60000, 8, 1, 16, b"\0\1")
    yield "bitfields16-565", host_seed(gif_, 3, 2, 16, 3, 0, bytes(range(16)), struct.pack("<III", 0xF800, 0x7E0, 0x1F))
    yield "bitfields32-alpha", host_seed(pcx, 2, 2, 32, 3, 0, bytes(range(16)),
                                         struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    yield "rgb16-555", host_seed(tif, 3, 1, 16, 0, 0, bytes(range(8)))
    yield "rgb24-many-colours-topdown", host_seed(gif_, 17, -17, 24, 0, 0,
                                                  bytes((i * 37 + j * 11) & 255 for j in range(17) for i in range(52)))
    yield "rgb32-no-dither", host_seed(gif_ | 4, 5, 3, 32, 0, 0, bytes((i * 53) & 255 for i in range(60)))
    yield "mono-to-pcx", host_seed(pcx, 13, 2, 1, 0, 2, b"\xaa\xaa\0\0\x55\x55\0\0")
    yield "bits2-to-gif", host_seed(gif_, 5, 1, 2, 0, 4, b"\x1b\xc0\0\0")
    yield "rgb24-as-is-bmp", host_seed(bmp_, 1, 1, 24, 0, 0, b"\1\2\3\0")


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "seeds":
        for folder, name, data in bombs(0):
            # Each in its reader's seeds and in the dispatch's.
            for seeds in (folder, "frame"):
                with open(os.path.join(HERE, "corpus", seeds, name), "wb") as f:
                    f.write(data)
        os.makedirs(os.path.join(HERE, "corpus", "hostconvert"), exist_ok=True)
        for name, data in host_seeds():
            with open(os.path.join(HERE, "corpus", "hostconvert", name), "wb") as f:
                f.write(data)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "full":
        os.makedirs(sys.argv[2], exist_ok=True)
        for _, name, data in bombs(1):
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
