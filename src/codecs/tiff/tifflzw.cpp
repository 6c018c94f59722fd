// LZW strips and tiles of TIFF 6.0 (section 13), decoded from memory: codes
// of 9 to 12 bits, 256 Clear, 257 EndOfInformation, 258 the first free
// entry. Lenient where every other reader is (a missing first Clear, a full
// table used on without Clear, no EndOfInformation after the last byte),
// strict where the stream is broken.
#include <cstring>

#include "codecs/tiff/tiffdecode.h"

namespace {

constexpr WORD kCodeClear = 256;
constexpr WORD kCodeEnd = 257;
constexpr WORD kFirstFree = 258;
constexpr WORD kTableSize = 4096;  // entries 0 to 4095: all a 12-bit code reaches
constexpr WORD kNoCode = 0xFFFF;

// The bit reader: codes taken from the stream's bytes most significant bit
// first (TIFF 6.0), or least significant first (libtiff's old style).
struct LZWBITS {
  const BYTE* pbIn;
  DWORD cbIn;
  DWORD ibIn;      // 0 to cbIn: the next byte to take
  DWORD dwAccum;   // bits taken, not yet in a code
  UINT cBits;      // 0 to 19: how many
  bool fLSBFirst;  // the old style
};

// The next code of wWidth bits; false when the stream ends first.
bool NextCode(LZWBITS* pbits, UINT wWidth, WORD* pwCode) {
  while (pbits->cBits < wWidth) {
    if (pbits->ibIn == pbits->cbIn) return false;
    const DWORD b = pbits->pbIn[pbits->ibIn++];
    pbits->dwAccum = pbits->fLSBFirst ? pbits->dwAccum | b << pbits->cBits : pbits->dwAccum << 8 | b;
    pbits->cBits += 8;
  }
  pbits->cBits -= wWidth;
  const DWORD dwMask = (DWORD{1} << wWidth) - 1;
  if (pbits->fLSBFirst) {
    *pwCode = static_cast<WORD>(pbits->dwAccum & dwMask);
    pbits->dwAccum >>= wWidth;
  } else {
    *pwCode = static_cast<WORD>((pbits->dwAccum >> pbits->cBits) & dwMask);
  }
  return true;
}

// Writes the string of entry wCode backwards from pbLast, its last byte.
void WriteString(const TIFFLZWTABLE* pt, WORD wCode, BYTE* pbLast) {
  while (wCode >= kFirstFree) {
    *pbLast-- = pt->rgbSuffix[wCode];
    wCode = pt->rgwPrefix[wCode];
  }
  *pbLast = static_cast<BYTE>(wCode);
}

}  // namespace

HRESULT DecodeTIFFLZW(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, TIFFLZWTABLE* pt) {
  if (cbOut == 0) return AVIERR_OK;
  for (WORD i = 0; i < 256; i++) {
    pt->rgbFirst[i] = static_cast<BYTE>(i);
    pt->rgwLength[i] = 1;
  }
  LZWBITS bits{pbIn, cbIn, 0, 0, 0, false};
  // libtiff's test: an old-style stream begins with Clear least significant
  // bit first, 00 then an odd byte.
  bits.fLSBFirst = cbIn >= 2 && pbIn[0] == 0 && (pbIn[1] & 1) != 0;
  // The width grows when the next free entry reaches 2^width - 1 (one code
  // early, TIFF 6.0), or 2^width in the old style.
  const UINT cEarly = bits.fLSBFirst ? 0 : 1;

  // The state a Clear sets; a stream without a first Clear starts here too.
  WORD wNext = kFirstFree;  // 258 to 4096: the next free entry
  UINT wWidth = 9;          // 9 to 12 bits
  WORD wPrev = kNoCode;     // the previous data code since Clear, if any
  DWORD ibOut = 0;
  for (;;) {
    WORD wCode;
    if (!NextCode(&bits, wWidth, &wCode)) return AVIERR_FILEREAD;

    // Clear: the table starts over at 9 bits; nothing is output.
    if (wCode == kCodeClear) {
      wNext = kFirstFree;
      wWidth = 9;
      wPrev = kNoCode;
      continue;
    }
    // EndOfInformation before the last byte: the chunk's rows are not there.
    if (wCode == kCodeEnd) return AVIERR_BADFORMAT;
    // A code above the next free entry, or the next entry with no previous
    // string to build it from, breaks the scheme.
    if (wCode > wNext || (wCode == wNext && wPrev == kNoCode)) return AVIERR_BADFORMAT;

    // A new entry: the previous string and the first byte of this one (of
    // the previous one, when this code is the entry being made). A full
    // table adds nothing.
    if (wPrev != kNoCode && wNext < kTableSize) {
      const BYTE bFirst = wCode < wNext ? pt->rgbFirst[wCode] : pt->rgbFirst[wPrev];
      pt->rgwPrefix[wNext] = wPrev;
      pt->rgbSuffix[wNext] = bFirst;
      pt->rgbFirst[wNext] = pt->rgbFirst[wPrev];
      pt->rgwLength[wNext] = static_cast<WORD>(pt->rgwLength[wPrev] + 1);
      wNext++;
      if (wNext + cEarly >= (1u << wWidth) && wWidth < 12) wWidth++;
    }

    // The code's string, straight into the output; the part of a string
    // that runs past the last byte is dropped, and so is the rest.
    const DWORD cbString = pt->rgwLength[wCode];
    if (cbString <= cbOut - ibOut) {
      WriteString(pt, wCode, pbOut + ibOut + cbString - 1);
      ibOut += cbString;
    } else {
      WriteString(pt, wCode, pt->rgbStack + cbString - 1);
      std::memcpy(pbOut + ibOut, pt->rgbStack, cbOut - ibOut);
      ibOut = cbOut;
    }
    if (ibOut == cbOut) return AVIERR_OK;
    wPrev = wCode;
  }
}
