// The GIF LZW decoder: a bit reader over the data sub-blocks, the string
// table with its output stack, and the row placement of the four interlace
// passes, all in the caller's work block.
#include <cstring>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"

namespace {

constexpr UINT kMaxCodes = 4096;  // codes of 12 bits

// Row placement: entry 0 for a non-interlaced image, entries 1 to 4 for the
// four interlace passes (GIF89a appendix E).
struct GIFPASS {
  LONG lStart;  // first image row of the pass
  LONG lStep;   // image rows between two rows of the pass
};
constexpr GIFPASS kPasses[5] = {{0, 1}, {0, 8}, {4, 8}, {2, 4}, {1, 2}};

// The bit reader over the block buffer. Codes are packed from the lowest bit
// of each byte upwards; the bytes of consecutive sub-blocks form one stream.
struct GIFBITREADER {
  HMMIO hmmio;
  LPBYTE pbBlock;    // kGIFBlockBufferSize bytes
  DWORD cBitsHeld;   // unread bits held: 0 to 8 x 257
  DWORD iBitOffset;  // bit of the byte at iReadPos where the next code starts: 0 to 7
  DWORD iReadPos;    // byte holding the next code's first bit: 0 to 257
  DWORD cBytesHeld;  // bytes in the block buffer: 0 to 257
};

// Makes at least cBits (up to 12) bits available: keeps the bytes that hold
// unread bits, then appends sub-blocks until enough bits are held.
HRESULT RefillBits(GIFBITREADER* pbr, UINT cBits) {
  // The unread bits end at a byte boundary: 9 to 11 of them lie in the last
  // two bytes held, 1 to 8 in the last byte.
  DWORD cKeep = pbr->cBitsHeld > 8 ? 2 : (pbr->cBitsHeld > 0 ? 1 : 0);
  std::memmove(pbr->pbBlock, pbr->pbBlock + pbr->cBytesHeld - cKeep, cKeep);
  pbr->iReadPos = 0;
  pbr->cBytesHeld = cKeep;
  while (cBits > pbr->cBitsHeld) {
    BYTE bCount;
    HRESULT hr = ReadExact(pbr->hmmio, &bCount, 1);
    if (hr != AVIERR_OK) return hr;
    // The block terminator while a code is still to come: the data end
    // before the end code.
    if (bCount == 0) return AVIERR_BADFORMAT;
    hr = ReadExact(pbr->hmmio, pbr->pbBlock + pbr->cBytesHeld, bCount);
    if (hr != AVIERR_OK) return hr;
    pbr->cBytesHeld += bCount;
    pbr->cBitsHeld += 8 * DWORD{bCount};
  }
  return AVIERR_OK;
}

// Takes the next code of cBits bits from the stream.
HRESULT GetCode(GIFBITREADER* pbr, UINT cBits, WORD wMask, WORD* pwCode) {
  if (cBits > pbr->cBitsHeld) {
    HRESULT hr = RefillBits(pbr, cBits);
    if (hr != AVIERR_OK) return hr;
  }
  // Three bytes cover any code of up to 12 bits at any bit offset; bytes past
  // those held are masked away.
  const BYTE* pb = pbr->pbBlock + pbr->iReadPos;
  DWORD dw = DWORD{pb[0]} | DWORD{pb[1]} << 8 | DWORD{pb[2]} << 16;
  *pwCode = static_cast<WORD>((dw >> pbr->iBitOffset) & wMask);
  pbr->cBitsHeld -= cBits;
  pbr->iBitOffset += cBits;
  pbr->iReadPos += pbr->iBitOffset / 8;
  pbr->iBitOffset %= 8;
  return AVIERR_OK;
}

// Where the decoded pixels go: a scratch row inside the DIB, copied out to
// its DIB row each time it fills.
struct GIFROWS {
  LPBYTE pbBits;
  DWORD cbStride;    // bytes per DIB row
  LONG cRows;        // image height: 1 to 65535
  DWORD cColumns;    // image width: 1 to 65535
  LPBYTE pbScratch;  // DIB row 1 or 0: the row of the image row decoded last
  LONG iScratchRow;
  DWORD iColumn;   // pixels stored in the scratch row: 0 to width - 1
  LONG iRow;       // DIB row of the image row just completed: -1 to height - 1
  LONG lStep;      // step of the current pass
  int iPass;       // -1 before the first row; 0 non-interlaced; 1 to 4 the passes
  bool fComplete;  // the last row is in place
};

// The scratch row is full: find its DIB row and copy it there, unless it is
// the last row, which is already in place.
void PlaceRow(GIFROWS* pr) {
  pr->iRow -= pr->lStep;
  while (pr->iRow < 0 && pr->iPass < 4) {
    // Next pass; a pass whose start row lies at or beyond the height has no
    // rows and is skipped.
    pr->iPass++;
    pr->iRow = pr->cRows - 1 - kPasses[pr->iPass].lStart;
    pr->lStep = kPasses[pr->iPass].lStep;
  }
  if (pr->iRow == pr->iScratchRow || pr->iRow < 0) {
    pr->fComplete = true;
    return;
  }
  hmemcpy(pr->pbBits + static_cast<std::size_t>(pr->iRow) * pr->cbStride, pr->pbScratch,
          static_cast<LONG>(pr->cbStride));
  pr->iColumn = 0;
}

}  // namespace

HRESULT DecodeGIFImage(HMMIO hmmio, LPBYTE lpWork, UINT cColors, WORD wWidth, WORD wHeight, bool fInterlaced,
                       LPBYTE lpBits, DWORD cbStride) {
  if (wWidth == 0 || wHeight == 0 || cbStride < wWidth) return AVIERR_BADFORMAT;
  GIFDECODEWORK* pwork = reinterpret_cast<GIFDECODEWORK*>(lpWork);
  WORD* pwPrefix = pwork->rgwPrefix;
  BYTE* pbSuffix = pwork->rgbSuffix;
  BYTE* pbStack = pwork->rgbStack;

  BYTE bCodeSize;
  HRESULT hr = ReadExact(hmmio, &bCodeSize, 1);
  if (hr != AVIERR_OK) return hr;
  if (bCodeSize < 2 || bCodeSize > 8) return AVIERR_BADFORMAT;

  // The state right after a clear code: a stream that does not begin with
  // one is read as if it did.
  const WORD wClear = static_cast<WORD>(1u << bCodeSize);  // 4 to 256
  const WORD wEnd = static_cast<WORD>(wClear + 1);
  UINT cBits = bCodeSize + 1u;  // code width: 3 to 12
  DWORD dwLimit = DWORD{1} << cBits;  // 2^code width: 8 to 4,096
  WORD wMask = static_cast<WORD>(dwLimit - 1);
  DWORD dwNext = wClear + 1u;  // entry under construction: clear + 1 to 4,096 (full)

  GIFBITREADER br = {hmmio, pwork->rgbBlock, 0, 0, 0, 0};
  GIFROWS rows{};
  rows.pbBits = lpBits;
  rows.cbStride = cbStride;
  rows.cRows = wHeight;
  rows.cColumns = wWidth;
  rows.iScratchRow = (fInterlaced && wHeight >= 3 && wHeight % 2 == 1) ? 1 : 0;
  rows.pbScratch = lpBits + static_cast<std::size_t>(rows.iScratchRow) * cbStride;
  rows.lStep = 1;
  rows.iPass = fInterlaced ? 0 : -1;

  for (;;) {
    WORD wCode;
    hr = GetCode(&br, cBits, wMask, &wCode);
    if (hr != AVIERR_OK) return hr;

    DWORD cPixels;  // pixels on the stack, the last in the bottom slot
    if (wCode > wEnd) {
      // A table code: walk the prefix chain onto the stack above the bottom
      // slot. A code equal to the entry under construction (a string and its
      // own first pixel) needs no branch: its suffix is set below before the
      // bottom slot is filled from it.
      if (wCode > dwNext) return AVIERR_BADFORMAT;
      cPixels = 1;
      WORD wCur = pwPrefix[wCode];
      while (wCur > wClear) {
        pbStack[cPixels++] = pbSuffix[wCur];
        wCur = pwPrefix[wCur];
      }
      pbStack[cPixels++] = static_cast<BYTE>(wCur);
      if (dwNext < kMaxCodes) pbSuffix[dwNext++] = static_cast<BYTE>(wCur);
      pbStack[0] = pbSuffix[wCode];
    } else if (wCode == wClear) {
      // The clear code: an empty table and the first width again.
      dwNext = wClear + 1u;
      cBits = bCodeSize + 1u;
      dwLimit = DWORD{1} << cBits;
      wMask = static_cast<WORD>(dwLimit - 1);
      continue;
    } else if (wCode == wEnd) {
      // Before the last pixel: the image would be incomplete.
      return AVIERR_BADFORMAT;
    } else {
      // A root: one pixel, which also completes the entry under construction
      // (right after a clear code, the dummy entry in the end code's slot).
      if (wCode >= cColors) return AVIERR_BADFORMAT;
      pbStack[0] = static_cast<BYTE>(wCode);
      cPixels = 1;
      if (dwNext < kMaxCodes) pbSuffix[dwNext++] = static_cast<BYTE>(wCode);
    }

    // The string's pixels, first pixel on top of the stack. Once the last
    // row is in place the image is done: pixels beyond it, a missing end
    // code and whatever data follow are not looked at.
    while (cPixels > 0) {
      rows.pbScratch[rows.iColumn++] = pbStack[--cPixels];
      if (rows.iColumn == rows.cColumns) {
        PlaceRow(&rows);
        if (rows.fComplete) return AVIERR_OK;
      }
    }

    // The next entry's prefix is this code; widen the codes when the next
    // entry needs another bit. A full table stays as it is, its codes 12
    // bits wide, until a clear code (the deferred clear of GIF89a).
    if (dwNext == kMaxCodes) continue;
    pwPrefix[dwNext] = wCode;
    if (dwNext == dwLimit && dwLimit < kMaxCodes) {
      cBits++;
      dwLimit *= 2;
      wMask = static_cast<WORD>(dwLimit - 1);
    }
  }
}
