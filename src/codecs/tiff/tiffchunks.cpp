// The chunk table of a TIFF image: where each strip or tile lies, how many
// of its bytes the file holds, and the bound on what they may decode to.
//
// Bounded work: chunks are ordered by offset, and each one's bytes end
// where the next one begins (or the file ends), so the chunks' bytes
// together never exceed the file. Two chunks at one offset are refused, so
// no bytes are decoded twice. A chunk whose rows need more bytes than its
// codec can make of its bytes is refused before the frame is allocated.
// So the decoded rows are at most the codec's expansion (tiffdecode.h)
// times the file's length, and the frame at most 8 times that (a 1-bit row
// of 8 pixels, one byte in the file, is 8 bytes of the frame). CCITT rows
// are bounded by count too: at most 8 a byte (T.6).
#include <algorithm>

#include "codecs/tiff/tiffread.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

// The most raw bytes cbIn compressed bytes decode to, by compression: a
// factor of the bytes, or for CCITT of the rows they can hold.
std::uint64_t MaxRawBytes(const TIFFIMAGE& im, DWORD cbIn) {
  switch (im.wCompression) {
    case kCompressionLZW:
      return kLZWMaxExpansion * cbIn;
    case kCompressionDeflate:
    case kCompressionAdobeDeflate:
      return kDeflateMaxExpansion * cbIn;
    case kCompressionPackBits:
      return kPackBitsMaxExpansion * cbIn;
    case kCompressionJPEG:
      return kJPEGMaxExpansion * cbIn;
    case kCompressionZstd:
      return kZstdMaxExpansion * cbIn;
    case kCompressionSGILog:
      return kSGILogMaxExpansion * cbIn;
    case kCompressionSGILog24:
      return kSGILog24MaxExpansion * cbIn;
    case kCompressionLZMA:
      return kLZMAMaxExpansion * cbIn;
    case kCompressionWebP:
      return UINT64_MAX;  // no bound: the decoder checks the image's size
    case kCompressionCCITTRLE:
    case kCompressionCCITTFax3:
    case kCompressionCCITTFax4:
    case kCompressionCCITTRLEW:
      return std::min(TIFFCCITTMaxRows(im.wCompression, cbIn) * im.cbChunkRow, kCCITTMaxExpansion * cbIn);
    default:
      return cbIn;
  }
}

}  // namespace

void FreeTIFFChunks(TIFFCHUNKS* pchunks) {
  FreeBlock(pchunks->pdwOffset);
  FreeBlock(pchunks->pdwBytes);
  pchunks->pdwOffset = nullptr;
  pchunks->pdwBytes = nullptr;
}

HRESULT ReadTIFFChunks(HMMIO hmmio, const TIFFDIRECTORY& dir, const TIFFIMAGE& image, LONG cbFile,
                       TIFFCHUNKS* pchunks) {
  *pchunks = TIFFCHUNKS{};
  const TIFFFIELD& offsets = image.fTiled ? dir.tileOffsets : dir.stripOffsets;
  const TIFFFIELD& counts = image.fTiled ? dir.tileByteCounts : dir.stripByteCounts;

  // The chunks the image has; a file naming fewer leaves pixels unknown,
  // and those it names beyond them are not read.
  const std::uint64_t cNeeded = std::uint64_t{image.cPlanes} * image.cAcross * image.cDown;
  if (!image.fInterchange && cNeeded > offsets.entry.dwCount)
    return FailWith(AVIERR_BADFORMAT, "TIFF %s offsets name %u %s where the image has %llu",
                    image.fTiled ? "tile" : "strip", static_cast<unsigned>(offsets.entry.dwCount),
                    image.fTiled ? "tiles" : "strips", static_cast<unsigned long long>(cNeeded));
  // Each offset takes at least two bytes of the file (the two of a SHORT
  // pair inline): nothing is allocated for a table the file cannot hold.
  if (cNeeded > 2 && cNeeded * 2 > std::uint64_t(cbFile))
    return FailWith(AVIERR_FILEREAD, "TIFF file is cut short: it cannot hold the offsets of %llu chunks",
                    static_cast<unsigned long long>(cNeeded));
  const DWORD cChunks = static_cast<DWORD>(cNeeded);
  pchunks->cChunks = cChunks;

  LPVOID lpOffsets, lpBytes, lpOrder;
  HRESULT hr = AllocBlock(GMEM_FIXED, 4 * cChunks, &lpOffsets);
  if (hr != AVIERR_OK) return hr;
  pchunks->pdwOffset = static_cast<DWORD*>(lpOffsets);
  hr = AllocBlock(GMEM_FIXED, 4 * cChunks, &lpBytes);
  if (hr != AVIERR_OK) return hr;
  pchunks->pdwBytes = static_cast<DWORD*>(lpBytes);
  if (image.fInterchange) {
    // Old-style JPEG: the one stream of the whole image (cNeeded is 1).
    pchunks->pdwOffset[0] = image.dwInterchange;
    pchunks->pdwBytes[0] = image.cbInterchange != 0 ? image.cbInterchange : 0xFFFFFFFF;
  } else {
    hr = ReadTIFFValues(hmmio, image.fBigEndian, offsets.entry, cChunks, pchunks->pdwOffset);
    if (hr != AVIERR_OK) return hr;
  }
  // Byte counts, when every chunk has one; otherwise each chunk runs to the
  // next one (as libtiff estimates them).
  if (!image.fInterchange && counts.fPresent && counts.entry.dwCount >= cChunks) {
    hr = ReadTIFFValues(hmmio, image.fBigEndian, counts.entry, cChunks, pchunks->pdwBytes);
    if (hr != AVIERR_OK) return hr;
  } else if (!image.fInterchange) {
    std::fill(pchunks->pdwBytes, pchunks->pdwBytes + cChunks, 0xFFFFFFFF);
  }

  // Chunks in file order: each ends at the next one's start at the latest.
  hr = AllocBlock(GMEM_FIXED, 4 * cChunks, &lpOrder);
  if (hr != AVIERR_OK) return hr;
  BlockGuard order(lpOrder);
  DWORD* pdwOrder = static_cast<DWORD*>(lpOrder);
  const DWORD* pdwOffset = pchunks->pdwOffset;
  for (DWORD i = 0; i < cChunks; i++) pdwOrder[i] = i;
  std::sort(pdwOrder, pdwOrder + cChunks, [pdwOffset](DWORD a, DWORD b) { return pdwOffset[a] < pdwOffset[b]; });
  for (DWORD k = 0; k < cChunks; k++) {
    const DWORD i = pdwOrder[k];
    const DWORD dwOffset = pdwOffset[i];
    if (dwOffset >= DWORD(cbFile))
      return FailWith(AVIERR_FILEREAD, "TIFF file is cut short: %s %u starts at byte %u of %ld", image.fTiled ? "tile" : "strip",
                      static_cast<unsigned>(i), static_cast<unsigned>(dwOffset), static_cast<long>(cbFile));
    const DWORD dwEnd = k + 1 < cChunks ? pdwOffset[pdwOrder[k + 1]] : DWORD(cbFile);
    // The same bytes named twice would be decoded twice.
    if (dwEnd == dwOffset)
      return FailWith(AVIERR_FILEREAD, "TIFF %s offsets name byte %u twice", image.fTiled ? "tile" : "strip",
                      static_cast<unsigned>(dwOffset));
    pchunks->pdwBytes[i] = std::min(pchunks->pdwBytes[i], dwEnd - dwOffset);
  }

  // Every chunk's rows must be within reach of its bytes. Strips hold the
  // rows down to the image's last; tiles are stored whole.
  const DWORD cPerPlane = image.cAcross * image.cDown;
  for (DWORD i = 0; i < cChunks; i++) {
    const DWORD iDown = (i % cPerPlane) / image.cAcross;
    const std::uint64_t cRows =
        image.fTiled
            ? image.dwChunkLength
            : std::min<std::uint64_t>(image.dwChunkLength, image.dwHeight - std::uint64_t{iDown} * image.dwChunkLength);
    const std::uint64_t cbRaw = TIFFCodedBytes(image, static_cast<DWORD>(cRows));
    if (cbRaw > MaxRawBytes(image, pchunks->pdwBytes[i])) {
      if (!IsTIFFCCITT(image.wCompression))
        return FailWith(AVIERR_FILEREAD, "TIFF file is cut short: %s %u of %u bytes cannot hold its %llu rows",
                        image.fTiled ? "tile" : "strip", static_cast<unsigned>(i),
                        static_cast<unsigned>(pchunks->pdwBytes[i]), static_cast<unsigned long long>(cRows));
      return FailWith(AVIERR_FILEREAD,
                      "TIFF CCITT %s %u of %u bytes claims %llu rows of %u pixels, more than its bytes hold or this "
                      "reader takes from them (65,536 pixels a byte)",
                      image.fTiled ? "tile" : "strip", i, pchunks->pdwBytes[i], static_cast<unsigned long long>(cRows),
                      image.dwChunkWidth);
    }
    pchunks->cbMaxBytes = std::max(pchunks->cbMaxBytes, pchunks->pdwBytes[i]);
  }
  pchunks->cbMaxRaw = image.dwChunkLength * image.cbChunkRow;
  return AVIERR_OK;
}
