// Header reading for messages and summaries. It names what it finds; it
// never decides that a frame reads (the module does), it only explains a
// refusal and tells the format column of `info`.
#include "frameheader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictrain/pixelcap.h"

namespace {

// A file read by offset; a read past the end gives false.
class Bytes {
 public:
  explicit Bytes(int fd) : m_fd(fd) {}
  // pread takes its own offset and leaves the descriptor's position alone, so the readers below
  // can jump about in any order. A short count and a system error both come back as false.
  bool Read(std::uint64_t ib, void* pv, std::size_t cb) const {
    return pread(m_fd, pv, cb, static_cast<off_t>(ib)) == static_cast<ssize_t>(cb);
  }
  // On a failed read *pv keeps the value it had, here and in U16 and U32, so a caller that
  // initialises its variable can go on with that value.
  bool U8(std::uint64_t ib, unsigned* pv) const {
    unsigned char b;
    if (!Read(ib, &b, 1)) return false;
    *pv = b;
    return true;
  }
  // Little-endian unless fBig.
  bool U16(std::uint64_t ib, bool fBig, unsigned* pv) const {
    unsigned char rgb[2];
    if (!Read(ib, rgb, 2)) return false;
    *pv = fBig ? (rgb[0] << 8 | rgb[1]) : (rgb[1] << 8 | rgb[0]);
    return true;
  }
  bool U32(std::uint64_t ib, bool fBig, std::uint32_t* pv) const {
    // The byte that lands on top is widened to 32 unsigned bits before its shift, since 0x80 << 24
    // does not fit a signed int. The other three stay below 2^24 and need no cast.
    unsigned char rgb[4];
    if (!Read(ib, rgb, 4)) return false;
    *pv = fBig ? (std::uint32_t{rgb[0]} << 24 | rgb[1] << 16 | rgb[2] << 8 | rgb[3])
               : (std::uint32_t{rgb[3]} << 24 | rgb[2] << 16 | rgb[1] << 8 | rgb[0]);
    return true;
  }

 private:
  // Borrowed: ReadFileHeader opens and closes it, so a Bytes must not be used after that close.
  int m_fd;
};

struct Name {
  unsigned u;
  const char* sz;
};

// TIFF 6.0 and its supplements: the Compression tag's values.
constexpr Name g_rgTiffCompression[] = {
    {1, "none"},        {2, "CCITT modified Huffman"}, {3, "CCITT T.4"}, {4, "CCITT T.6"},
    {5, "LZW"},         {6, "old-style JPEG"},         {7, "JPEG"},      {8, "Adobe Deflate"},
    {32773, "PackBits"}, {32946, "Deflate"},           {34712, "JPEG 2000"}, {34887, "LERC"},
    {34925, "LZMA"},    {50000, "Zstandard"},          {50001, "WebP"},  {52546, "JPEG XL"},
};
constexpr Name g_rgTiffPhotometric[] = {
    {0, "white is zero"}, {1, "black is zero"}, {2, "RGB"},    {3, "palette"}, {4, "transparency mask"},
    {5, "separated (CMYK)"}, {6, "YCbCr"},      {8, "CIE L*a*b*"}, {9, "ICC L*a*b*"}, {32844, "LogL"}, {32845, "LogLuv"},
};
// The table is searched only for a compression above 3, so the names from 4 on are the ones a
// message can show.
constexpr Name g_rgBmpCompression[] = {
    {0, "uncompressed"}, {1, "RLE8"}, {2, "RLE4"}, {3, "bit fields"}, {4, "JPEG"}, {5, "PNG"}, {6, "alpha bit fields"},
};

// For refusal texts: 7 in the TIFF compression table gives "7 (JPEG)", and a value the table lacks
// gives the bare number, so the text still tells what was found.
template <std::size_t N>
std::string Named(const Name (&rg)[N], unsigned u) {
  for (const Name& name : rg)
    if (name.u == u) return std::to_string(u) + " (" + name.sz + ")";
  return std::to_string(u);
}
// For the format column, where the number is left out: a value the table lacks reads "unknown".
template <std::size_t N>
const char* ShortName(const Name (&rg)[N], unsigned u) {
  for (const Name& name : rg)
    if (name.u == u) return name.sz;
  return "unknown";
}

// The pixel cap's reason, the module's own rule (pictrain/pixelcap.h), for a
// header that declares more pixels: the module refuses such a frame before
// it decodes it, and this says why.
void CheckPixels(std::uint64_t cx, std::uint64_t cy, FileHeader* phdr) {
  // A reason already found stays. The readers can therefore call this last without testing for one
  // themselves.
  if (!phdr->strReason.empty() || FramePixelsWithinCap(cx, cy)) return;
  char szReason[320];
  FormatPixelCapReason(cx, cy, szReason, sizeof(szReason));
  phdr->strReason = szReason;
}

void ReadBmp(const Bytes& bytes, std::uint64_t cbFile, FileHeader* phdr) {
  phdr->strFormat = "BMP";
  std::uint32_t cbHeader = 0, dwCompression = 0, dwOffBits = 0;
  unsigned cBits = 0;
  // The file header takes 14 bytes, with the offset of the pixels at byte 10. The info header
  // follows at byte 14 and begins with its own size, which decides where the other fields lie.
  if (!bytes.U32(10, false, &dwOffBits) || !bytes.U32(14, false, &cbHeader)) {
    phdr->strReason = "BMP file cut short inside its headers";
    return;
  }
  // The 12-byte header has 16-bit sizes, its depth at byte 24 and no compression field, so
  // dwCompression stays 0 and the file counts as uncompressed.
  if (cbHeader == 12) {
    if (!bytes.U16(24, false, &cBits)) return void(phdr->strReason = "BMP file cut short inside its headers");
  } else {
    if (!bytes.U16(28, false, &cBits) || !bytes.U32(30, false, &dwCompression))
      return void(phdr->strReason = "BMP file cut short inside its headers");
  }
  phdr->cBits = static_cast<int>(cBits);
  if (dwCompression == 1 || dwCompression == 2) phdr->strFormat += dwCompression == 1 ? " RLE8" : " RLE4";
  if (dwCompression == 3 || dwCompression == 6) phdr->strFormat += " bit fields";
  // The first test that matches gives the reason. The format has been named by then, so
  // compression 6 shows as "BMP bit fields" and is still refused as "6 (alpha bit fields)".
  if (cbHeader != 12 && cbHeader < 40)
    phdr->strReason = "BMP header of " + std::to_string(cbHeader) + " bytes is not read";
  else if (dwCompression > 3)
    phdr->strReason = "BMP compression " + Named(g_rgBmpCompression, dwCompression) + " is not read";
  else if (cBits != 1 && cBits != 4 && cBits != 8 && cBits != 16 && cBits != 24 && cBits != 32)
    phdr->strReason = "BMP with " + std::to_string(cBits) + " bits per pixel is not read";
  else if (dwOffBits >= cbFile)
    phdr->strReason = "BMP file cut short: its pixels would start at byte " + std::to_string(dwOffBits) +
                      " of " + std::to_string(cbFile);
  std::uint32_t dwWidth = 0, dwHeight = 0;
  unsigned uWidth = 0, uHeight = 0;
  // A negative height marks rows stored top down, so its magnitude counts: -480 is 480 rows. It is
  // taken in 64 bits because the magnitude of the lowest 32-bit value does not fit 32 signed bits.
  // A negative width is passed on as 0.
  if (cbHeader == 12 && bytes.U16(18, false, &uWidth) && bytes.U16(20, false, &uHeight))
    CheckPixels(uWidth, uHeight, phdr);
  else if (cbHeader != 12 && bytes.U32(18, false, &dwWidth) && bytes.U32(22, false, &dwHeight))
    CheckPixels(static_cast<std::int32_t>(dwWidth) < 0 ? 0 : dwWidth,
                static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(dwHeight))), phdr);
}

void ReadPcx(const Bytes& bytes, FileHeader* phdr) {
  phdr->strFormat = "PCX";
  unsigned uEncoding = 0, cBits = 0, cPlanes = 0;
  if (!bytes.U8(2, &uEncoding) || !bytes.U8(3, &cBits) || !bytes.U8(65, &cPlanes)) {
    phdr->strReason = "PCX file cut short inside its header";
    return;
  }
  // The depth is spread over planes: 1 bit in 4 planes gives 4, 8 bits in 3 planes give 24.
  phdr->cBits = static_cast<int>(cBits * cPlanes);
  if (uEncoding != 1) phdr->strReason = "PCX encoding " + std::to_string(uEncoding) + " is not read";
  // Left, top, right and bottom of the picture, the last two inclusive: 0 to 639 is 640 pixels.
  // Corners in the wrong order skip the check, as the unsigned difference would wrap to a huge
  // size.
  unsigned rgu[4] = {};
  if (bytes.U16(4, false, &rgu[0]) && bytes.U16(6, false, &rgu[1]) && bytes.U16(8, false, &rgu[2]) &&
      bytes.U16(10, false, &rgu[3]) && rgu[2] >= rgu[0] && rgu[3] >= rgu[1])
    CheckPixels(rgu[2] - rgu[0] + 1u, rgu[3] - rgu[1] + 1u, phdr);
}

// The depth of the global colour table, or of the first image's own table.
void ReadGif(const Bytes& bytes, std::uint64_t ibStart, FileHeader* phdr) {
  phdr->strFormat = "GIF";
  unsigned uPacked = 0;
  if (!bytes.U8(ibStart + 10, &uPacked)) return void(phdr->strReason = "GIF file cut short inside its header");
  // The signature and the screen descriptor take 13 bytes together; the global colour table, if
  // there is one, comes next.
  std::uint64_t ib = ibStart + 13;
  // The low three bits hold the depth less one. With 7 the depth is 8, and the table to skip is 3
  // << 8 = 768 bytes, three for each of 256 colours.
  if (uPacked & 0x80) {
    phdr->cBits = static_cast<int>((uPacked & 7) + 1);
    ib += 3u << ((uPacked & 7) + 1);
  }
  // Bounds the blocks walked in search of an image. When the count runs out, no reason is set and
  // the depth stays that of the global table.
  for (int cBlocks = 0; cBlocks < 1000; cBlocks++) {
    unsigned uIntro = 0;
    if (!bytes.U8(ib, &uIntro)) return void(phdr->strReason = "GIF file cut short before its first image");
    // An image descriptor: width at 5, height at 7, flags at 9 from its introducer. A local
    // table's depth replaces the global one, since it is the one this image uses.
    if (uIntro == 0x2C) {
      unsigned uLocal = 0;
      if (bytes.U8(ib + 9, &uLocal) && (uLocal & 0x80)) phdr->cBits = static_cast<int>((uLocal & 7) + 1);
      unsigned uWidth = 0, uHeight = 0;
      if (bytes.U16(ib + 5, false, &uWidth) && bytes.U16(ib + 7, false, &uHeight)) CheckPixels(uWidth, uHeight, phdr);
      return;
    }
    if (uIntro == 0x3B) return void(phdr->strReason = "GIF file without an image");
    if (uIntro != 0x21) return void(phdr->strReason = "GIF block " + std::to_string(uIntro) + " is not a GIF block");
    ib += 2;  // the introducer and the label, then sub-blocks up to an empty one
    // cb starts at 1 only to enter the loop. With ib at 102 and a length of 4 there, ib goes to
    // 103, then 107; the zero length at 107 leaves it at 108, on the next block.
    for (unsigned cb = 1; cb != 0; ib += cb)
      if (!bytes.U8(ib++, &cb)) return void(phdr->strReason = "GIF file cut short before its first image");
  }
}

void ReadTiff(const Bytes& bytes, bool fBig, FileHeader* phdr) {
  phdr->strFormat = "TIFF";
  std::uint32_t ibIfd = 0;
  unsigned cEntries = 0;
  if (!bytes.U32(4, fBig, &ibIfd) || !bytes.U16(ibIfd, fBig, &cEntries))
    return void(phdr->strReason = "TIFF file cut short before its first directory");
  // These values stand for tags the directory leaves out: without tag 259, for instance, the file
  // counts as uncompressed.
  unsigned uCompression = 1, uPhotometric = 1, cSamples = 1, uPlanar = 1, uPredictor = 1, cBits = 1, uFormat = 1;
  std::uint64_t cx = 0, cy = 0;
  for (unsigned i = 0; i < cEntries; i++) {
    // A 2-byte count precedes entries of 12 bytes: tag at 0, type at 2, number of values at 4,
    // value or offset at 8. In a directory at byte 8, entry 2 starts at 8 + 2 + 24 = 34.
    const std::uint64_t ib = ibIfd + 2 + 12ull * i;
    unsigned uTag = 0, uType = 0;
    std::uint32_t cValues = 0;
    if (!bytes.U16(ib, fBig, &uTag) || !bytes.U16(ib + 2, fBig, &uType) || !bytes.U32(ib + 4, fBig, &cValues))
      return void(phdr->strReason = "TIFF file cut short inside its first directory");
    // SHORT values sit in the entry itself when they fit; BitsPerSample
    // with more than two values is read from where the entry points.
    unsigned u = 0;
    std::uint32_t dw = 0;
    // A SHORT fills the first two bytes of the value field in either byte order, so it is read as
    // 16 bits, not 32. For 8, 8, 8 in tag 258 the field is an offset instead, and the first value
    // found there stands for every sample.
    if (uType == 3 && (cValues <= 2 || uTag != 258)) {
      bytes.U16(ib + 8, fBig, &u);
    } else if (uType == 3 && bytes.U32(ib + 8, fBig, &dw)) {
      bytes.U16(dw, fBig, &u);
    } else if (uType == 4 && bytes.U32(ib + 8, fBig, &dw)) {
      u = dw;
    }
    switch (uTag) {
      case 256: cx = u; break;
      case 257: cy = u; break;
      case 258: cBits = u; break;
      case 259: uCompression = u; break;
      case 262: uPhotometric = u; break;
      case 277: cSamples = u; break;
      case 284: uPlanar = u; break;
      case 317: uPredictor = u; break;
      case 339: uFormat = u; break;
    }
  }
  // The bits of one sample times the samples of a pixel: 8 by 3 gives 24.
  phdr->cBits = static_cast<int>(cBits * cSamples);
  if (uCompression != 1) phdr->strFormat += std::string(" ") + ShortName(g_rgTiffCompression, uCompression);
  // What the module's TIFF reader leaves out, most telling first. This
  // only explains a refusal: a kind the module reads is never refused.
  const bool fCompressionRead =
      uCompression == 1 || uCompression == 5 || uCompression == 8 || uCompression == 32946 || uCompression == 32773;
  // The predictor is looked at only for LZW and the two Deflate values; with other compressions
  // the tag cannot cause a refusal.
  const bool fPredicted = uCompression == 5 || uCompression == 8 || uCompression == 32946;
  // The test on cSamples below allows one sample beyond these: RGB passes with 4 and is refused
  // with 5.
  const unsigned cColorSamples = uPhotometric == 2 ? 3 : uPhotometric == 5 ? 4 : 1;
  if (!fCompressionRead)
    phdr->strReason = "TIFF compression " + Named(g_rgTiffCompression, uCompression) + " is not read";
  else if (uPhotometric == 4 || uPhotometric > 5)
    phdr->strReason = "TIFF photometric interpretation " + Named(g_rgTiffPhotometric, uPhotometric) + " is not read";
  else if (uFormat != 1)
    phdr->strReason = "TIFF with signed or floating-point samples is not read";
  else if (uPlanar != 1 && uPlanar != 2)
    phdr->strReason = "TIFF planar configuration " + std::to_string(uPlanar) + " is not read";
  else if (fPredicted && uPredictor > 2)
    phdr->strReason = "TIFF predictor " + std::to_string(uPredictor) + " is not read";
  else if (cBits != 1 && cBits != 2 && cBits != 4 && cBits != 8 && cBits != 16)
    phdr->strReason = "TIFF with " + std::to_string(cBits) + " bits per sample is not read";
  else if (cSamples > cColorSamples + 1)
    phdr->strReason = "TIFF with " + std::to_string(cSamples) + " samples per pixel is not read";
  CheckPixels(cx, cy, phdr);
}

}  // namespace

FileHeader ReadFileHeader(const std::string& strPath) {
  FileHeader hdr;
  // Not blocking on a FIFO or a device: what it is is known from fstat,
  // before any read, and only a regular file is read.
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    hdr.nErrno = errno;
    return hdr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Kept before close, which may set errno itself.
    hdr.nErrno = errno;
    close(fd);
    return hdr;
  }
  if (!S_ISREG(st.st_mode)) {
    // Opening a directory for reading succeeds, so the error that a read would give is filled in
    // by hand.
    if (S_ISDIR(st.st_mode))
      hdr.nErrno = EISDIR;
    else
      hdr.strReason = "not a regular file";
    close(fd);
    return hdr;
  }
  const Bytes bytes(fd);
  const auto cbFile = static_cast<std::uint64_t>(st.st_size);
  // Zeroed because a file under four bytes fails the read. The format tests then fall through to
  // the last reason, while an empty file gets its own.
  unsigned char rgb[4] = {};
  const bool fHead = bytes.Read(0, rgb, 4);
  if (cbFile == 0) {
    hdr.strReason = "the file is empty";
  } else if (fHead && rgb[0] == 'B' && rgb[1] == 'M') {
    ReadBmp(bytes, cbFile, &hdr);
  } else if (fHead && std::memcmp(rgb, "GIF8", 4) == 0) {
    ReadGif(bytes, 0, &hdr);
  } else if (fHead && (std::memcmp(rgb, "II*\0", 4) == 0 || std::memcmp(rgb, "MM\0*", 4) == 0)) {
    ReadTiff(bytes, rgb[0] == 'M', &hdr);
  } else if (fHead && rgb[0] == 0x0A) {
    ReadPcx(bytes, &hdr);
  } else if (unsigned char rgbAt128[4]; rgb[0] == 0 && bytes.Read(128, rgbAt128, 4) &&
                                          std::memcmp(rgbAt128, "GIF8", 4) == 0) {
    ReadGif(bytes, 128, &hdr);  // a GIF behind a 128-byte header
  } else {
    hdr.strReason = "not a BMP, PCX, GIF or TIFF file";
  }
  // The readers report through hdr and return here however they end, so this one close serves them
  // all.
  close(fd);
  return hdr;
}
