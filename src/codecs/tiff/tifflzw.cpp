// LZW strips and tiles of TIFF 6.0 (section 13), decoded from memory: codes
// of 9 to 12 bits, 256 Clear, 257 EndOfInformation, 258 the first free
// entry. Lenient where every other reader is (a missing first Clear, a full
// table used on without Clear, no EndOfInformation after the last byte),
// strict where the stream is broken.
//
// Every entry keeps its string's first eight bytes in one word (the bytes
// past a shorter string's end 0), so that the string of nearly every code
// of a photograph goes out as one 8-byte store of a word loaded from the
// table, and the entry made after it is built from that word in registers:
// the previous string's word with this string's first byte after its end.
// Longer strings are already in the output: an entry made after code c is
// c's string (where c was written) and the next string's first byte (the
// byte right after it), so an entry also keeps that place, and a long
// string is copied forward from there, 16 bytes a step.
//
// The codes are taken by one loop that checks nothing but the codes while
// eight bytes of input and room for the longest string and a step's
// overrun remain (most of any chunk larger than a few kilobytes), and by a
// second that checks every read and write, for the rest.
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

  // Where eight bytes remain.
  void Fill8() {
    std::uint64_t qw;
    std::memcpy(&qw, pbIn + ibIn, 8);
    if constexpr (fLSBFirst) {
      qwWindow |= qw << cBits;
    } else {
      qwWindow |= __builtin_bswap64(qw) >> cBits;
    }
    ibIn += (63 - cBits) / 8;
    cBits |= 56;
  }

  void Fill() {
    if (cbIn - ibIn >= 8) {
      Fill8();
      return;
    }
    while (cBits <= 56 && ibIn < cbIn) {
      const std::uint64_t b = pbIn[ibIn++];
      qwWindow |= fLSBFirst ? b << cBits : b << (56 - cBits);
      cBits += 8;
    }
  }

  // The next code of dwWidth bits, where the window holds them.
  void Take(DWORD dwWidth, DWORD* pdwCode) {
    if constexpr (fLSBFirst) {
      *pdwCode = static_cast<DWORD>(qwWindow & ((std::uint64_t{1} << dwWidth) - 1));
      qwWindow >>= dwWidth;
    } else {
      *pdwCode = static_cast<DWORD>(qwWindow >> (64 - dwWidth));
      qwWindow <<= dwWidth;
    }
    cBits -= dwWidth;
  }

  // The next code of dwWidth bits; false when the stream ends first.
  bool Next(DWORD dwWidth, DWORD* pdwCode) {
    // Filled before every code while eight bytes remain (no branch on the
    // bit count to mispredict), then only when the window runs short.
    if (cbIn - ibIn >= 8 || cBits < dwWidth) {
      Fill();
      if (cBits < dwWidth) return false;
    }
    Take(dwWidth, pdwCode);
    return true;
  }
};

// What DecodeCodes returns when it stops before the output is full: at a
// Clear, or (the unchecked loop) where the checks are needed.
constexpr HRESULT kAtClear = 2;
constexpr HRESULT kGoOn = S_FALSE;

// The word of a string of cbString bytes whose word is qw, and then byte b.
inline std::uint64_t AppendByte(std::uint64_t qw, DWORD cbString, std::uint64_t b) {
  return cbString < 8 ? qw | b << (8 * cbString) : qw;
}

// Copies a string of cb bytes (1 or more) in steps of kStep: each step
// reads its bytes before it stores them, so a string whose source is at
// least kStep behind its output reads only bytes already in place. The
// last step stores up to kStep - 1 bytes past the string, which the caller
// has room for and overwrites with the next strings.
inline void CopyInSteps(BYTE* pbTo, const BYTE* pbFrom, DWORD cb) {
  DWORD i = 0;
  do {
    BYTE rgb[kStep];
    std::memcpy(rgb, pbFrom + i, kStep);
    std::memcpy(pbTo + i, rgb, kStep);
    i += kStep;
  } while (i < cb);
}

// The next free entry at which codes of dwWidth bits grow a bit: never at
// 12 bits.
constexpr DWORD GrowAt(DWORD dwWidth, DWORD cEarly) { return dwWidth < 12 ? (1u << dwWidth) - cEarly : 0xFFFFFFFF; }

template <bool fLSBFirst>
struct LZWSTATE {
  // The width grows when the next free entry reaches 2^width - 1 (one code
  // early, TIFF 6.0), or 2^width in the old style.
  static constexpr DWORD cEarly = fLSBFirst ? 0 : 1;

  LZWBITS<fLSBFirst> bits;
  TIFFLZWTABLE* pt;
  BYTE* pbOut;
  BYTE* pbEnd;
  BYTE* pbTo;                          // pbOut to pbEnd - 1: where the next string goes
  DWORD dwNext = kFirstFree;           // 258 to 4096: the next free entry
  DWORD dwWidth = 9;                   // 9 to 12 bits
  DWORD dwLimit = GrowAt(9, cEarly);   // dwNext at which the width grows
  // The previous code's string (there always is one once the first code
  // after a Clear is out): where it lies, its length and its word.
  BYTE* pbPrev = nullptr;
  DWORD cbPrev = 0;  // 1 to 3839
  std::uint64_t qwPrev = 0;

  // Whether the next code may skip the checks: eight bytes to read, and
  // room for the longest string and a 16-byte step past it.
  bool Roomy() const {
    return bits.cbIn - bits.ibIn >= 8 && static_cast<std::size_t>(pbEnd - pbTo) >= kTableSize + kStep;
  }
};

// The first code after a Clear (and of a stream without one): the table
// starts over at 9 bits, and the code must be a byte, which adds no entry;
// further Clears are skipped. kGoOn, or AVIERR_OK when the output is full.
template <bool fLSBFirst>
HRESULT Restart(LZWSTATE<fLSBFirst>* ps) {
  DWORD dwCode;
  for (;;) {
    ps->dwNext = kFirstFree;
    ps->dwWidth = 9;
    ps->dwLimit = GrowAt(9, LZWSTATE<fLSBFirst>::cEarly);
    if (!ps->bits.Next(ps->dwWidth, &dwCode))
      return FailWith(AVIERR_FILEREAD, "TIFF LZW data end before the chunk's last row");
    if (dwCode != kCodeClear) break;
  }
  // EndOfInformation before the last byte: the chunk's rows are not there.
  // A table code has no string to build it from.
  if (dwCode == kCodeEnd) return FailWith(AVIERR_BADFORMAT, "TIFF LZW data end before the chunk's last row");
  if (dwCode >= kFirstFree)
    return FailWith(AVIERR_BADFORMAT, "TIFF LZW data hold code %u where the table ends at %u",
                    static_cast<unsigned>(dwCode), static_cast<unsigned>(kFirstFree));
  *ps->pbTo = static_cast<BYTE>(dwCode);
  ps->pbPrev = ps->pbTo;
  ps->cbPrev = 1;
  ps->qwPrev = dwCode;
  return ++ps->pbTo == ps->pbEnd ? AVIERR_OK : kGoOn;
}

// The codes after the first, up to a Clear, the end of the output (then
// AVIERR_OK) or, unchecked (fRoomy), the place where the checks are needed
// (then kGoOn). The state is worked on in locals, which no store to the
// output can be taken to change.
template <bool fLSBFirst, bool fRoomy>
HRESULT DecodeCodes(LZWSTATE<fLSBFirst>* ps) {
  LZWSTATE<fLSBFirst> s = *ps;
  std::uint64_t* const pqwHead = s.pt->rgqwHead;
  WORD* const pwLength = s.pt->rgwLength;
  DWORD* const pdwStart = s.pt->rgdwStart;
  HRESULT hr = kGoOn;
  while (!fRoomy || s.Roomy()) {
    DWORD dwCode;
    if constexpr (fRoomy) {
      s.bits.Fill8();
      s.bits.Take(s.dwWidth, &dwCode);
    } else if (!s.bits.Next(s.dwWidth, &dwCode)) {
      return FailWith(AVIERR_FILEREAD, "TIFF LZW data end before the chunk's last row");
    }

    // The code's string: an entry made before, or the one being made now
    // (the previous string and its own first byte).
    std::uint64_t qw;
    DWORD cbString;
    bool fMaking = false;
    if (dwCode < s.dwNext) {
      qw = pqwHead[dwCode];
      cbString = pwLength[dwCode];
      if (cbString == 0) {
        if (dwCode == kCodeEnd) return FailWith(AVIERR_BADFORMAT, "TIFF LZW data end before the chunk's last row");
        hr = kAtClear;
        break;
      }
    } else {
      // A code above the next free entry breaks the scheme.
      if (dwCode > s.dwNext)
        return FailWith(AVIERR_BADFORMAT, "TIFF LZW data hold code %u where the table ends at %u",
                        static_cast<unsigned>(dwCode), static_cast<unsigned>(s.dwNext));
      qw = AppendByte(s.qwPrev, s.cbPrev, s.qwPrev & 0xFF);
      cbString = s.cbPrev + 1;
      fMaking = true;
    }
    // A new entry: the previous string and this one's first byte, which
    // follows it in the output. A full table adds nothing.
    if (s.dwNext < kTableSize) {
      pqwHead[s.dwNext] = AppendByte(s.qwPrev, s.cbPrev, qw & 0xFF);
      pdwStart[s.dwNext] = static_cast<DWORD>(s.pbPrev - s.pbOut);
      pwLength[s.dwNext] = static_cast<WORD>(s.cbPrev + 1);
      if (++s.dwNext == s.dwLimit) {
        s.dwWidth++;
        s.dwLimit = GrowAt(s.dwWidth, LZWSTATE<fLSBFirst>::cEarly);
      }
    }

    // The part of a string that runs past the last byte is dropped, and so
    // is the rest.
    BYTE* const pbTo = s.pbTo;
    const std::size_t cbRoom = static_cast<std::size_t>(s.pbEnd - pbTo);
    if (cbString <= 8 && (fRoomy || cbRoom >= 8)) {
      // Most strings of a photograph: the word, whose bytes past the
      // string are overwritten by the next ones.
      std::memcpy(pbTo, &qw, 8);
    } else if (cbString <= 8) {
      const std::size_t cb = cbString < cbRoom ? cbString : cbRoom;
      for (std::size_t i = 0; i < cb; i++) pbTo[i] = static_cast<BYTE>(qw >> (8 * i));
    } else {
      // Copied forward from where it lies; the entry being made is the
      // previous string (right before the output) and then its first byte,
      // stored after the copy.
      const BYTE* const pbFrom = fMaking ? s.pbPrev : s.pbOut + pdwStart[dwCode];
      if (cbString > kLongString && cbString < cbRoom) {
        // Source and output apart (for the entry being made, all but its
        // last byte).
        std::memcpy(pbTo, pbFrom, cbString - (fMaking ? 1 : 0));
      } else if (fRoomy || cbString + kStep <= cbRoom) {
        // For strings over 16 bytes source and output are at least 16
        // apart.
        CopyInSteps(pbTo, pbFrom, cbString);
      } else {
        // Near the end, a byte at a time (the entry being made reads its
        // last byte where its first was just stored).
        const std::size_t cb = cbString < cbRoom ? cbString : cbRoom;
        for (std::size_t i = 0; i < cb; i++) pbTo[i] = pbFrom[i];
      }
      if (fMaking && cbString < cbRoom) pbTo[cbString - 1] = static_cast<BYTE>(s.qwPrev);
    }
    if (!fRoomy && cbString >= cbRoom) return AVIERR_OK;
    s.pbPrev = pbTo;
    s.cbPrev = cbString;
    s.qwPrev = qw;
    s.pbTo = pbTo + cbString;
  }
  *ps = s;
  return hr;
}

// The codes after the first while eight bytes of input and room for the
// longest string and a step past it remain, with no checks but the codes':
// up to a Clear (kAtClear) or the place where the checks are needed
// (kGoOn). Codes are read at a bit offset from eight bytes loaded there,
// and the output's places are offsets: few enough values to be held in
// registers across the loop.
template <bool fLSBFirst>
HRESULT DecodeRoomy(LZWSTATE<fLSBFirst>* ps) {
  const BYTE* const pbIn = ps->bits.pbIn;
  std::uint64_t ibit = std::uint64_t{ps->bits.ibIn} * 8 - ps->bits.cBits;  // the next code's first bit
  const std::uint64_t ibitLast = (std::uint64_t{ps->bits.cbIn} - 8) * 8;   // the last from which 8 bytes load
  TIFFLZWTABLE* const pt = ps->pt;
  BYTE* const pbOut = ps->pbOut;
  std::size_t ibTo = static_cast<std::size_t>(ps->pbTo - pbOut);
  const std::size_t ibToLast = static_cast<std::size_t>(ps->pbEnd - pbOut) - (kTableSize + kStep);
  std::size_t ibPrev = static_cast<std::size_t>(ps->pbPrev - pbOut);
  DWORD cbPrev = ps->cbPrev;
  std::uint64_t qwPrev = ps->qwPrev;
  DWORD dwNext = ps->dwNext;
  DWORD dwWidth = ps->dwWidth;
  DWORD dwLimit = ps->dwLimit;
  DWORD cShift = 64 - dwWidth;  // MSB first: the window's bits below the code
  HRESULT hr = kGoOn;
  while (ibit <= ibitLast && ibTo <= ibToLast) {
    std::uint64_t qwBits;
    std::memcpy(&qwBits, pbIn + (ibit >> 3), 8);
    DWORD dwCode;
    if constexpr (fLSBFirst) {
      dwCode = static_cast<DWORD>((qwBits >> (ibit & 7)) & ((std::uint64_t{1} << dwWidth) - 1));
    } else {
      dwCode = static_cast<DWORD>((__builtin_bswap64(qwBits) << (ibit & 7)) >> cShift);
    }
    ibit += dwWidth;

    std::uint64_t qw;
    DWORD cbString;
    bool fMaking = false;
    if (dwCode < dwNext) {
      qw = pt->rgqwHead[dwCode];
      cbString = pt->rgwLength[dwCode];
      if (cbString == 0) {
        if (dwCode == kCodeEnd) return FailWith(AVIERR_BADFORMAT, "TIFF LZW data end before the chunk's last row");
        hr = kAtClear;
        break;
      }
    } else {
      if (dwCode > dwNext)
        return FailWith(AVIERR_BADFORMAT, "TIFF LZW data hold code %u where the table ends at %u",
                        static_cast<unsigned>(dwCode), static_cast<unsigned>(dwNext));
      qw = AppendByte(qwPrev, cbPrev, qwPrev & 0xFF);
      cbString = cbPrev + 1;
      fMaking = true;
    }
    if (dwNext < kTableSize) {
      pt->rgqwHead[dwNext] = AppendByte(qwPrev, cbPrev, qw & 0xFF);
      pt->rgdwStart[dwNext] = static_cast<DWORD>(ibPrev);
      pt->rgwLength[dwNext] = static_cast<WORD>(cbPrev + 1);
      if (++dwNext == dwLimit) {
        dwWidth++;
        cShift--;
        dwLimit = GrowAt(dwWidth, LZWSTATE<fLSBFirst>::cEarly);
      }
    }

    BYTE* const pbTo = pbOut + ibTo;
    if (cbString <= 8) {
      std::memcpy(pbTo, &qw, 8);
    } else {
      const BYTE* const pbFrom = pbOut + (fMaking ? ibPrev : pt->rgdwStart[dwCode]);
      if (cbString > kLongString) {
        std::memcpy(pbTo, pbFrom, cbString - (fMaking ? 1 : 0));
      } else {
        CopyInSteps(pbTo, pbFrom, cbString);
      }
      if (fMaking) pbTo[cbString - 1] = static_cast<BYTE>(qwPrev);
    }
    ibPrev = ibTo;
    cbPrev = cbString;
    qwPrev = qw;
    ibTo += cbString;
  }
  // Back to the checked reader: its window refilled from the next code's
  // byte, the bits before the code dropped.
  ps->bits.ibIn = static_cast<DWORD>(ibit >> 3);
  ps->bits.qwWindow = 0;
  ps->bits.cBits = 0;
  ps->bits.Fill();
  DWORD dwSkipped;
  if ((ibit & 7) != 0) ps->bits.Take(static_cast<DWORD>(ibit & 7), &dwSkipped);
  ps->pbTo = pbOut + ibTo;
  ps->pbPrev = pbOut + ibPrev;
  ps->cbPrev = cbPrev;
  ps->qwPrev = qwPrev;
  ps->dwNext = dwNext;
  ps->dwWidth = dwWidth;
  ps->dwLimit = dwLimit;
  return hr;
}

template <bool fLSBFirst>
HRESULT DecodeLZW(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, TIFFLZWTABLE* pt) {
  // Entries 0 to 255 are their bytes; Clear and EndOfInformation have no
  // string.
  for (DWORD i = 0; i < 256; i++) {
    pt->rgqwHead[i] = i;
    pt->rgwLength[i] = 1;
  }
  pt->rgqwHead[kCodeClear] = pt->rgqwHead[kCodeEnd] = 0;
  pt->rgwLength[kCodeClear] = pt->rgwLength[kCodeEnd] = 0;

  LZWSTATE<fLSBFirst> state{{pbIn, cbIn, 0, 0, 0}, pt, pbOut, pbOut + cbOut, pbOut};
  HRESULT hr = kAtClear;
  for (;;) {
    if (hr == kAtClear) hr = Restart(&state);
    if (hr != kGoOn) return hr;
    hr = state.Roomy() ? DecodeRoomy(&state) : DecodeCodes<fLSBFirst, false>(&state);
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
