// The GIF LZW encoder for 8-bit frames: a string table hashed into 5,003
// slots, codes of 9 to 12 bits packed into sub-blocks of up to 255 bytes.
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
constexpr DWORD kFullBlockBits = 254 * 8;     // whole bytes that make a sub-block full

// Writes the whole bytes held (254 or 255 of them) as one sub-block and moves
// the partly filled byte behind them to the front.
HRESULT WriteFullBlock(HMMIO hmmio, LPBYTE lpBlock, DWORD* pcBitsHeld) {
  const DWORD cWhole = *pcBitsHeld / 8;
  lpBlock[0] = static_cast<BYTE>(cWhole);
  HRESULT hr = WriteExact(hmmio, lpBlock, static_cast<LONG>(cWhole + 1));
  if (hr != AVIERR_OK) return hr;
  lpBlock[1] = lpBlock[cWhole + 1];
  *pcBitsHeld %= 8;
  return AVIERR_OK;
}

// The encoder's table: codes (0 marks an empty slot), prefixes and suffixes.
struct GIFTABLE {
  WORD* pwCode;
  WORD* pwPrefix;
  BYTE* pbSuffix;
};

void ClearTable(const GIFTABLE& t) { std::memset(t.pwCode, 0, 2 * kGIFHashSize); }

// Slots h, h + 1, h + 4, h + 9, ... modulo the table size. From one start
// slot these reach only half the slots, while a full table holds up to
// 3,839 strings: the probing stops after as many probes as there are slots.
inline GIFPROBE ProbeTable(const WORD* pwCode, const WORD* pwPrefix, const BYTE* pbSuffix, WORD wPrefix, BYTE bSuffix,
                           DWORD* piSlot) {
  DWORD h = ((DWORD{bSuffix} << 5) ^ wPrefix) % kGIFHashSize;
  DWORD d = 1;
  for (DWORD cProbes = 0; cProbes < kGIFHashSize; cProbes++) {
    if (pwCode[h] == 0) {
      *piSlot = h;
      return GIFPROBE::kEmpty;
    }
    if (pwPrefix[h] == wPrefix && pbSuffix[h] == bSuffix) {
      *piSlot = h;
      return GIFPROBE::kFound;
    }
    // (h + d) modulo the size; d stays below three times the size.
    h += d;
    while (h >= kGIFHashSize) h -= kGIFHashSize;
    d += 2;
  }
  return GIFPROBE::kFull;
}

// Packs one code of cBits bits into the block buffer lpBlock (byte 0 the count
// byte, data from byte 1; *pcBitsHeld counted from byte 1), writing the
// sub-block out first when it is full. AVIERR_OK or AVIERR_FILEWRITE.
// Inlined: called once a code, a call costs about a tenth of the encoding.
[[gnu::always_inline]] inline HRESULT PutGIFCode(HMMIO hmmio, LPBYTE lpBlock, DWORD* pcBitsHeld, WORD wCode, UINT cBits) {
  if (*pcBitsHeld / 8 + 1 >= 255) {
    HRESULT hr = WriteFullBlock(hmmio, lpBlock, pcBitsHeld);
    if (hr != AVIERR_OK) return hr;
  }
  const DWORD iPos = *pcBitsHeld / 8 + 1;  // 1 to 254: the byte being filled
  const DWORD iOffset = *pcBitsHeld % 8;
  // The bits above the code are stored as 0, so the next code can be OR-ed in.
  const DWORD dwValue = DWORD{wCode} << iOffset;
  if (iOffset > 0)
    lpBlock[iPos] = static_cast<BYTE>(lpBlock[iPos] | (dwValue & 0xFF));
  else
    lpBlock[iPos] = static_cast<BYTE>(dwValue);
  lpBlock[iPos + 1] = static_cast<BYTE>(dwValue >> 8);
  lpBlock[iPos + 2] = static_cast<BYTE>(dwValue >> 16);
  *pcBitsHeld += cBits;
  return AVIERR_OK;
}

}  // namespace

GIFPROBE ProbeGIFTable(const WORD* pwCode, const WORD* pwPrefix, const BYTE* pbSuffix, WORD wPrefix, BYTE bSuffix,
                       DWORD* piSlot) {
  return ProbeTable(pwCode, pwPrefix, pbSuffix, wPrefix, bSuffix, piSlot);
}

HRESULT EncodeGIFImage(HMMIO hmmio, LPBYTE lpWork, const BYTE* lpBits, WORD wWidth, WORD wHeight, DWORD cbStride) {
  // A frame without pixels starts no string: there would be no code to
  // write between the clear code and the end code.
  if (wWidth == 0 || wHeight == 0 || cbStride < wWidth) return AVIERR_BADFORMAT;
  GIFENCODEWORK* pwork = reinterpret_cast<GIFENCODEWORK*>(lpWork);
  LPBYTE lpBlock = pwork->rgbBlock;
  const GIFTABLE t = {pwork->rgwCode, pwork->rgwPrefix, pwork->rgbSuffix};

  ClearTable(t);
  DWORD dwNext = kFirstCode;  // the code the next new string gets: 258 to 4,096
  UINT cBits = kFirstWidth;   // 9 to 12
  DWORD dwLimit = 1u << cBits;
  DWORD cBitsHeld = 0;
  HRESULT hr = PutGIFCode(hmmio, lpBlock, &cBitsHeld, kClearCode, cBits);
  if (hr != AVIERR_OK) return hr;

  // Top image row first: DIB row height - 1 down to row 0. Strings run on
  // across row ends.
  WORD wCurrent = lpBits[static_cast<std::size_t>(wHeight - 1) * cbStride];
  DWORD xStart = 1;
  // For each code, the string last found or stored with it as prefix, as
  // generation << 20 | suffix << 12 | code: it answers most lookups without
  // probing, and the same as the probing would, since a stored string keeps
  // its code until the table is cleared. Each clear starts a new generation
  // (1 to 4,095; entries of earlier ones fail the check, and the cache is
  // emptied when the count wraps). On the stack, not in the work block: the
  // block keeps the size its callers give.
  constexpr DWORD kGenerations = 4096;
  DWORD rgdwLastChild[kCodeLimit] = {};
  DWORD dwGeneration = 1;
  for (LONG r = wHeight - 1; r >= 0; r--) {
    const BYTE* pbRow = lpBits + static_cast<std::size_t>(r) * cbStride;
    for (DWORD x = xStart; x < wWidth; x++) {
      const BYTE c = pbRow[x];
      const DWORD dwKey = dwGeneration << 8 | c;
      const DWORD dwLast = rgdwLastChild[wCurrent];
      if (dwLast >> 12 == dwKey) {
        wCurrent = static_cast<WORD>(dwLast & 0xFFF);
        continue;
      }
      DWORD iSlot = 0;
      GIFPROBE probe = ProbeTable(t.pwCode, t.pwPrefix, t.pbSuffix, wCurrent, c, &iSlot);
      if (probe == GIFPROBE::kFound) {
        rgdwLastChild[wCurrent] = dwKey << 12 | t.pwCode[iSlot];
        wCurrent = t.pwCode[iSlot];
        continue;
      }
      // The string ends here. Its extension gets the next code; in a table
      // with no slot left the code is still given out, as a decoder counts
      // it, but the string is not stored.
      hr = PutGIFCode(hmmio, lpBlock, &cBitsHeld, wCurrent, cBits);
      if (hr != AVIERR_OK) return hr;
      const DWORD dwGiven = dwNext++;
      if (probe == GIFPROBE::kEmpty) {
        t.pwCode[iSlot] = static_cast<WORD>(dwGiven);
        t.pwPrefix[iSlot] = wCurrent;
        t.pbSuffix[iSlot] = c;
        rgdwLastChild[wCurrent] = dwKey << 12 | dwGiven;
      }
      if (dwGiven == dwLimit) {
        if (dwLimit < kCodeLimit) {
          cBits++;
          dwLimit *= 2;
        } else {
          hr = PutGIFCode(hmmio, lpBlock, &cBitsHeld, kClearCode, cBits);
          if (hr != AVIERR_OK) return hr;
          ClearTable(t);
          if (++dwGeneration == kGenerations) {
            std::memset(rgdwLastChild, 0, sizeof(rgdwLastChild));
            dwGeneration = 1;
          }
          dwNext = kFirstCode;
          cBits = kFirstWidth;
          dwLimit = 1u << cBits;
        }
      }
      wCurrent = c;
    }
    xStart = 0;
  }
  hr = PutGIFCode(hmmio, lpBlock, &cBitsHeld, wCurrent, cBits);
  if (hr != AVIERR_OK) return hr;

  // A decoder widens its codes after this last code when its next entry
  // reaches the limit: the end code is read one bit wider then.
  const UINT cEndBits = (dwNext == dwLimit && dwLimit < kCodeLimit) ? cBits + 1 : cBits;
  hr = PutGIFCode(hmmio, lpBlock, &cBitsHeld, kEndCode, cEndBits);
  if (hr != AVIERR_OK) return hr;

  // The last sub-block, no longer than 255 bytes: 254 whole bytes or more go
  // out first as a full one.
  if (cBitsHeld >= kFullBlockBits) {
    hr = WriteFullBlock(hmmio, lpBlock, &cBitsHeld);
    if (hr != AVIERR_OK) return hr;
  }
  if (cBitsHeld > 0) {
    const DWORD cb = (cBitsHeld + 7) / 8;
    lpBlock[0] = static_cast<BYTE>(cb);
    hr = WriteExact(hmmio, lpBlock, static_cast<LONG>(cb + 1));
    if (hr != AVIERR_OK) return hr;
  }
  return AVIERR_OK;
}
