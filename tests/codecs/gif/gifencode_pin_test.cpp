// The encoder's bytes against a frozen copy of its first version (one hash
// probe sequence per pixel, nothing cached), built here: every faster
// lookup must give the same codes, the same table clears and the same
// sub-blocks.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "codecs/gif/gifcodec.h"
#include "gifhelpers.h"

namespace {

constexpr DWORD kGIFHashSize = 5003;  // the first encoder's table: slots, a prime

using GifEncodeTest = PlatformTest;

// The first encoder, writing its sub-blocks into a byte vector: codes from
// the 5,003-slot table probed h, h + 1, h + 4, ..., a string not stored when
// no slot is found, a clear code when code 4,096 is given out.
Bytes FrozenEncode(const Bytes& topFirst) {
  std::vector<WORD> code(kGIFHashSize), prefix(kGIFHashSize);
  std::vector<BYTE> suffix(kGIFHashSize);
  Bytes out, block(260, 0);
  DWORD cHeld = 0;
  auto put = [&](DWORD c, DWORD cBits) {
    if (cHeld / 8 + 1 >= 255) {
      const DWORD cWhole = cHeld / 8;
      out.push_back(static_cast<BYTE>(cWhole));
      out.insert(out.end(), block.begin() + 1, block.begin() + 1 + cWhole);
      block[1] = block[cWhole + 1];
      cHeld %= 8;
    }
    const DWORD i = cHeld / 8 + 1, v = c << (cHeld % 8);
    block[i] = static_cast<BYTE>((cHeld % 8 ? block[i] : 0) | (v & 0xFF));
    block[i + 1] = static_cast<BYTE>(v >> 8);
    block[i + 2] = static_cast<BYTE>(v >> 16);
    cHeld += cBits;
  };
  std::fill(code.begin(), code.end(), 0);
  DWORD next = 258, cBits = 9, limit = 512;
  put(256, cBits);
  DWORD cur = topFirst[0];
  for (size_t i = 1; i < topFirst.size(); i++) {
    const BYTE c = topFirst[i];
    DWORD h = ((DWORD{c} << 5) ^ cur) % kGIFHashSize, d = 1;
    int found = -1;
    bool fEmpty = false;
    for (DWORD n = 0; n < kGIFHashSize; n++) {
      if (code[h] == 0) {
        fEmpty = true;
        break;
      }
      if (prefix[h] == cur && suffix[h] == c) {
        found = code[h];
        break;
      }
      h = (h + d) % kGIFHashSize;
      d += 2;
    }
    if (found >= 0) {
      cur = static_cast<DWORD>(found);
      continue;
    }
    put(cur, cBits);
    const DWORD given = next++;
    if (fEmpty) {
      code[h] = static_cast<WORD>(given);
      prefix[h] = static_cast<WORD>(cur);
      suffix[h] = c;
    }
    if (given == limit) {
      if (limit < 4096) {
        cBits++;
        limit *= 2;
      } else {
        put(256, cBits);
        std::fill(code.begin(), code.end(), 0);
        next = 258;
        cBits = 9;
        limit = 512;
      }
    }
    cur = c;
  }
  put(cur, cBits);
  put(257, (next == limit && limit < 4096) ? cBits + 1 : cBits);
  if (cHeld >= 254 * 8) put(0, 0);  // flushes a full block, adds no bits
  if (cHeld > 0) {
    const DWORD cb = (cHeld + 7) / 8;
    out.push_back(static_cast<BYTE>(cb));
    out.insert(out.end(), block.begin() + 1, block.begin() + 1 + cb);
  }
  return out;
}

// Noise of cColors colours, or a grainy gradient broken by flat patches (a
// quantised photograph), top row first.
Bytes Noise(int width, int height, unsigned cColors, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  for (BYTE& b : out) b = static_cast<BYTE>(rng() % cColors);
  return out;
}

Bytes Photo(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const bool fPatch = ((x / 37) ^ (y / 23)) % 5 == 0;
      const unsigned v = fPatch ? 200u + (x / 37) % 7 : (x * 3 + y * 2) / 7 + rng() % 3;
      out[static_cast<size_t>(y) * width + x] = static_cast<BYTE>(v);
    }
  return out;
}

// Flat shapes of 16 colours (discs on a plain ground), long strings on
// most rows.
Bytes Cartoon(int width, int height) {
  Bytes out(static_cast<size_t>(width) * height, 3);
  for (int k = 0; k < 40; k++) {
    const int cx = (k * 977) % width, cy = (k * 571) % height, r = 20 + (k * 37) % 90;
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); y++)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); x++)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) out[static_cast<size_t>(y) * width + x] = static_cast<BYTE>(k % 16);
  }
  return out;
}

// Bands of rows, flat and noisy in turn, of 1 to 7 rows each: the encoder
// changes its way of matching from row to row, and the table fills and
// clears across the changes.
Bytes Bands(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  bool fFlat = true;
  for (int y = 0; y < height;) {
    const int cRows = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < cRows && y < height; i++, y++)
      for (int x = 0; x < width; x++) out[static_cast<size_t>(y) * width + x] = static_cast<BYTE>(fFlat ? y % 5 : rng());
    fFlat = !fFlat;
  }
  return out;
}

// 3,839 pixel pairs, each new to the table, the last one (r, 255): code
// 4,096 is given out for that string and empties the table. Then r and 0,
// which must start afresh: nothing learnt of r before the clear may be
// believed after it.
Bytes PairsUpToClear() {
  // The lexicographic de Bruijn sequence of 256 symbols, every pair once: 0,
  // then a, b, a, b + 1, ... for each a (the pairs (a, a) and (a, b), (b, a)
  // for b > a), read cyclically.
  Bytes seq;
  for (int a = 0; a < 256; a++) {
    seq.push_back(static_cast<BYTE>(a));
    seq.push_back(static_cast<BYTE>(a));
    for (int b = a + 1; b < 256; b++) {
      seq.push_back(static_cast<BYTE>(b));
      seq.push_back(static_cast<BYTE>(a));
    }
    seq.pop_back();
  }
  std::set<int> pairs;
  size_t j = 3839;
  while (j < seq.size() && (seq[j] != 255 || seq[j - 1] == 255)) j++;
  Bytes out(seq.begin() + static_cast<long>(j - 3839), seq.begin() + static_cast<long>(j + 1));
  for (size_t i = 1; i < out.size(); i++) pairs.insert(out[i - 1] << 8 | out[i]);
  if (pairs.size() != 3839) return {};
  out.push_back(seq[j - 1]);
  for (int i = 0; i < 20; i++) out.push_back(static_cast<BYTE>(i % 2 ? 255 : 0));
  return out;
}

struct PinCase {
  const char* szName;
  int width, height;
  Bytes pixels;
};

TEST_F(GifEncodeTest, MatchesFrozenEncoder) {
  std::vector<PinCase> cases;
  for (int w = 1; w <= 17; w++)
    for (int h = 1; h <= 9; h += 4) {
      cases.push_back({"noise", w, h, Noise(w, h, 256, static_cast<unsigned>(w * 31 + h))});
      cases.push_back({"two colours", w, h, Noise(w, h, 2, static_cast<unsigned>(w * 7 + h))});
    }
  cases.push_back({"noise", 2000, 1500, Noise(2000, 1500, 256, 5)});
  cases.push_back({"noise of 3 colours", 3000, 1000, Noise(3000, 1000, 3, 6)});
  cases.push_back({"noise of 16 colours", 1500, 1000, Noise(1500, 1000, 16, 7)});
  cases.push_back({"photo", 1920, 1080, Photo(1920, 1080, 8)});
  cases.push_back({"gradient", 1280, 720, MakePicture(Picture::kGradient, 1280, 720, 9)});
  cases.push_back({"stripes", 999, 333, MakePicture(Picture::kStripes, 999, 333, 1)});
  cases.push_back({"flat", 4000, 3000, MakePicture(Picture::kFlat, 4000, 3000, 200)});
  cases.push_back({"one column", 1, 5000, Noise(1, 5000, 256, 10)});
  cases.push_back({"cartoon", 1920, 1080, Cartoon(1920, 1080)});
  cases.push_back({"flat and noisy bands", 700, 600, Bands(700, 600, 12)});
  cases.push_back({"noise of 2 colours", 2500, 800, Noise(2500, 800, 2, 13)});
  const Bytes pairs = PairsUpToClear();
  ASSERT_FALSE(pairs.empty());
  cases.push_back({"pairs up to a clear", static_cast<int>(pairs.size()), 1, pairs});
  TempDir dir;
  for (const PinCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.szName << " " << c.width << "x" << c.height);
    const Bytes out = EncodeToBytes(dir, ToDIB(c.pixels, c.width, c.height), c.width, c.height);
    ASSERT_EQ(out, FrozenEncode(c.pixels));
  }
}

}  // namespace
