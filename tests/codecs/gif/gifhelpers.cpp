/*
 * Makes the byte streams the GIF tests feed in and compare against, and runs the real encoder and
 * decoder on them. Pixel indices become codes in RootCodes or LzwCodes, codes become bytes in
 * PackCodes, and SubBlocks cuts those into the chain that BuildGif places in a whole file;
 * JoinSubBlocks undoes the cutting. Pictures are held top row first, so ToDIB turns them over
 * before EncodeToBytes hands them to EncodeGIFImage. No state is kept between calls, apart from
 * the output file that EncodeToBytes writes anew in the caller's directory.
 */
#include "gifhelpers.h"

#include <map>
#include <random>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"

// Codes 256, 0, 257 at code size 8 take 9 bits each, 27 in all, and give the bytes 00 01 04 04.
Bytes PackCodes(unsigned codeSize, const Codes& codes, size_t* pcBits) {
  const unsigned clear = 1u << codeSize;
  // next starts one below the first free entry because the first data code after a clear adds no
  // entry in a decoder. At code size 8 it goes from 257 to 512 after 255 data codes, so the code
  // after those has 10 bits.
  unsigned width = codeSize + 1, next = clear + 1;
  Bytes out;
  unsigned long acc = 0;
  unsigned bits = 0;
  size_t cBits = 0;
  for (unsigned code : codes) {
    // The mask keeps a code too large for the current width from spilling into the bits of the
    // next one.
    acc |= static_cast<unsigned long>(code & ((1u << width) - 1)) << bits;
    bits += width;
    cBits += width;
    while (bits >= 8) {
      out.push_back(static_cast<BYTE>(acc));
      acc >>= 8;
      bits -= 8;
    }
    // The clear code itself has gone out at the old width; the reset counts from the following
    // code.
    if (code == clear) {
      width = codeSize + 1;
      next = clear + 1;
    } else if (code != clear + 1) {
      next++;
      if (next == (1u << width) && width < 12) width++;
    }
  }
  // The last byte is filled up with zero bits, which *pcBits leaves out.
  if (bits > 0) out.push_back(static_cast<BYTE>(acc));
  if (pcBits) *pcBits = cBits;
  return out;
}

// cbBlock must be 1 to 255: 0 would never advance, and a larger count would not fit its byte.
// Empty data gives the terminator alone.
Bytes SubBlocks(const Bytes& data, size_t cbBlock, bool fTerminator) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += cbBlock) {
    size_t n = std::min(cbBlock, data.size() - i);
    out.push_back(static_cast<BYTE>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  if (fTerminator) out.push_back(0);
  return out;
}

Bytes ImageData(unsigned codeSize, const Codes& codes, size_t cbBlock) {
  Bytes out = {static_cast<BYTE>(codeSize)};
  Bytes blocks = SubBlocks(PackCodes(codeSize, codes), cbBlock);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

Bytes JoinSubBlocks(const Bytes& blocks, std::vector<size_t>* psizes) {
  Bytes out;
  size_t i = 0;
  while (i < blocks.size() && blocks[i] != 0) {
    size_t n = blocks[i];
    if (psizes) psizes->push_back(n);
    // A chain cut short yields the bytes that are there, while *psizes still gets the count as
    // stated.
    out.insert(out.end(), blocks.begin() + static_cast<long>(i + 1),
               blocks.begin() + static_cast<long>(std::min(blocks.size(), i + 1 + n)));
    i += 1 + n;
  }
  return out;
}

Bytes TestTriplets(size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; i++) out.insert(out.end(), {BYTE(i), BYTE(255 - i), BYTE(i * 7)});
  return out;
}

Bytes BuildGif(const GifLayout& s) {
  Bytes out = {'G', 'I', 'F'};
  out.insert(out.end(), s.version.begin(), s.version.end());
  AppendLe16(&out, s.screenW ? s.screenW : s.width);
  AppendLe16(&out, s.screenH ? s.screenH : s.height);
  out.push_back(static_cast<BYTE>((s.globalTable ? 0x80 : 0) | 0x70 | (s.globalSize & 7)));
  out.push_back(0);  // background colour index
  out.push_back(0);  // pixel aspect ratio
  if (s.globalTable) {
    // A globalSize of 1 gives 4 entries, 12 bytes. Keep it within 0 to 7, since the flag byte
    // holds its low three bits only.
    Bytes t = TestTriplets(size_t{2} << s.globalSize);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.insert(out.end(), s.beforeImage.begin(), s.beforeImage.end());
  out.push_back(0x2C);
  AppendLe16(&out, s.left);
  AppendLe16(&out, s.top);
  AppendLe16(&out, s.width);
  AppendLe16(&out, s.height);
  out.push_back(static_cast<BYTE>((s.localSize >= 0 ? 0x80 | s.localSize : 0) | (s.interlaced ? 0x40 : 0)));
  if (s.localSize >= 0) {
    // A local table unlike the global one: reversed entries.
    Bytes t = TestTriplets(size_t{2} << s.localSize);
    for (auto& b : t) b = static_cast<BYTE>(255 - b);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.insert(out.end(), s.imageData.begin(), s.imageData.end());
  out.insert(out.end(), s.afterImage.begin(), s.afterImage.end());
  return out;
}

Bytes Extension(BYTE label, const Bytes& data) {
  Bytes out = {0x21, label};
  Bytes blocks = SubBlocks(data, 255);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// Code size 2 gives a run of 2: next goes from 5 to 7, short of 8, and the width stays at 3 bits.
// The code size must be at least 2, or run would be 0 and the remainder below undefined.
Codes RootCodes(unsigned codeSize, const Bytes& pixels) {
  const unsigned clear = 1u << codeSize;
  // The width grows when the next entry reaches 2^(size + 1): from clear + 1
  // that takes clear - 1 data codes, so a clear code comes before that.
  const size_t run = clear - 2;
  Codes codes;
  for (size_t i = 0; i < pixels.size(); i++) {
    if (i % run == 0) codes.push_back(clear);
    codes.push_back(pixels[i]);
  }
  codes.push_back(clear + 1);
  return codes;
}

// Pixels 5, 5, 5, 5 at code size 8 give 256, 5, 258, 5, 257: the second pixel stores (5, 5) as
// 258, which the third and fourth... match up to the fourth, where (258, 5) is new.
Codes LzwCodes(unsigned codeSize, const Bytes& pixels, const LzwStyle& style) {
  const unsigned clear = 1u << codeSize;
  std::map<std::pair<unsigned, BYTE>, unsigned> table;
  unsigned next = clear + 2;
  Codes codes;
  if (style.fLeadingClear) codes.push_back(clear);
  bool fHave = false;
  unsigned prefix = 0;
  for (BYTE b : pixels) {
    if (!fHave) {
      prefix = b;
      fHave = true;
      continue;
    }
    auto it = table.find({prefix, b});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    codes.push_back(prefix);
    // Entries stop at code 4095, the largest that fits 12 bits; later strings still match what is
    // stored.
    if (next < 4096) table[{prefix, b}] = next++;
    prefix = b;
  }
  if (fHave) codes.push_back(prefix);
  if (style.fEndCode) codes.push_back(clear + 1);
  return codes;
}

Bytes MakePicture(Picture picture, int width, int height, unsigned seed) {
  Bytes out(static_cast<size_t>(width) * height);
  // The pinned hashes and lengths rest on the order of these draws, one per pixel along the rows,
  // so a change to it changes the expected output.
  std::mt19937 rng(seed);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      BYTE v = 0;
      switch (picture) {
        case Picture::kFlat:
          v = static_cast<BYTE>(seed);
          break;
        case Picture::kNoise:
          v = static_cast<BYTE>(rng());
          break;
        case Picture::kGradient: {
          // Smooth shading with a little grain, as a photograph quantized to
          // a palette looks.
          int g = (x * 160) / std::max(1, width) + (y * 95) / std::max(1, height) + static_cast<int>(rng() % 5);
          // The sum can reach 159 + 94 + 4 = 257, which would wrap to a dark index without the
          // limit.
          v = static_cast<BYTE>(std::min(255, g));
          break;
        }
        case Picture::kStripes:
          v = static_cast<BYTE>((x / 3 + y) % 4);
          break;
      }
      out[static_cast<size_t>(y) * width + x] = v;
    }
  return out;
}

Bytes ToDIB(const Bytes& indices, int width, int height) {
  // A width of 5 gives rows of 8 bytes, the 3 at the end left zero.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  Bytes dib(stride * height, 0);
  for (int y = 0; y < height; y++)
    std::copy_n(indices.begin() + static_cast<long>(y) * width, width,
                dib.begin() + static_cast<long>((height - 1 - y) * stride));
  return dib;
}

std::vector<RGBQUAD> TestPalette(size_t n) {
  std::vector<RGBQUAD> colors(n);
  for (size_t i = 0; i < n; i++) {
    BYTE r = static_cast<BYTE>((i & 7) * 36), g = static_cast<BYTE>(((i >> 3) & 7) * 36),
         b = static_cast<BYTE>((i >> 6) * 85);
    colors[i] = RGBQUAD{b, g, r, 0};
  }
  return colors;
}

Bytes EncodeToBytes(const TempDir& dir, const Bytes& dib, int width, int height) {
  const std::string path = dir / "encoded.bin";
  HMMIO hmmio = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_EXCLUSIVE | MMIO_WRITE);
  if (hmmio == nullptr) return {};
  std::vector<BYTE> work(kGIFEncodeWorkSize);
  const DWORD stride = (static_cast<DWORD>(width) + 3) & ~3u;
  HRESULT hr =
      EncodeGIFImage(hmmio, work.data(), dib.data(), static_cast<WORD>(width), static_cast<WORD>(height), stride);
  // Closed before the result is looked at, so that the handle is released on failure too and the
  // file is complete when read back.
  mmioClose(hmmio, 0);
  if (hr != AVIERR_OK) return {};
  return ReadBytes(path);
}

Bytes InterlaceOrder(const Bytes& rowsTopFirst, int width, int height) {
  Bytes out;
  // Ten rows come out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; passes that start beyond the last row add
  // nothing.
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; p++)
    for (int y = start[p]; y < height; y += step[p])
      out.insert(out.end(), rowsTopFirst.begin() + y * width, rowsTopFirst.begin() + (y + 1) * width);
  return out;
}

HRESULT DecodeBlocksIntoDIB(const Bytes& blocks, int width, int height, bool fInterlaced, Bytes* pdib) {
  Bytes data = {8};
  data.insert(data.end(), blocks.begin(), blocks.end());
  // The encoder's output carries no terminator, so the chain is ended here.
  data.push_back(0);
  HMMIO hmmio;
  HRESULT hr = OpenMemoryFile(data.data(), static_cast<LONG>(data.size()), &hmmio);
  if (hr != AVIERR_OK) return hr;
  std::vector<BYTE> work(kGIFDecodeWorkSize);
  const DWORD stride = (static_cast<DWORD>(width) + 3) & ~3u;
  hr = DecodeGIFImage(hmmio, work.data(), 256, static_cast<WORD>(width), static_cast<WORD>(height), fInterlaced,
                      pdib->data(), stride);
  mmioClose(hmmio, 0);
  return hr;
}
