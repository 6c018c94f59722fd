// LZW strips and tiles of TIFF 6.0 (section 13), decoded from memory: codes
// of 9 to 12 bits, 256 Clear, 257 EndOfInformation, 258 the first free
// entry. Lenient where every other reader is (a missing first Clear, a full
// table used on without Clear, no EndOfInformation after the last byte),
// strict where the stream is broken.
//
// Every string of entries 258 and up is already in the output: an entry
// made after code c is c's string (where c was written) and the next
// string's first byte (the byte right after it). So an entry is kept as
// that place and a length (entries 0 to 255 as a place in the table), and
// every code is decoded by copying its string forward from there, 16 bytes
// a step while the output has room for the step's overrun.
#include <cstring>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kCodeClear = 256;
constexpr DWORD kCodeEnd = 257;
constexpr DWORD kFirstFree = 258;
constexpr DWORD kTableSize = 4096;  // entries 0 to 4095: all a 12-bit code reaches
constexpr DWORD kStep = 16;         // bytes a copy step moves
constexpr DWORD kLongString = 64;   // longer strings are copied by the library

// The bit reader: a 64-bit window over the stream's bytes, filled eight
// bytes at a time while eight remain and a byte at a time after. Codes are
// taken most significant bit first (TIFF 6.0; the window's top bits are the
// next ones), or least significant first (libtiff's old style; its bottom
// bits are).
template <bool fLSBFirst>
struct LZWBITS {
  const BYTE* pbIn;
  DWORD cbIn;
  DWORD ibIn;              // 0 to cbIn: the next byte to take
  std::uint64_t qwWindow;  // the bits taken, not yet in a code
  DWORD cBits;             // 0 to 63: how many

  void Fill() {
    if (cbIn - ibIn >= 8) {
      std::uint64_t qw;
      std::memcpy(&qw, pbIn + ibIn, 8);
      if constexpr (fLSBFirst) {
        qwWindow |= qw << cBits;
      } else {
        qwWindow |= __builtin_bswap64(qw) >> cBits;
      }
      ibIn += (63 - cBits) / 8;
      cBits |= 56;
      return;
    }
    while (cBits <= 56 && ibIn < cbIn) {
      const std::uint64_t b = pbIn[ibIn++];
      qwWindow |= fLSBFirst ? b << cBits : b << (56 - cBits);
      cBits += 8;
    }
  }

  // The next code of dwWidth bits; false when the stream ends first.
  bool Next(DWORD dwWidth, DWORD* pdwCode) {
    // Filled before every code while eight bytes remain (no branch on the
    // bit count to mispredict), then only when the window runs short.
    if (cbIn - ibIn >= 8 || cBits < dwWidth) {
      Fill();
      if (cBits < dwWidth) return false;
    }
    if constexpr (fLSBFirst) {
      *pdwCode = static_cast<DWORD>(qwWindow & ((std::uint64_t{1} << dwWidth) - 1));
      qwWindow >>= dwWidth;
    } else {
      *pdwCode = static_cast<DWORD>(qwWindow >> (64 - dwWidth));
      qwWindow <<= dwWidth;
    }
    cBits -= dwWidth;
    return true;
  }
};

template <bool fLSBFirst>
HRESULT DecodeLZW(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, TIFFLZWTABLE* pt) {
  LZWBITS<fLSBFirst> bits{pbIn, cbIn, 0, 0, 0};
  // The width grows when the next free entry reaches 2^width - 1 (one code
  // early, TIFF 6.0), or 2^width in the old style.
  constexpr DWORD cEarly = fLSBFirst ? 0 : 1;
  const BYTE** const ppbStart = pt->rgpbStart;
  WORD* const pwLength = pt->rgwLength;
  // Entries 0 to 255 are their bytes, kept in the table; Clear and
  // EndOfInformation have no string.
  for (DWORD i = 0; i < 256; i++) {
    pt->rgbBytes[i] = static_cast<BYTE>(i);
    ppbStart[i] = pt->rgbBytes + i;
    pwLength[i] = 1;
  }
  std::memset(pt->rgbBytes + 256, 0, kStep);
  pwLength[kCodeClear] = pwLength[kCodeEnd] = 0;

  // The state a Clear sets; a stream without a first Clear starts here too.
  DWORD dwNext = kFirstFree;           // 258 to 4096: the next free entry
  DWORD dwWidth = 9;                   // 9 to 12 bits
  DWORD dwLimit = (1u << 9) - cEarly;  // dwNext at which the width grows
  const BYTE* pbPrev = nullptr;        // the previous data code's string since Clear, if any
  DWORD cbPrev = 0;                    // 1 to 4095: its length
  BYTE* pbTo = pbOut;
  BYTE* const pbEnd = pbOut + cbOut;
  for (;;) {
    DWORD dwCode;
    if (!bits.Next(dwWidth, &dwCode)) return FailWith(AVIERR_FILEREAD, "TIFF LZW data end before the chunk's last row");

    // The code's string: an entry made before, or the one being made now
    // (the previous string and its own first byte, which is the byte being
    // written: its last byte is stored from its first after the copy).
    const BYTE* pbFrom;
    DWORD cbString;
    const BYTE* pbLast;
    if (dwCode < dwNext) {
      pbFrom = ppbStart[dwCode];
      cbString = pwLength[dwCode];
      if (cbString == 0) {
        // EndOfInformation before the last byte: the chunk's rows are not
        // there.
        if (dwCode == kCodeEnd) return FailWith(AVIERR_BADFORMAT, "TIFF LZW data end before the chunk's last row");
        // Clear: the table starts over at 9 bits; nothing is output.
        dwNext = kFirstFree;
        dwWidth = 9;
        dwLimit = (1u << 9) - cEarly;
        pbPrev = nullptr;
        continue;
      }
      pbLast = pbFrom + cbString - 1;
    } else {
      // A code above the next free entry, or the next entry with no
      // previous string to build it from, breaks the scheme.
      if (dwCode > dwNext || pbPrev == nullptr)
        return FailWith(AVIERR_BADFORMAT, "TIFF LZW data hold code %u where the table ends at %u",
                        static_cast<unsigned>(dwCode), static_cast<unsigned>(dwNext));
      pbFrom = pbPrev;
      cbString = cbPrev + 1;
      pbLast = pbPrev;
    }
    // A new entry: the previous string and this one's first byte, which
    // follows it in the output. A full table adds nothing.
    if (pbPrev != nullptr && dwNext < kTableSize) {
      ppbStart[dwNext] = pbPrev;
      pwLength[dwNext] = static_cast<WORD>(cbPrev + 1);
      if (++dwNext == dwLimit && dwWidth < 12) {
        dwWidth++;
        dwLimit = (1u << dwWidth) - cEarly;
      }
    }

    // Copied forward from where it lies. The part of a string that runs
    // past the last byte is dropped, and so is the rest.
    const std::size_t cbRoom = static_cast<std::size_t>(pbEnd - pbTo);
    if (cbString > kLongString && cbString < cbRoom) {
      // A long string: source and output apart, but for the entry being
      // made, whose string is the previous one (right before the output)
      // and then its first byte.
      std::memcpy(pbTo, pbFrom, cbString - 1);
      pbTo[cbString - 1] = *pbLast;
    } else if (cbString <= 8 && cbRoom >= 8 + 8) {
      // Most strings of a photograph: one 8-byte step.
      std::uint64_t qw;
      std::memcpy(&qw, pbFrom, 8);
      std::memcpy(pbTo, &qw, 8);
      pbTo[cbString - 1] = *pbLast;
    } else if (cbString + kStep <= cbRoom) {
      // Steps of 16: a step reads its 16 bytes before it stores them, and
      // for strings over 16 bytes source and output are at least 16 apart,
      // so each step reads only bytes already in place. The bytes a last
      // step stores past the string are overwritten by the next ones.
      DWORD i = 0;
      do {
        BYTE rgb[kStep];
        std::memcpy(rgb, pbFrom + i, kStep);
        std::memcpy(pbTo + i, rgb, kStep);
        i += kStep;
      } while (i < cbString);
      pbTo[cbString - 1] = *pbLast;
    } else {
      const std::size_t cb = cbString < cbRoom ? cbString : cbRoom;
      for (std::size_t i = 0; i < cb; i++) pbTo[i] = pbFrom[i];
      if (cbString >= cbRoom) return AVIERR_OK;
    }
    pbPrev = pbTo;
    cbPrev = cbString;
    pbTo += cbString;
  }
}

}  // namespace

HRESULT DecodeTIFFLZW(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, TIFFLZWTABLE* pt) {
  if (cbOut == 0) return AVIERR_OK;
  // libtiff's test: an old-style stream begins with Clear least significant
  // bit first, 00 then an odd byte.
  const bool fLSBFirst = cbIn >= 2 && pbIn[0] == 0 && (pbIn[1] & 1) != 0;
  return fLSBFirst ? DecodeLZW<true>(pbIn, cbIn, pbOut, cbOut, pt) : DecodeLZW<false>(pbIn, cbIn, pbOut, cbOut, pt);
}
