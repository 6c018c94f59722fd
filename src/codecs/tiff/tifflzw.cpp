// LZW strips of TIFF 6.0 (section 13): codes of 9 to 12 bits, most
// significant bit first, 256 Clear, 257 EndOfInformation, 258 the first free
// entry, and the code width growing one code early. Strict about strip ends:
// each strip begins with Clear and ends with EndOfInformation exactly when
// it has given RowsPerStrip rows or the image's last row.
//
// The rows are decoded straight into the frame: the first DIB row (the
// image's bottom row) is the working row, every completed row but the last
// is copied to its place, and the last is decoded where it belongs.
#include <cstddef>

#include "codecs/tiff/tiffint.h"
#include "frames/fileio.h"

namespace {

constexpr WORD kCodeClear = 256;
constexpr WORD kCodeEnd = 257;
constexpr DWORD kTableEntries = 4097;  // entries 0 to 4096
constexpr WORD kLimitMax = 4095;       // the limit at 12 bits

// The code table, one fixed block.
struct TIFFLZWTABLE {
  WORD rgwPrefix[kTableEntries];  // prefix[k]: the code whose string entry k extends
  BYTE rgbSuffix[kTableEntries];  // suffix[k]: the byte entry k appends
  BYTE rgbStack[kTableEntries];   // one code's string, its last byte at the bottom
};
static_assert(sizeof(TIFFLZWTABLE) == 16388, "the code table is one 16,388-byte block");

struct TIFFLZWSTATE {
  WORD* pwPrefix;   // prefix[k]: the code whose string entry k extends
  BYTE* pbSuffix;   // suffix[k]: the byte entry k appends
  BYTE* pbStack;    // one code's string, its last byte at the bottom
  WORD wNext;       // 257 to 4096: the entry the next data code completes
  WORD wWidth;      // 9 to 12 bits
  WORD wLimit;      // 511, 1023, 2047 or 4095; also the code mask
  DWORD dwAccum;    // bits read from the file; codes come from its low end
  UINT cBits;       // 0 to 19: pending bits in dwAccum, not yet in a code
  bool fExpectClear;
  bool fStripComplete;
  bool fImageComplete;
  DWORD cRowsInStrip;  // rows completed in this strip, 0 to RowsPerStrip
  DWORD ibWrite;       // 0 to cbTIFFRow: next byte of the working row
  std::size_t ibDest;  // offset of the DIB row the next completed row takes
};

// Reads the next code, a byte at a time. A file that ends first is a failed
// read.
HRESULT ReadTIFFCode(HMMIO hmmio, TIFFLZWSTATE* ps, WORD* pwCode) {
  while (ps->cBits < ps->wWidth) {
    BYTE b;
    HRESULT hr = ReadExact(hmmio, &b, 1);
    if (hr != AVIERR_OK) return hr;
    ps->dwAccum = ps->dwAccum << 8 | b;
    ps->cBits += 8;
  }
  ps->cBits -= ps->wWidth;
  *pwCode = static_cast<WORD>((ps->dwAccum >> ps->cBits) & ps->wLimit);
  return AVIERR_OK;
}

// A working row is complete: put it in DIB byte order and in its place.
void CompleteTIFFRow(const TIFFIMAGE& image, BYTE* lpData, TIFFLZWSTATE* ps) {
  FixTIFFRow(image, lpData);
  ps->ibDest -= image.cbDIBRow;
  if (ps->ibDest == 0) {
    // The image's last row, decoded in its own place.
    ps->fImageComplete = true;
    return;
  }
  hmemcpy(lpData + ps->ibDest, lpData, static_cast<LONG>(image.cbTIFFRow));
  ps->cRowsInStrip++;
  if (ps->cRowsInStrip == image.dwRowsPerStrip) ps->fStripComplete = true;
  ps->ibWrite = 0;
}

// Decodes one strip's codes, from its Clear to its EndOfInformation.
HRESULT DecodeTIFFStrip(HMMIO hmmio, const TIFFIMAGE& image, BYTE* lpData, TIFFLZWSTATE* ps) {
  for (;;) {
    WORD wCode;
    HRESULT hr = ReadTIFFCode(hmmio, ps, &wCode);
    if (hr != AVIERR_OK) return hr;
    if (ps->fExpectClear) {
      if (wCode != kCodeClear) return AVIERR_BADFORMAT;
      ps->fExpectClear = false;
    }

    // Clear: the table starts over at 9 bits; nothing is output.
    if (wCode == kCodeClear) {
      ps->wNext = kCodeEnd;
      ps->wWidth = 9;
      ps->wLimit = 511;
      continue;
    }
    // EndOfInformation: only where the strip or the image is complete.
    if (wCode == kCodeEnd) {
      if (ps->fStripComplete || ps->fImageComplete) return AVIERR_OK;
      return AVIERR_BADFORMAT;
    }

    BYTE* pbTop = ps->pbStack;  // the stack grows up from its bottom slot
    if (wCode < kCodeClear) {
      // A literal: its own byte, which also completes entry next.
      *pbTop++ = static_cast<BYTE>(wCode);
      ps->pbSuffix[ps->wNext] = static_cast<BYTE>(wCode);
    } else {
      // A table code: walk the prefix chain onto the stack above a reserved
      // bottom slot. The chain's first byte completes entry next; the last
      // byte is read after that, so a code equal to the old next (the
      // previous string and its own first byte) ends in that first byte.
      if (wCode > ps->wNext) return AVIERR_BADFORMAT;
      BYTE* pbBottom = pbTop++;
      // wLink walks the chain: each entry's prefix code, down to a literal.
      WORD wLink = ps->pwPrefix[wCode];
      while (wLink > kCodeClear) {
        // Every prefix lies below its entry, so the chain ends within the
        // table; the stack holds the longest string.
        if (pbTop == ps->pbStack + kTableEntries - 1) return AVIERR_BADFORMAT;
        *pbTop++ = ps->pbSuffix[wLink];
        wLink = ps->pwPrefix[wLink];
      }
      *pbTop++ = static_cast<BYTE>(wLink);
      ps->pbSuffix[ps->wNext] = static_cast<BYTE>(wLink);
      *pbBottom = ps->pbSuffix[wCode];
    }
    ps->wNext++;

    // Output, the most recently pushed byte first.
    while (pbTop != ps->pbStack) {
      if (ps->fStripComplete || ps->fImageComplete) return AVIERR_BADFORMAT;
      lpData[ps->ibWrite++] = *--pbTop;
      if (ps->ibWrite == image.cbTIFFRow) CompleteTIFFRow(image, lpData, ps);
    }

    // The entry the following data code completes.
    ps->pwPrefix[ps->wNext] = wCode;

    // Width: one bit more once next reaches the limit, up to 12 bits; a full
    // 12-bit table takes only Clear or EndOfInformation.
    if (ps->wNext < ps->wLimit) continue;
    if (ps->wNext > ps->wLimit) return AVIERR_BADFORMAT;
    if (ps->wLimit == kLimitMax) continue;
    ps->wWidth++;
    ps->wLimit = static_cast<WORD>((1u << ps->wWidth) - 1);
  }
}

}  // namespace

HRESULT DecodeTIFFLZW(HMMIO hmmio, bool fBigEndian, const TIFFSTRIPS& strips, const TIFFIMAGE& image, BYTE* lpData) {
  LPVOID lpTable;
  HRESULT hr = AllocBlock(GMEM_FIXED, sizeof(TIFFLZWTABLE), &lpTable);
  if (hr != AVIERR_OK) return hr;
  BlockGuard table(lpTable);

  TIFFLZWSTATE s{};
  TIFFLZWTABLE* ptable = static_cast<TIFFLZWTABLE*>(lpTable);
  s.pwPrefix = ptable->rgwPrefix;
  s.pbSuffix = ptable->rgbSuffix;
  s.pbStack = ptable->rgbStack;
  s.ibDest = std::size_t{image.cbDIBRow} * image.dwImageLength;
  s.fImageComplete = false;

  for (DWORD iStrip = 0; iStrip < strips.cStrips; iStrip++) {
    if (s.fImageComplete) return AVIERR_BADFORMAT;
    DWORD dwOffset;
    hr = GetTIFFStripOffset(hmmio, fBigEndian, strips, iStrip, &dwOffset);
    if (hr != AVIERR_OK) return hr;
    hr = SeekTIFF(hmmio, dwOffset);
    if (hr != AVIERR_OK) return hr;

    // next and the limit are set by the Clear that must come first.
    s.fExpectClear = true;
    s.wWidth = 9;
    s.wLimit = 511;
    s.cRowsInStrip = 0;
    s.ibWrite = 0;
    s.cBits = 0;
    s.fStripComplete = false;
    hr = DecodeTIFFStrip(hmmio, image, lpData, &s);
    if (hr != AVIERR_OK) return hr;
  }
  return s.fImageComplete ? AVIERR_OK : AVIERR_BADFORMAT;
}
