// The GIF LZW decoder: a bit reader over the data sub-blocks, the string
// table, the row placement of the four interlace passes, and the step that
// puts one code's string into the rows. The table and the output stack live
// in the caller's work block.
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kMaxCodes = 4096;  // codes of 12 bits
constexpr WORD kNoPrefix = 0xFFFF;  // the prefix of a root
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Row placement: entry 0 for a non-interlaced image, entries 1 to 4 for the
// four interlace passes (GIF89a appendix E).
struct GIFPASS {
  LONG lStart;  // first image row of the pass
  LONG lStep;   // image rows between two rows of the pass
};
constexpr GIFPASS kPasses[5] = {{0, 1}, {0, 8}, {4, 8}, {2, 4}, {1, 2}};

// The bit reader: a 64-bit accumulator filled from the sub-block held in the
// block buffer, reading the next sub-block from the file when a code needs
// more bits than are held. Codes are packed from the lowest bit of each byte
// upwards; the bytes of consecutive sub-blocks form one stream.
struct GIFBITS {
  HMMIO hmmio;
  LPBYTE pbBlock;        // the sub-block buffer (255 bytes at most)
  const BYTE* pbNext;    // the sub-block's bytes not yet in the accumulator
  const BYTE* pbEnd;
  std::uint64_t qwAcc;   // unread bits, the next code's lowest
  DWORD cAcc;            // bits in the accumulator: 0 to 64

  // Reads the next data sub-block into the block buffer (its count byte,
  // then all its bytes in one read). AVIERR_BADFORMAT for the block
  // terminator: the data end before the last pixel.
  HRESULT ReadSubBlock() {
    BYTE bCount;
    HRESULT hr = ReadExact(hmmio, &bCount, 1);
    if (hr != AVIERR_OK) return hr;
    if (bCount == 0) return FailWith(AVIERR_BADFORMAT, "GIF image data ends before its last pixel");
    hr = ReadExact(hmmio, pbBlock, bCount);
    if (hr != AVIERR_OK) return hr;
    pbNext = pbBlock;
    pbEnd = pbBlock + bCount;
    return AVIERR_OK;
  }

  // The sub-block's bytes while they fit, then further sub-blocks while a
  // code of cBits needs more bits.
  HRESULT Refill(DWORD cBits) {
    for (;;) {
      while (cAcc <= 56 && pbNext < pbEnd) {
        qwAcc |= std::uint64_t{*pbNext++} << cAcc;
        cAcc += 8;
      }
      if (cAcc >= cBits) return AVIERR_OK;
      const HRESULT hr = ReadSubBlock();
      if (hr != AVIERR_OK) return hr;
    }
  }

  // The next code of cBits bits (uLimit is 2^cBits).
  HRESULT Next(DWORD cBits, DWORD uLimit, DWORD* puCode) {
    if constexpr (kLittleEndian) {
      // With eight bytes of the sub-block left, the accumulator is topped up
      // to 56 bits or more in one step: the eight bytes are taken and as
      // many as fit are counted used. Done before every code, not on a test
      // of the bit count, which would mispredict.
      if (pbEnd - pbNext >= 8) {
        std::uint64_t qw;
        std::memcpy(&qw, pbNext, 8);
        qwAcc |= qw << cAcc;
        pbNext += (63 - cAcc) / 8;
        cAcc |= 56;
      }
    }
    if (cAcc < cBits) {
      const HRESULT hr = Refill(cBits);
      if (hr != AVIERR_OK) return hr;
    }
    *puCode = static_cast<DWORD>(qwAcc) & (uLimit - 1);
    qwAcc >>= cBits;
    cAcc -= cBits;
    return AVIERR_OK;
  }
};

// The string table. Entry k is the string of entry prefix[k] followed by the
// pixel suffix[k]; a root (below the clear code) is its own pixel. Entries
// are made one code late: a code fixes the prefix of the next entry (itself)
// and the following code its suffix (its string's first pixel).
//
// Beside the chains, each entry's string is kept as where it lies and its
// length, so that it can be copied instead of walked: a root in the table of
// roots, an entry made since the clear where its string was written whole
// within one row of the bits (a code's string, and the next string's first
// pixel right after it in the row), or nullptr where it was not (split over
// two rows, or so near the end of the bits that an 8-byte step would read
// past them).
struct GIFTABLE {
  WORD* pwPrefix;
  BYTE* pbSuffix;
  const BYTE** ppbPlace;
  WORD* pwLength;
  const BYTE* pbBitsEnd;  // the byte after the bits
  DWORD uClear;      // 4 to 2,048; the end code follows it
  DWORD cFirstBits;  // the code width after a clear: the minimum code size + 1
  DWORD cBits;       // code width: 3 to 12
  DWORD uLimit;      // 2^code width: 8 to 4,096
  DWORD uNext;       // entry under construction: clear + 1 to 4,096 (full)

  // The state right after a clear code: an empty table and the first width
  // again. The entry "under construction" is the end code's slot, so the
  // first code after a clear makes no entry.
  void Clear() {
    uNext = uClear + 1;
    cBits = cFirstBits;
    uLimit = 1u << cBits;
  }

  // The first pixel of this code's string is the suffix of the entry under
  // construction; then this code is the prefix of the next, whose string is
  // where this one was written (pbPlace) and one pixel longer. The codes
  // widen when the next entry needs another bit. A full table stays as it
  // is, its codes 12 bits wide, until a clear code (the deferred clear of
  // GIF89a).
  void Add(DWORD uCode, BYTE bFirst, const BYTE* pbPlace, DWORD cLength) {
    if (uNext == kMaxCodes) return;
    pbSuffix[uNext++] = bFirst;
    if (uNext == kMaxCodes) return;
    pwPrefix[uNext] = static_cast<WORD>(uCode);
    const DWORD cbCopy = (cLength + 1 + 7) & ~7u;  // what copying it reads
    ppbPlace[uNext] = pbPlace != nullptr && static_cast<std::size_t>(pbBitsEnd - pbPlace) >= cbCopy ? pbPlace : nullptr;
    pwLength[uNext] = static_cast<WORD>(cLength + 1);  // 4,097 at most
    if (uNext == uLimit && uLimit < kMaxCodes) {
      cBits++;
      uLimit *= 2;
    }
  }
};

// Where the decoded pixels go: straight into the DIB row of the image row
// being decoded. Each row's padding is copied from the row decoded last (the
// "scratch" row), whose padding the decoder never writes: the bytes are
// those of assembling every row in that row and copying it out.
struct GIFROWS {
  LPBYTE pbBits;
  DWORD cbStride;         // bytes per DIB row
  LONG cRows;             // image height: 1 to 65535
  DWORD cColumns;         // image width: 1 to 65535
  const BYTE* pbScratch;  // DIB row 1 or 0: the row of the image row decoded last
  LONG cRowsLeft;         // image rows not yet complete, the current one included
  LONG iRow;              // DIB row of the image row being decoded
  LONG lStep;             // step of the current pass
  int iPass;              // 0 non-interlaced; 1 to 4 the passes
  LPBYTE pbRow;           // the current DIB row
  DWORD iColumn;          // pixels stored in the current row: 0 to width - 1

  void Start(LPBYTE lpBits, DWORD cbStrideIn, WORD wWidth, WORD wHeight, bool fInterlaced) {
    pbBits = lpBits;
    cbStride = cbStrideIn;
    cRows = wHeight;
    cColumns = wWidth;
    const LONG iScratchRow = (fInterlaced && wHeight >= 3 && wHeight % 2 == 1) ? 1 : 0;
    pbScratch = lpBits + static_cast<std::size_t>(iScratchRow) * cbStride;
    cRowsLeft = wHeight;
    iPass = fInterlaced ? 1 : 0;
    iRow = wHeight - 1;  // image row 0 starts every image
    lStep = kPasses[iPass].lStep;
    pbRow = RowAddress();
    iColumn = 0;
  }

  LPBYTE RowAddress() const { return pbBits + static_cast<std::size_t>(iRow) * cbStride; }

  // The current row is complete: gives it its padding and moves to the DIB
  // row of the next image row. False when the image is complete.
  bool NextRow() {
    if (pbRow != pbScratch) std::memcpy(pbRow + cColumns, pbScratch + cColumns, cbStride - cColumns);
    if (--cRowsLeft == 0) return false;
    iRow -= lStep;
    while (iRow < 0 && iPass < 4) {
      // Next pass; a pass whose start row lies at or beyond the height has
      // no rows and is skipped.
      iPass++;
      iRow = cRows - 1 - kPasses[iPass].lStart;
      lStep = kPasses[iPass].lStep;
    }
    if (iRow < 0) return false;
    pbRow = RowAddress();
    iColumn = 0;
    return true;
  }
};

// What putting one code's string into the rows gave: its first pixel (the
// suffix of the entry under construction), where it starts in the bits if
// it lies whole in one row and the next string's first pixel follows it
// there (else nullptr), and its length.
struct GIFSTRING {
  BYTE bFirst;
  const BYTE* pbPlace;
  DWORD cLength;
};

// Puts the string of uCode (a code the caller has checked: a root below the
// colour count, an entry made since the clear, or the entry under
// construction) into the rows, by the cheapest of three ways:
//
// 1. Copied from where it lies, eight bytes a step, when the table knows
//    such a place and the string rounded up to eight bytes fits in what is
//    left of the row: roots, and all but a few strings of an image.
// 2. Walked down the table into a register, when it has at most eight
//    pixels and the row has room for an 8-byte store: the short strings
//    that were split over two rows.
// 3. Walked down the table onto the output stack and copied from there
//    across as many rows as it spans: every other string.
//
// False when the image's last row is complete: pixels beyond it are not
// looked at.
inline bool EmitString(const GIFTABLE& table, DWORD uCode, BYTE* pbStackTop, GIFROWS* pr, GIFSTRING* ps) {
  const WORD* const pwPrefix = table.pwPrefix;
  const BYTE* const pbSuffix = table.pbSuffix;
  const DWORD cColumns = pr->cColumns;
  const DWORD iColumn = pr->iColumn;
  LPBYTE const pbTo = pr->pbRow + iColumn;

  if constexpr (kLittleEndian) {
    // 1. Copied forward. The source was written before this code, in
    // another row or wholly before this position in the same row, so every
    // pixel of the string is read where it is already final; what the steps
    // read and store past the string is overwritten by the next pixels. The
    // exception is the entry under construction: its place is the previous
    // string, right before this one, and its last pixel is this string's
    // first, which a string of up to eight pixels reads before its one step
    // stores it: stored again after the copy (a longer one reads it from
    // the first step's store). The last step ends inside the row, before
    // its last pixel.
    const BYTE* const pbFrom = table.ppbPlace[uCode];
    const DWORD cLength = table.pwLength[uCode];
    const DWORD cCopy = (cLength + 7) & ~7u;
    if (pbFrom != nullptr && iColumn + cCopy < cColumns) {
      std::uint64_t qw;
      std::memcpy(&qw, pbFrom, 8);
      std::memcpy(pbTo, &qw, 8);
      for (DWORD i = 8; i < cCopy; i += 8) {
        std::memcpy(&qw, pbFrom + i, 8);
        std::memcpy(pbTo + i, &qw, 8);
      }
      ps->bFirst = *pbTo;
      if (uCode == table.uNext) pbTo[cLength - 1] = ps->bFirst;
      ps->cLength = cLength;
      ps->pbPlace = pbTo;
      pr->iColumn = iColumn + cLength;
      return true;
    }
  }

  // The walk: every code, a root among them, down its prefix chain to the
  // root, whose prefix is kNoPrefix, from the string's last pixel to its
  // first. The entry under construction (a string followed by its own first
  // pixel) ends in that pixel, which its suffix does not hold yet.
  BYTE* pb = pbStackTop - 1;  // the walk down the stack starts below the top slot, kept for the last pixel
  DWORD uCur = pwPrefix[uCode];
  if constexpr (kLittleEndian) {
    if (iColumn + 8 < cColumns) {
      // 2. Gathered in a register, its first pixel lowest, and stored at
      // once; the bytes past it are overwritten by the row's next pixels. A
      // longer string leaves its last eight pixels at the top of the stack,
      // and the walk goes on below them.
      std::uint64_t qw = pbSuffix[uCode];
      DWORD n = 1;
      while (uCur != kNoPrefix && n < 8) {
        qw = qw << 8 | pbSuffix[uCur];
        uCur = pwPrefix[uCur];
        n++;
      }
      if (uCur == kNoPrefix) {
        const BYTE bFirst = static_cast<BYTE>(qw);
        const DWORD iLast = 8 * (n - 1);
        if (uCode == table.uNext) qw = (qw & ~(std::uint64_t{0xFF} << iLast)) | std::uint64_t{bFirst} << iLast;
        std::memcpy(pbTo, &qw, 8);
        ps->bFirst = bFirst;
        ps->pbPlace = pbTo;
        ps->cLength = n;
        pr->iColumn = iColumn + n;
        return true;
      }
      pb = pbStackTop - 8;
      std::memcpy(pb, &qw, 8);
    }
  }

  // 3. On the stack, its first pixel lowest and its last in the top slot.
  while (uCur != kNoPrefix) {
    *--pb = pbSuffix[uCur];
    uCur = pwPrefix[uCur];
  }
  const BYTE bFirst = pb == pbStackTop - 1 ? pbSuffix[uCode] : *pb;  // a root's suffix is itself
  pbStackTop[-1] = uCode == table.uNext ? bFirst : pbSuffix[uCode];
  ps->bFirst = bFirst;
  ps->pbPlace = pbTo;
  const BYTE* pbString = pb;
  DWORD cPixels = static_cast<DWORD>(pbStackTop - pb);
  ps->cLength = cPixels;
  for (;;) {
    const DWORD cFit = cColumns - pr->iColumn < cPixels ? cColumns - pr->iColumn : cPixels;
    std::memcpy(pr->pbRow + pr->iColumn, pbString, cFit);
    pr->iColumn += cFit;
    if (pr->iColumn < cColumns) return true;
    ps->pbPlace = nullptr;  // not followed in its row, or not whole in one
    if (!pr->NextRow()) return false;
    pbString += cFit;
    cPixels -= cFit;
    if (cPixels == 0) return true;
  }
}

}  // namespace

HRESULT DecodeGIFImage(HMMIO hmmio, LPBYTE lpWork, UINT cColors, WORD wWidth, WORD wHeight, bool fInterlaced,
                       LPBYTE lpBits, DWORD cbStride) {
  if (wWidth == 0 || wHeight == 0 || cbStride < wWidth)
    return FailWith(AVIERR_BADFORMAT, "GIF image of %u x %u pixels is not read", static_cast<unsigned>(wWidth),
                    static_cast<unsigned>(wHeight));
  GIFDECODEWORK* pwork = reinterpret_cast<GIFDECODEWORK*>(lpWork);

  BYTE bCodeSize;
  HRESULT hr = ReadExact(hmmio, &bCodeSize, 1);
  if (hr != AVIERR_OK) return hr;
  // The format allows 2 to 8; real tools write 9 to 11 too (codes then
  // start wider, still at most 12 bits), and peers read them. Roots above
  // the colour count are refused as any such code is.
  if (bCodeSize < 2 || bCodeSize > 11)
    return FailWith(AVIERR_BADFORMAT, "GIF LZW minimum code size %u is not read (2 to 11 are)", bCodeSize);

  // The places and lengths, and the roots' pixels that are their places
  // (with room for an 8-byte step), are on the stack: the work block keeps
  // its size.
  const BYTE* rgpbPlace[kMaxCodes];
  WORD rgwLength[kMaxCodes];
  BYTE rgbRoots[256 + 8] = {};
  const std::size_t cbBits = static_cast<std::size_t>(cbStride) * wHeight;
  GIFTABLE table{pwork->rgwPrefix, pwork->rgbSuffix, rgpbPlace, rgwLength, lpBits + cbBits, 1u << bCodeSize,
                 bCodeSize + 1u, 0, 0, 0};
  // A stream that does not begin with a clear code is read as if it did.
  table.Clear();
  for (DWORD u = 0; u < table.uClear; u++) {
    table.pwPrefix[u] = kNoPrefix;
    table.pbSuffix[u] = static_cast<BYTE>(u);
    // A root at 256 or above (minimum code sizes 9 to 11) is at or above
    // every colour count, refused before it is looked up.
    if (u < 256) rgbRoots[u] = static_cast<BYTE>(u);
    rgpbPlace[u] = u < 256 ? rgbRoots + u : nullptr;
    rgwLength[u] = 1;
  }
  const DWORD uEnd = table.uClear + 1;

  GIFBITS bits{hmmio, pwork->rgbBlock, pwork->rgbBlock, pwork->rgbBlock, 0, 0};
  GIFROWS rows;
  rows.Start(lpBits, cbStride, wWidth, wHeight, fInterlaced);
  BYTE* const pbStackTop = pwork->rgbStack + kGIFDecodeStackSize;

  for (;;) {
    DWORD uCode;
    hr = bits.Next(table.cBits, table.uLimit, &uCode);
    if (hr != AVIERR_OK) return hr;
    if (uCode - table.uClear <= 1) {
      // The end code before the last pixel: the image would be incomplete.
      if (uCode == uEnd) return FailWith(AVIERR_BADFORMAT, "GIF image data ends before its last pixel");
      table.Clear();
      continue;
    }
    // A code above the entry under construction, or a root at or above the
    // colour count, breaks the stream.
    if (uCode > table.uNext)
      return FailWith(AVIERR_BADFORMAT, "GIF image data hold LZW code %u where the table ends at %u",
                      static_cast<unsigned>(uCode), static_cast<unsigned>(table.uNext));
    if (uCode < table.uClear && uCode >= cColors)
      return FailWith(AVIERR_BADFORMAT, "GIF image data hold colour %u of a table of %u", static_cast<unsigned>(uCode),
                      cColors);
    GIFSTRING s;
    if (!EmitString(table, uCode, pbStackTop, &rows, &s)) return AVIERR_OK;
    table.Add(uCode, s.bFirst, s.pbPlace, s.cLength);
  }
}
