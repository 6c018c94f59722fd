/*
 * Builds TIFF files from plain sample values and, apart from that, works out the picture a reader
 * should give for the same values. BuildTiffKind cuts the samples into strips or tiles, packs and
 * compresses each one, hands it to a TiffBuilder and adds the directory entries last.
 * ExpectedPicture never looks at the built file: it goes from the samples through orientation,
 * colour and alpha, so a mistake in the writing cannot hide in the expectation. Both take the
 * samples pixel by pixel, top row first, whatever the planar setting.
 */
#include "codecs/tiff/tiffkinds.h"

#include <libdeflate.h>

#include <algorithm>

namespace {

// Bit i moves to bit 7 - i, so 0x06 becomes 0x60.
BYTE Reverse(BYTE b) {
  BYTE r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r = static_cast<BYTE>(r | (0x80 >> i));
  return r;
}

// Packs values of `bits` bits most significant first; 16, 24 and 32-bit
// values in the file's byte order.
void PutSample(Bytes* row, size_t* bitPos, DWORD v, WORD bits, bool fBig) {
  // Whole-byte depths leave bitPos alone, as a row has one depth throughout. The 24-bit value
  // 0x123456 is stored as 12 34 56 in a big-endian file and as 56 34 12 in a little-endian one.
  if (bits == 16 || bits == 24 || bits == 32) {
    const int cb = bits / 8;
    for (int i = 0; i < cb; i++) row->push_back(BYTE(v >> (8 * (fBig ? cb - 1 - i : i))));
    return;
  }
  if (bits == 8) {
    row->push_back(BYTE(v));
    return;
  }
  // bitPos counts the bits of the row so far, and a zero byte is added at each multiple of 8, so
  // unused bits at the row's end stay 0. The 4-bit samples 0xA and 0x5 share the byte 0xA5.
  for (int i = bits - 1; i >= 0; i--) {
    if (*bitPos % 8 == 0) row->push_back(0);
    if ((v >> i) & 1) row->back() = static_cast<BYTE>(row->back() | (0x80 >> (*bitPos % 8)));
    (*bitPos)++;
  }
}

}  // namespace

// A run of 3 to 128 equal bytes becomes the header 1 - run and the byte; a pair stays among the
// literals. The bytes 1 2 2 3 3 3 give 80, 02 01 02 02, FE 03, and empty input gives the 80 alone.
Bytes PackBitsEncode(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) run++;
    if (run >= 3) {
      out.push_back(static_cast<BYTE>(1 - static_cast<int>(run)));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    // Literals stop where three equal bytes start. No such triple starts at i itself, or the
    // branch above would have taken it, so lit ends as at least 1 and lit - 1 cannot wrap.
    while (i + lit < data.size() && lit < 128 &&
           !(i + lit + 2 < data.size() && data[i + lit] == data[i + lit + 1] && data[i + lit] == data[i + lit + 2]))
      lit++;
    out.push_back(static_cast<BYTE>(lit - 1));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + lit));
    i += lit;
  }
  // A no-op header between runs changes nothing.
  out.insert(out.begin(), 0x80);
  return out;
}

Bytes DeflateEncode(const Bytes& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(9);
  // The bound is the largest size the stream can take, so the compressor cannot run out of room;
  // the buffer is then cut to the real length.
  Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Strips and tiles share one path: a strip is a chunk as wide as the image. With planar 2 each
// sample has its own set of chunks, and each chunk then holds one sample per pixel.
Bytes BuildTiffKind(bool fBig, const TiffKind& k, bool fBigTIFF) {
  const bool tiled = k.tileWidth != 0;
  const WORD planes = k.planar == 2 ? k.samplesPerPixel : 1;
  const DWORD cw = tiled ? k.tileWidth : k.width;
  const DWORD cl = tiled ? k.tileLength : (k.rowsPerStrip ? k.rowsPerStrip : k.height);
  // Rounded up, so a partly filled chunk counts: 5 rows in strips of 2 make (5 + 1) / 2 = 3
  // strips.
  const DWORD across = (k.width + cw - 1) / cw, down = (k.height + cl - 1) / cl;
  const WORD sampsInChunk = planes == 1 ? k.samplesPerPixel : 1;
  auto sample = [&](DWORD x, DWORD y, WORD s) -> DWORD {
    // Tiles reach past the right and bottom edges; that padding is zero.
    if (x >= k.width || y >= k.height) return 0;
    return k.samples[(size_t{y} * k.width + x) * k.samplesPerPixel + s];
  };

  TiffBuilder b(fBig, fBigTIFF);
  std::vector<DWORD> offsets, counts;
  // Planes outermost, then rows of chunks, then left to right: the order in which TIFF numbers its
  // chunks, and so the order of offsets and counts.
  for (WORD p = 0; p < planes; p++) {
    for (DWORD cy = 0; cy < down; cy++) {
      for (DWORD cx = 0; cx < across; cx++) {
        // A tile is stored at full height, but the last strip holds just the rows left: 1 for the
        // third strip of 2 over 5 rows.
        const DWORD rows = tiled ? cl : std::min(cl, k.height - cy * cl);
        Bytes raw;
        for (DWORD r = 0; r < rows; r++) {
          // One chunk row, differenced from right to left when asked.
          std::vector<DWORD> vals;
          for (DWORD x = 0; x < cw; x++)
            for (WORD s = 0; s < sampsInChunk; s++)
              vals.push_back(sample(cx * cw + x, cy * cl + r, WORD(planes == 1 ? s : p)));
          if (k.predictor == 2) {
            const DWORD mask = k.bitsPerSample == 32 ? 0xFFFFFFFF : k.bitsPerSample == 16 ? 0xFFFF : 0xFF;
            // Going from the right keeps the left neighbour undifferenced until it has been used.
            // The distance sampsInChunk pairs samples of the same channel, and the first pixel
            // stays as it is. In 8 bits, 7 5 becomes 7 FE.
            for (size_t i = vals.size(); i-- > sampsInChunk;) vals[i] = (vals[i] - vals[i - sampsInChunk]) & mask;
          }
          Bytes row;
          // Starts again for each row, since TIFF rows begin on a byte boundary.
          size_t bitPos = 0;
          for (DWORD v : vals) PutSample(&row, &bitPos, v, k.bitsPerSample, fBig);
          raw.insert(raw.end(), row.begin(), row.end());
        }
        Bytes stored = k.compression == 5                             ? LzwEncode(raw)
                       : k.compression == 32773                       ? PackBitsEncode(raw)
                       : k.compression == 8 || k.compression == 32946 ? DeflateEncode(raw)
                                                                      : raw;
        // Comes after compression because FillOrder concerns the stored bytes; a reader turns them
        // back before decompressing.
        if (k.fillOrder == 2)
          for (BYTE& x : stored) x = Reverse(x);
        offsets.push_back(b.Data(stored));
        counts.push_back(static_cast<DWORD>(stored.size()));
      }
    }
  }
  // 0 can mean no map, since data offsets start past the 8 or 16 header bytes.
  const DWORD colorMap = k.colorMap.empty() ? 0 : b.Shorts(k.colorMap);
  // The builder keeps entries in the order given and TIFF wants tags ascending, so a new entry
  // belongs at its tag's place below. A SHORT ends at 65535, hence LONG for wider images.
  k.width > 0xFFFF ? b.Long(256, {k.width}) : b.Short(256, {k.width});
  b.Short(257, {k.height});
  b.Short(258, std::vector<DWORD>(k.samplesPerPixel, k.bitsPerSample));
  b.Short(259, {k.compression});
  b.Short(262, {static_cast<DWORD>(k.photometric)});
  // Like orientation, predictor and sample format below, this is written only when it differs from
  // TIFF's default, so a reader also meets files without the entry.
  if (k.fillOrder != 1) b.Short(266, {k.fillOrder});
  if (!tiled) b.Long(273, offsets);
  if (k.orientation != 1) b.Short(274, {k.orientation});
  b.Short(277, {k.samplesPerPixel});
  if (!tiled) {
    b.Long(278, {cl});
    b.Long(279, counts);
  }
  b.Short(284, {k.planar});
  if (k.predictor != 1) b.Short(317, {k.predictor});
  if (colorMap != 0) b.Raw(320, kShort, static_cast<DWORD>(k.colorMap.size()), colorMap);
  if (tiled) {
    b.Short(322, {k.tileWidth});
    b.Short(323, {k.tileLength});
    b.Long(324, offsets);
    b.Long(325, counts);
  }
  if (!k.extraSamples.empty()) b.Short(338, k.extraSamples);
  if (k.sampleFormat != 1) b.Short(339, std::vector<DWORD>(k.samplesPerPixel, k.sampleFormat));
  // These entries come after the rest, whatever their tags.
  if (k.extra) k.extra(b);
  return b.Build();
}

// Walks the picture as shown, finds the stored pixel behind each position and turns its samples
// into 8-bit colour.
TiffPicture ExpectedPicture(const TiffKind& k) {
  TiffPicture pic;
  const bool transposed = k.orientation >= 5;
  const DWORD W = k.width, H = k.height;
  pic.width = static_cast<LONG>(transposed ? H : W);
  pic.height = static_cast<LONG>(transposed ? W : H);
  const WORD base = k.photometric == 2 ? 3 : k.photometric == 5 ? 4 : 1;
  // A sample beyond the colour ones counts as alpha unless ExtraSamples marks the first of them 0,
  // unspecified.
  const bool hasAlpha = k.samplesPerPixel > base && (k.extraSamples.empty() || k.extraSamples[0] != 0);
  // Signed samples offset by half the range (their sign bit turned), so
  // that the minimum is 0; deeper samples by their high 8 bits, shallower
  // ones over 0 to 255 as libtiff maps grey.
  const WORD bits = k.bitsPerSample;
  // Shifting a 32-bit value by 32 is undefined, so that depth is set apart.
  const DWORD max = bits >= 32 ? 0xFFFFFFFF : (DWORD{1} << bits) - 1;
  auto level = [&](DWORD v) -> DWORD { return k.sampleFormat == 2 ? v ^ (DWORD{1} << (bits - 1)) : v; };
  auto to8 = [&](DWORD v) -> DWORD {
    v = level(v);
    // 16-bit 0x1234 gives 0x12; 4-bit 5 gives 5 x 255 / 15 = 85.
    if (bits >= 8) return v >> (bits - 8);
    return v * 255 / max;
  };
  for (LONG Y = 0; Y < pic.height; Y++) {
    for (LONG X = 0; X < pic.width; X++) {
      // The stored pixel a viewer shows at (X, Y).
      DWORD x = DWORD(X), y = DWORD(Y);
      // For orientation 6 and a stored image 3 wide and 2 high, the picture is 2 by 3 and its top
      // left pixel is stored at x = 0, y = 1, the bottom left.
      switch (k.orientation) {
        case 2:
          x = W - 1 - X;
          break;
        case 3:
          x = W - 1 - X;
          y = H - 1 - Y;
          break;
        case 4:
          y = H - 1 - Y;
          break;
        case 5:
          x = DWORD(Y);
          y = DWORD(X);
          break;
        case 6:
          x = DWORD(Y);
          y = H - 1 - X;
          break;
        case 7:
          x = W - 1 - Y;
          y = H - 1 - X;
          break;
        case 8:
          x = W - 1 - Y;
          y = DWORD(X);
          break;
        default:
          break;
      }
      const DWORD* s = &k.samples[(size_t{y} * W + x) * k.samplesPerPixel];
      BYTE r, g, bl;
      if (k.photometric == 3) {
        const size_t n = k.colorMap.size() / 3;
        r = BYTE(k.colorMap[s[0]] >> 8);
        g = BYTE(k.colorMap[n + s[0]] >> 8);
        bl = BYTE(k.colorMap[2 * n + s[0]] >> 8);
      } else if (k.photometric == 2) {
        r = BYTE(to8(s[0]));
        g = BYTE(to8(s[1]));
        bl = BYTE(to8(s[2]));
      } else if (k.photometric == 5) {
        // Black dims all three colours: K 55 leaves light 200, and C 155 then gives red 200 x 100
        // / 255 = 78.
        const DWORD light = 255 - to8(s[3]);
        r = BYTE(light * (255 - to8(s[0])) / 255);
        g = BYTE(light * (255 - to8(s[1])) / 255);
        bl = BYTE(light * (255 - to8(s[2])) / 255);
      } else {
        // WhiteIsZero grey of fewer than 8 bits: the reversed map,
        // (max - v) x 255 / max.
        DWORD v = k.photometric == 0 && bits < 8 && !hasAlpha ? (max - level(s[0])) * 255 / max
                  : k.photometric == 0                         ? 255 - to8(s[0])
                                                               : to8(s[0]);
        // The two WhiteIsZero formulas truncate differently: a 3-bit 1 gives 6 x 255 / 7 = 218 by
        // the reversed map, but 255 - 36 = 219 by the other.
        r = g = bl = BYTE(v);
      }
      if (hasAlpha) {
        // Associated alpha (ExtraSamples 1): the stored colour is divided
        // by its alpha, truncated as every peer reads it.
        const DWORD a = to8(s[base]);
        if (!k.extraSamples.empty() && k.extraSamples[0] == 1) {
          // Alpha 0 gives black rather than a division by zero, and a colour above its alpha is
          // held at 255. Colour 100 with alpha 128 gives 199.
          auto straight = [a](BYTE c) { return BYTE(a == 0 ? 0 : std::min<DWORD>(255, DWORD{c} * 255 / a)); };
          r = straight(r), g = straight(g), bl = straight(bl);
        }
        pic.alpha.push_back(BYTE(a));
      }
      pic.rgb.insert(pic.rgb.end(), {r, g, bl});
    }
  }
  return pic;
}
