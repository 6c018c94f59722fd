// The GIF LZW encoder for 8-bit frames: greedy matching against a string
// table of open addressing, codes of 9 to 12 bits packed into sub-blocks of
// up to 255 bytes, a clear code when code 4,096 is given out.
#include <cstdint>
#include <cstring>

#include "codecs/gif/gifcodec.h"
#include "frames/fileio.h"

namespace {

constexpr UINT kCodeSize = 8;
constexpr WORD kClearCode = 1u << kCodeSize;  // 256
constexpr WORD kEndCode = kClearCode + 1;     // 257
constexpr WORD kFirstCode = kClearCode + 2;   // 258: the first code given to a string
constexpr UINT kFirstWidth = kCodeSize + 1;   // 9 bits
constexpr DWORD kCodeLimit = 4096;            // giving out this code empties the table
constexpr DWORD kFullBlock = 254;             // whole bytes that make a sub-block full
constexpr DWORD kSlotMask = kGIFTableSlots - 1;
// The sub-blocks gathered are written out once a new block starts this far
// into the buffer: the longest block (1 + 255 bytes) and the packer's 8-byte
// store past it still fit behind it.
constexpr DWORD kOutFlush = kGIFOutBufferSize - (1 + 255 + 8);

// The string's key, as a slot holds it above the code: 20 bits.
inline DWORD StringKey(DWORD wPrefix, BYTE bSuffix) { return wPrefix << 8 | bSuffix; }

// The first slot probed for a key: Fibonacci hashing (the key times 2^32 /
// golden ratio, its top bits), which spreads the keys of a prefix's
// children, numbered close together, over the whole table.
inline DWORD HomeSlot(DWORD dwKey) { return (dwKey * 0x9E3779B1u) >> (32 - kGIFTableBits); }

// Slot iSlot holds the string dwKey, or nothing: the probe ends there.
inline bool SlotSettles(DWORD dwEntry, DWORD dwKey) { return dwEntry == 0 || dwEntry >> 12 == dwKey; }

// From the home slot iSlot on, linear probing to the slot holding dwKey or
// the first empty one.
inline DWORD ProbeOn(const DWORD* pdwSlot, DWORD dwKey, DWORD iSlot) {
  while (!SlotSettles(pdwSlot[iSlot], dwKey)) iSlot = (iSlot + 1) & kSlotMask;
  return iSlot;
}

// Writes the cb bytes of closed sub-blocks at pb: out of line, and given
// the buffer alone, so that the packer's fields stay in registers through
// the encoder's loop.
[[gnu::noinline]] HRESULT WriteBlocks(HMMIO hmmio, const BYTE* pb, DWORD cb) {
  return WriteExact(hmmio, pb, static_cast<LONG>(cb));
}

// The code packer: codes LSB first into sub-blocks gathered in rgbOut, each
// a count byte and its data, written out a few kilobytes at a time. A code
// is OR-ed into the 64-bit qwBits and the word stored whole at the byte
// being filled, so a code costs the same few instructions whatever its
// width and place, one of 0 bits (the step that writes no code) included.
// A block is closed when it holds kFullBlock whole bytes or more (254 or
// 255), its partly filled byte going on as the first of the next.
struct GIFPACKER {
  LPBYTE pbOut;    // the buffer: rgbOut of the work block
  DWORD iBlock;    // the current block's count byte: 0 to kOutFlush - 1
  DWORD iOut;      // the byte being filled: iBlock + 1 to iBlock + 1 + kFullBlock
  std::uint64_t qwBits;  // the bits of that byte not yet whole: below bit cBits
  DWORD cBits;           // 0 to 7 between codes

  // Appends the low cWidth bits of dwCode (the bits above are 0): 0 to 12.
  [[gnu::always_inline]] void Put(DWORD dwCode, DWORD cWidth) {
    qwBits |= std::uint64_t{dwCode} << cBits;
    cBits += cWidth;
    std::memcpy(pbOut + iOut, &qwBits, 8);
    const DWORD cWhole = cBits >> 3;
    iOut += cWhole;
    qwBits >>= 8 * cWhole;
    cBits &= 7;
  }

  // After a code: closes the block when it is full, and writes the closed
  // blocks when the buffer is. AVIERR_OK or AVIERR_FILEWRITE.
  [[gnu::always_inline]] HRESULT EndCode(HMMIO hmmio) {
    if (iOut - iBlock - 1 < kFullBlock) [[likely]]
      return AVIERR_OK;
    return CloseBlock(hmmio);
  }

  [[gnu::always_inline]] HRESULT CloseBlock(HMMIO hmmio) {
    pbOut[iBlock] = static_cast<BYTE>(iOut - iBlock - 1);
    iBlock = iOut++;
    if (iBlock < kOutFlush) return AVIERR_OK;
    HRESULT hr = WriteBlocks(hmmio, pbOut, iBlock);
    if (hr != AVIERR_OK) return hr;
    // The partly filled byte is in qwBits: the next code stores it.
    iBlock = 0;
    iOut = 1;
    return AVIERR_OK;
  }

  // Writes the blocks held and the last one, the partly filled byte in it.
  HRESULT Finish(HMMIO hmmio) {
    DWORD cbTotal = iBlock;
    const DWORD cb = iOut - iBlock - 1 + (cBits > 0 ? 1 : 0);
    if (cb > 0) {
      pbOut[iBlock] = static_cast<BYTE>(cb);
      pbOut[iOut] = static_cast<BYTE>(qwBits);
      cbTotal += 1 + cb;
    }
    if (cbTotal == 0) return AVIERR_OK;
    return WriteExact(hmmio, pbOut, static_cast<LONG>(cbTotal));
  }
};

// The encoder's state between pixels: the string being matched, the next
// code and the width codes are written at.
struct GIFLZW {
  DWORD* pdwSlot;       // the string table, kGIFTableSlots slots
  DWORD* pdwLastChild;  // per code: the string last found or stored with it as prefix
  DWORD dwCurrent;      // the code of the string matched so far: 0 to 4,095
  DWORD dwNext;         // the code the next new string gets: 258 to 4,096
  DWORD cWidth;         // 9 to 12
  DWORD dwLimit;        // 2^cWidth
  DWORD cCodes;         // codes written: the choice of step counts them
};

// A last-child entry: 1 << 20 | suffix << 12 | code (0: none). Code 4,096
// is kept as 0: the table is emptied when it is given out, so the entry is
// never believed.
constexpr DWORD kLastChildValid = 1u << 8;  // the flag, as it stands above the suffix
inline DWORD LastChild(BYTE bSuffix, DWORD dwCode) {
  return (kLastChildValid | bSuffix) << 12 | (dwCode & 0xFFF);
}

// Empties the string table and the last children (128 + 16 KB, a small
// part of the time of the 3,839 codes between two clears).
void ClearTable(GIFLZW* plzw) {
  std::memset(plzw->pdwSlot, 0, sizeof(DWORD) * kGIFTableSlots);
  std::memset(plzw->pdwLastChild, 0, sizeof(DWORD) * kGIFLastChildren);
}

// After code dwNext - 1 was given out: at the width's limit the codes widen,
// or at the last code a clear code goes out and the table empties.
[[gnu::always_inline]] inline HRESULT AfterNewCode(HMMIO hmmio, GIFLZW* plzw, GIFPACKER* ppacker) {
  if (plzw->dwNext <= plzw->dwLimit) [[likely]]
    return AVIERR_OK;
  if (plzw->dwLimit < kCodeLimit) {
    plzw->cWidth++;
    plzw->dwLimit *= 2;
    return AVIERR_OK;
  }
  ppacker->Put(kClearCode, plzw->cWidth);
  HRESULT hr = ppacker->EndCode(hmmio);
  if (hr != AVIERR_OK) return hr;
  ClearTable(plzw);
  plzw->dwNext = kFirstCode;
  plzw->cWidth = kFirstWidth;
  plzw->dwLimit = 1u << kFirstWidth;
  return AVIERR_OK;
}

// The pixels [x, cx) of a row, each one step without a branch on its
// outcome: on a photograph, whose strings average two pixels, whether the
// string goes on is a coin toss a predictor cannot learn. The step looks
// the extended string up; found, it becomes the current string (no code,
// the slot stored again unchanged); not found, the current string's code
// goes out, the extension takes the empty slot and the next code, and the
// pixel starts a new string. The last-child entry is kept up to date for
// the other step.
[[gnu::always_inline]] inline HRESULT EncodeBranchless(HMMIO hmmio, GIFLZW* plzw, GIFPACKER* ppacker,
                                                       const BYTE* pbRow, DWORD x, DWORD cx) {
  GIFLZW lzw = *plzw;
  for (; x < cx; x++) {
    const BYTE c = pbRow[x];
    const DWORD dwKey = StringKey(lzw.dwCurrent, c);
    DWORD iSlot = HomeSlot(dwKey);
    DWORD dwEntry = lzw.pdwSlot[iSlot];
    // Not settled: the slot holds another string (the product of two
    // numbers below 2^32 is 0 only when one is; one branch, which the
    // compiler cannot split into one per outcome).
    if (std::uint64_t{dwEntry} * ((dwEntry >> 12) ^ dwKey) != 0) [[unlikely]] {
      iSlot = ProbeOn(lzw.pdwSlot, dwKey, iSlot);
      dwEntry = lzw.pdwSlot[iSlot];
    }
    // All ones when the string was found, selecting with masks: the
    // compiler turns a choice between two values back into a branch.
    const DWORD dwFound = 0u - static_cast<DWORD>(dwEntry != 0);
    const DWORD dwCode = (dwEntry & 0xFFF) | (lzw.dwNext & ~dwFound);
    lzw.pdwSlot[iSlot] = dwEntry | ((dwKey << 12 | lzw.dwNext) & ~dwFound);
    lzw.pdwLastChild[lzw.dwCurrent] = LastChild(c, dwCode);
    ppacker->Put(lzw.dwCurrent & ~dwFound, lzw.cWidth & ~dwFound);
    lzw.dwNext += 1 + dwFound;
    lzw.cCodes += 1 + dwFound;
    lzw.dwCurrent = (dwEntry & 0xFFF) | (c & ~dwFound);
    HRESULT hr = ppacker->EndCode(hmmio);
    if (hr == AVIERR_OK) hr = AfterNewCode(hmmio, &lzw, ppacker);
    if (hr != AVIERR_OK) return hr;
  }
  *plzw = lzw;
  return AVIERR_OK;
}

// The same pixels where strings are long (flat colour), with branches that
// are nearly always taken one way: the string's last child answers most
// lookups with one load indexed by the current code, and the table is
// probed only when it does not.
[[gnu::always_inline]] inline HRESULT EncodeCached(HMMIO hmmio, GIFLZW* plzw, GIFPACKER* ppacker, const BYTE* pbRow,
                                                   DWORD x, DWORD cx) {
  GIFLZW lzw = *plzw;
  for (; x < cx; x++) {
    const BYTE c = pbRow[x];
    const DWORD dwLast = lzw.pdwLastChild[lzw.dwCurrent];
    if (dwLast >> 12 == (kLastChildValid | c)) [[likely]] {
      lzw.dwCurrent = dwLast & 0xFFF;
      continue;
    }
    const DWORD dwKey = StringKey(lzw.dwCurrent, c);
    const DWORD iSlot = ProbeOn(lzw.pdwSlot, dwKey, HomeSlot(dwKey));
    const DWORD dwEntry = lzw.pdwSlot[iSlot];
    if (dwEntry != 0) {
      lzw.pdwLastChild[lzw.dwCurrent] = LastChild(c, dwEntry);
      lzw.dwCurrent = dwEntry & 0xFFF;
      continue;
    }
    lzw.pdwSlot[iSlot] = dwKey << 12 | lzw.dwNext;
    lzw.pdwLastChild[lzw.dwCurrent] = LastChild(c, lzw.dwNext);
    ppacker->Put(lzw.dwCurrent, lzw.cWidth);
    lzw.dwNext++;
    lzw.cCodes++;
    lzw.dwCurrent = c;
    HRESULT hr = ppacker->EndCode(hmmio);
    if (hr == AVIERR_OK) hr = AfterNewCode(hmmio, &lzw, ppacker);
    if (hr != AVIERR_OK) return hr;
  }
  *plzw = lzw;
  return AVIERR_OK;
}

}  // namespace

HRESULT EncodeGIFImage(HMMIO hmmio, LPBYTE lpWork, const BYTE* lpBits, WORD wWidth, WORD wHeight, DWORD cbStride) {
  // A frame without pixels starts no string: there would be no code to
  // write between the clear code and the end code.
  if (wWidth == 0 || wHeight == 0 || cbStride < wWidth) return AVIERR_BADFORMAT;
  GIFENCODEWORK* pwork = reinterpret_cast<GIFENCODEWORK*>(lpWork);
  GIFPACKER packer = {pwork->rgbOut, 0, 1, 0, 0};
  GIFLZW lzw = {pwork->rgdwSlot, pwork->rgdwLastChild, 0, kFirstCode, kFirstWidth, 1u << kFirstWidth, 0};
  ClearTable(&lzw);
  packer.Put(kClearCode, lzw.cWidth);

  // Top image row first: DIB row height - 1 down to row 0. Strings run on
  // across row ends. Each row takes the step that suits the row before it:
  // the cached one where it wrote a code for fewer than one pixel in 16.
  lzw.dwCurrent = lpBits[static_cast<std::size_t>(wHeight - 1) * cbStride];
  DWORD xStart = 1;
  bool fLongStrings = false;
  for (LONG r = wHeight - 1; r >= 0; r--) {
    const BYTE* pbRow = lpBits + static_cast<std::size_t>(r) * cbStride;
    const DWORD cCodesBefore = lzw.cCodes;
    HRESULT hr = fLongStrings ? EncodeCached(hmmio, &lzw, &packer, pbRow, xStart, wWidth)
                              : EncodeBranchless(hmmio, &lzw, &packer, pbRow, xStart, wWidth);
    if (hr != AVIERR_OK) return hr;
    fLongStrings = (lzw.cCodes - cCodesBefore) * 16 < wWidth;
    xStart = 0;
  }
  packer.Put(lzw.dwCurrent, lzw.cWidth);
  HRESULT hr = packer.EndCode(hmmio);
  if (hr != AVIERR_OK) return hr;

  // A decoder widens its codes after this last code when its next entry
  // reaches the limit: the end code is read one bit wider then.
  const DWORD cEndWidth = (lzw.dwNext == lzw.dwLimit && lzw.dwLimit < kCodeLimit) ? lzw.cWidth + 1 : lzw.cWidth;
  packer.Put(kEndCode, cEndWidth);
  hr = packer.EndCode(hmmio);
  if (hr != AVIERR_OK) return hr;
  return packer.Finish(hmmio);
}
