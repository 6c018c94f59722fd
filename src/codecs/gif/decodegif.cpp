// The GIF LZW decoder: a bit reader over the data sub-blocks, the string
// table with its output stack, and the row placement of the four interlace
// passes, all in the caller's work block.
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kMaxCodes = 4096;  // codes of 12 bits
constexpr WORD kNoPrefix = 0xFFFF;  // the prefix of a root

// Row placement: entry 0 for a non-interlaced image, entries 1 to 4 for the
// four interlace passes (GIF89a appendix E).
struct GIFPASS {
  LONG lStart;  // first image row of the pass
  LONG lStep;   // image rows between two rows of the pass
};
constexpr GIFPASS kPasses[5] = {{0, 1}, {0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Reads the next data sub-block into pbBlock (its count byte, then all its
// bytes in one read), for a code that needs more bits than are held.
// AVIERR_BADFORMAT for the block terminator: the data end before the last
// pixel.
HRESULT ReadSubBlock(HMMIO hmmio, LPBYTE pbBlock, DWORD* pcb) {
  BYTE bCount;
  HRESULT hr = ReadExact(hmmio, &bCount, 1);
  if (hr != AVIERR_OK) return hr;
  if (bCount == 0) return FailWith(AVIERR_BADFORMAT, "GIF image data ends before its last pixel");
  hr = ReadExact(hmmio, pbBlock, bCount);
  if (hr != AVIERR_OK) return hr;
  *pcb = bCount;
  return AVIERR_OK;
}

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
};

LPBYTE RowAddress(const GIFROWS& rows) { return rows.pbBits + static_cast<std::size_t>(rows.iRow) * rows.cbStride; }

// The current row is complete: gives it its padding and moves to the DIB
// row of the next image row. False when the image is complete.
bool NextRow(GIFROWS* pr) {
  LPBYTE pbRow = RowAddress(*pr);
  if (pbRow != pr->pbScratch)
    std::memcpy(pbRow + pr->cColumns, pr->pbScratch + pr->cColumns, pr->cbStride - pr->cColumns);
  if (--pr->cRowsLeft == 0) return false;
  pr->iRow -= pr->lStep;
  while (pr->iRow < 0 && pr->iPass < 4) {
    // Next pass; a pass whose start row lies at or beyond the height has no
    // rows and is skipped.
    pr->iPass++;
    pr->iRow = pr->cRows - 1 - kPasses[pr->iPass].lStart;
    pr->lStep = kPasses[pr->iPass].lStep;
  }
  return pr->iRow >= 0;
}

}  // namespace

HRESULT DecodeGIFImage(HMMIO hmmio, LPBYTE lpWork, UINT cColors, WORD wWidth, WORD wHeight, bool fInterlaced,
                       LPBYTE lpBits, DWORD cbStride) {
  if (wWidth == 0 || wHeight == 0 || cbStride < wWidth)
    return FailWith(AVIERR_BADFORMAT, "GIF image of %u x %u pixels is not read", static_cast<unsigned>(wWidth),
                    static_cast<unsigned>(wHeight));
  GIFDECODEWORK* pwork = reinterpret_cast<GIFDECODEWORK*>(lpWork);
  WORD* pwPrefix = pwork->rgwPrefix;
  BYTE* pbSuffix = pwork->rgbSuffix;
  LPBYTE pbBlock = pwork->rgbBlock;
  // The output stack holds a string with its first pixel lowest, its last
  // in the top slot.
  BYTE* const pbStackTop = pwork->rgbStack + kGIFDecodeStackSize;

  BYTE bCodeSize;
  HRESULT hr = ReadExact(hmmio, &bCodeSize, 1);
  if (hr != AVIERR_OK) return hr;
  // The format allows 2 to 8; real tools write 9 to 11 too (codes then
  // start wider, still at most 12 bits), and peers read them. Roots above
  // the colour count are refused as any such code is.
  if (bCodeSize < 2 || bCodeSize > 11)
    return FailWith(AVIERR_BADFORMAT, "GIF LZW minimum code size %u is not read (2 to 11 are)", bCodeSize);

  // The state right after a clear code: a stream that does not begin with
  // one is read as if it did.
  const DWORD uClear = 1u << bCodeSize;  // 4 to 2,048
  const DWORD uEnd = uClear + 1;
  DWORD cBits = bCodeSize + 1u;  // code width: 3 to 12
  DWORD uLimit = 1u << cBits;    // 2^code width: 8 to 4,096
  DWORD uNext = uClear + 1;      // entry under construction: clear + 1 to 4,096 (full)
  // Roots: strings of one pixel, themselves, with no prefix.
  for (DWORD u = 0; u < uClear; u++) {
    pwPrefix[u] = kNoPrefix;
    pbSuffix[u] = static_cast<BYTE>(u);
  }

  // The bit reader: a 64-bit accumulator filled from the sub-block in the
  // block buffer. Codes are packed from the lowest bit of each byte upwards;
  // the bytes of consecutive sub-blocks form one stream.
  std::uint64_t qwAcc = 0;  // unread bits, the next code's lowest
  DWORD cAcc = 0;            // bits in the accumulator: 0 to 64
  const BYTE* pbNext = pbBlock;  // the sub-block's bytes not yet in the accumulator
  const BYTE* pbEnd = pbBlock;

  GIFROWS rows{};
  rows.pbBits = lpBits;
  rows.cbStride = cbStride;
  rows.cRows = wHeight;
  rows.cColumns = wWidth;
  const LONG iScratchRow = (fInterlaced && wHeight >= 3 && wHeight % 2 == 1) ? 1 : 0;
  rows.pbScratch = lpBits + static_cast<std::size_t>(iScratchRow) * cbStride;
  rows.cRowsLeft = wHeight;
  rows.iPass = fInterlaced ? 1 : 0;
  rows.iRow = wHeight - 1;  // image row 0 starts every image
  rows.lStep = kPasses[rows.iPass].lStep;
  LPBYTE pbRow = RowAddress(rows);
  DWORD iColumn = 0;  // pixels stored in the current row: 0 to width - 1
  const DWORD cColumns = wWidth;

  // For each code, where its string was last written whole within one row
  // (its offset in the bits), or kNoPlace; and its length. A string found
  // there is copied from there instead of walked. On the stack: the work
  // block keeps its size.
  constexpr DWORD kNoPlace = 0xFFFFFFFF;
  DWORD rgdwPlace[kMaxCodes];
  WORD rgwLength[kMaxCodes];
  const std::size_t cbBits = static_cast<std::size_t>(cbStride) * wHeight;
  DWORD dwPlace = kNoPlace;  // where the string just written starts, if whole in its row and followed there
  DWORD cLength = 0;         // its length

  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      // With eight bytes of the sub-block left, the accumulator is topped up
      // to 56 bits or more in one step: the eight bytes are taken and as
      // many as fit are counted used.
      if (pbEnd - pbNext >= 8) {
        std::uint64_t qw;
        std::memcpy(&qw, pbNext, 8);
        qwAcc |= qw << cAcc;
        pbNext += (63 - cAcc) / 8;
        cAcc |= 56;
      }
    }
    if (cAcc < cBits) {
      // Refill: the sub-block's bytes while they fit, then further
      // sub-blocks while the code needs more bits.
      for (;;) {
        while (cAcc <= 56 && pbNext < pbEnd) {
          qwAcc |= std::uint64_t{*pbNext++} << cAcc;
          cAcc += 8;
        }
        if (cAcc >= cBits) break;
        DWORD cb = 0;
        hr = ReadSubBlock(hmmio, pbBlock, &cb);
        if (hr != AVIERR_OK) return hr;
        pbNext = pbBlock;
        pbEnd = pbBlock + cb;
      }
    }
    const DWORD uCode = static_cast<DWORD>(qwAcc) & (uLimit - 1);
    qwAcc >>= cBits;
    cAcc -= cBits;

    // The clear and end codes; a code above the next entry, or a root at or
    // above the colour count, breaks the stream.
    if (uCode - uClear <= 1) {
      // Before the last pixel: the image would be incomplete.
      if (uCode == uEnd) return FailWith(AVIERR_BADFORMAT, "GIF image data ends before its last pixel");
      // The clear code: an empty table and the first width again.
      uNext = uClear + 1;
      cBits = bCodeSize + 1u;
      uLimit = 1u << cBits;
      continue;
    }
    if (uCode > uNext)
      return FailWith(AVIERR_BADFORMAT, "GIF image data hold LZW code %u where the table ends at %u",
                      static_cast<unsigned>(uCode), static_cast<unsigned>(uNext));
    if (uCode < uClear && uCode >= cColors)
      return FailWith(AVIERR_BADFORMAT, "GIF image data hold colour %u of a table of %u", static_cast<unsigned>(uCode),
                      cColors);

    // The code's string, first pixel at pbString, cPixels long; bFirst its
    // first pixel. Every code, a root among them, is walked down its prefix
    // chain to the root, whose prefix is kNoPrefix. A code equal to the entry
    // under construction (a string followed by its own first pixel) ends in
    // that pixel, which its suffix does not hold yet.
    const BYTE* pbString;
    DWORD cPixels;
    BYTE bFirst;
    if constexpr (std::endian::native == std::endian::little) {
      // Copied eight bytes at a time, forwards: the string lies wholly
      // before the row position it goes to, so no load meets a byte this
      // copy stored but those past the string, overwritten later. The last
      // eight bytes copied end inside the row, before its last pixel.
      // Only entries made since the clear are looked at.
      const DWORD cCopy = uCode > uClear + 1 && uCode < uNext ? (DWORD{rgwLength[uCode]} + 7) & ~7u : 0;
      if (cCopy != 0 && iColumn + cCopy < cColumns && rgdwPlace[uCode] != kNoPlace &&
          rgdwPlace[uCode] + std::size_t{cCopy} <= cbBits) {
        const BYTE* pbFrom = lpBits + rgdwPlace[uCode];
        LPBYTE pbTo = pbRow + iColumn;
        std::uint64_t qw;
        std::memcpy(&qw, pbFrom, 8);
        std::memcpy(pbTo, &qw, 8);
        bFirst = static_cast<BYTE>(qw);
        if (uNext < kMaxCodes) pbSuffix[uNext++] = bFirst;
        for (DWORD i = 8; i < cCopy; i += 8) {
          std::memcpy(&qw, pbFrom + i, 8);
          std::memcpy(pbTo + i, &qw, 8);
        }
        cLength = rgwLength[uCode];
        dwPlace = static_cast<DWORD>(pbTo - lpBits);
        iColumn += cLength;
        goto update;
      }
    }
    {
      BYTE* pb = pbStackTop - 1;  // the walk down the stack starts below the top slot, kept for the last pixel
      DWORD uCur = pwPrefix[uCode];
      if constexpr (std::endian::native == std::endian::little) {
        // A string of up to 8 pixels that leaves the row unfinished is
        // gathered in a register, walked from its last pixel to its first
        // (which lands lowest), and stored at once; the bytes past it are
        // overwritten by the row's next pixels. A longer one leaves its last
        // eight pixels at the top of the stack, and the walk goes on below.
        if (iColumn + 8 < cColumns) {
          std::uint64_t qw = pbSuffix[uCode];
          DWORD n = 1;
          while (uCur != kNoPrefix && n < 8) {
            qw = qw << 8 | pbSuffix[uCur];
            uCur = pwPrefix[uCur];
            n++;
          }
          if (uCur == kNoPrefix) {
            bFirst = static_cast<BYTE>(qw);
            const DWORD iLast = 8 * (n - 1);
            if (uCode == uNext) qw = (qw & ~(std::uint64_t{0xFF} << iLast)) | std::uint64_t{bFirst} << iLast;
            if (uNext < kMaxCodes) pbSuffix[uNext++] = bFirst;
            std::memcpy(pbRow + iColumn, &qw, 8);
            dwPlace = static_cast<DWORD>(pbRow + iColumn - lpBits);
            cLength = n;
            iColumn += n;
            goto update;
          }
          pb = pbStackTop - 8;
          std::memcpy(pb, &qw, 8);
        }
      }
      while (uCur != kNoPrefix) {
        *--pb = pbSuffix[uCur];
        uCur = pwPrefix[uCur];
      }
      bFirst = pb == pbStackTop - 1 ? pbSuffix[uCode] : *pb;  // a root's suffix is itself
      if (uNext < kMaxCodes) pbSuffix[uNext++] = bFirst;
      pbStackTop[-1] = pbSuffix[uCode];
      pbString = pb;
      cPixels = static_cast<DWORD>(pbStackTop - pb);
    }

    // The string's pixels into the rows. Once the last row is complete the
    // image is done: pixels beyond it, a missing end code and whatever data
    // follow are not looked at.
    dwPlace = static_cast<DWORD>(pbRow + iColumn - lpBits);
    cLength = cPixels;
    for (;;) {
      const DWORD cFit = cColumns - iColumn < cPixels ? cColumns - iColumn : cPixels;
      std::memcpy(pbRow + iColumn, pbString, cFit);
      iColumn += cFit;
      if (iColumn < cColumns) break;
      dwPlace = kNoPlace;  // not followed in its row, or not whole in one
      if (!NextRow(&rows)) return AVIERR_OK;
      pbRow = RowAddress(rows);
      iColumn = 0;
      pbString += cFit;
      cPixels -= cFit;
      if (cPixels == 0) break;
    }

  update:
    // The next entry's prefix is this code; widen the codes when the next
    // entry needs another bit. A full table stays as it is, its codes 12
    // bits wide, until a clear code (the deferred clear of GIF89a).
    if (uNext == kMaxCodes) continue;
    pwPrefix[uNext] = static_cast<WORD>(uCode);
    // The next entry is this string and the pixel after it: where both lie
    // in one row, there.
    rgdwPlace[uNext] = dwPlace;
    rgwLength[uNext] = static_cast<WORD>(cLength + 1);  // 4,097 at most
    if (uNext == uLimit && uLimit < kMaxCodes) {
      cBits++;
      uLimit *= 2;
    }
  }
}
