// CCITT bilevel strips and tiles, decoded from memory: Modified Huffman
// (Compression 2, each row starting a byte; 32771, each row starting a
// 16-bit word), T.4 (Compression 3: one-dimensional rows, or one- and
// two-dimensional ones by T4Options bit 0, each row after an EOL) and T.6
// (Compression 4: two-dimensional rows, no EOLs).
//
// A row is decoded into its changing elements: the positions, left to
// right, where the colour changes, starting from white. The first is where
// the first black run begins, the second where it ends, and so on. A
// two-dimensional row is coded against the row above as the reference (the
// first row of a chunk against an all-white one), so both are kept as such
// lists; each ends with three elements at the row's width, so that b1 and
// b2, the elements the modes refer to, always exist. A row is then stored
// by setting its black runs, white being 0 bits and black 1, as libtiff
// stores them whatever PhotometricInterpretation says.
//
// The code tables are those of T.4 (tables 2 and 3 for the runs, 4 for the
// two-dimensional modes), checked when this file compiles: each table's
// codes overlap nowhere and leave no pattern free but those that begin an
// EOL or no code at all. Each is looked up through a table of all patterns
// of its longest code (12 bits for white runs, 13 for black, 7 for modes).
#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/tiff/tiffdecode.h"
#include "frames/reason.h"

namespace {

// ---- The codes, as T.4 lists them.

struct CCITTCODE {
  const char* szBits;  // the code, first bit first
  WORD wRun;           // the run it stands for
};

// White runs of 0 to 63 pixels (T.4 table 2).
constexpr CCITTCODE kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},   {"0111", 2},     {"1000", 3},     {"1011", 4},     {"1100", 5},
    {"1110", 6},      {"1111", 7},     {"10011", 8},    {"10100", 9},    {"00111", 10},   {"01000", 11},
    {"001000", 12},   {"000011", 13},  {"110100", 14},  {"110101", 15},  {"101010", 16},  {"101011", 17},
    {"0100111", 18},  {"0001100", 19}, {"0001000", 20}, {"0010111", 21}, {"0000011", 22}, {"0000100", 23},
    {"0101000", 24},  {"0101011", 25}, {"0010011", 26}, {"0100100", 27}, {"0011000", 28}, {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35},
    {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53},
    {"00100101", 54}, {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};

// White make-up runs of 64 to 1728 pixels (T.4 table 3).
constexpr CCITTCODE kWhiteMakeup[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},
    {"00110111", 384},   {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},
    {"011001100", 704},  {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},    {"010011011", 1728},
};

// Black runs of 0 to 63 pixels (T.4 table 2).
constexpr CCITTCODE kBlackTerminating[] = {
    {"0000110111", 0},    {"010", 1},           {"11", 2},            {"10", 3},
    {"011", 4},           {"0011", 5},          {"0010", 6},          {"00011", 7},
    {"000101", 8},        {"000100", 9},        {"0000100", 10},      {"0000101", 11},
    {"0000111", 12},      {"00000100", 13},     {"00000111", 14},     {"000011000", 15},
    {"0000010111", 16},   {"0000011000", 17},   {"0000001000", 18},   {"00001100111", 19},
    {"00001101000", 20},  {"00001101100", 21},  {"00000110111", 22},  {"00000101000", 23},
    {"00000010111", 24},  {"00000011000", 25},  {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
};

// Black make-up runs of 64 to 1728 pixels (T.4 table 3).
constexpr CCITTCODE kBlackMakeup[] = {
    {"0000001111", 64},     {"000011001000", 128},  {"000011001001", 192},  {"000001011011", 256},
    {"000000110011", 320},  {"000000110100", 384},  {"000000110101", 448},  {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up runs of 1792 to 2560 pixels, the same for both colours (T.4
// table 3, the extended codes).
constexpr CCITTCODE kExtendedMakeup[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The end of line, and the prefix of the one-dimensional extensions
// (000000001111 enters uncompressed mode; the others are reserved).
constexpr const char* kEOL = "000000000001";
constexpr const char* kExtension1D = "000000001";

// ---- The lookup tables, built from the codes.

enum CCITTKIND : BYTE {
  kKindNone,         // no code begins so: the bits of an EOL to come, or damage
  kKindTerminating,  // a run of 0 to 63 that ends the run
  kKindMakeup,       // 64 to 2560 more, a terminating code to follow
  kKindEOL,          // an end of line
  kKindExtension,    // an extension (uncompressed mode), not read
};

struct RUNENTRY {
  WORD wRun;    // 0 to 2560
  BYTE cBits;   // 2 to 13: the code's length
  BYTE bKind;   // CCITTKIND
};

// Every pattern of kIndexBits bits, and the code it begins with.
template <DWORD kIndexBits>
struct RUNTABLE {
  RUNENTRY rg[1u << kIndexBits] = {};
  bool fOverlap = false;  // two codes claim one pattern: the table is wrong
};

// The bits of a code as a number, and its length.
constexpr DWORD CodeValue(const char* szBits, DWORD* pcBits) {
  DWORD dw = 0, cBits = 0;
  for (; szBits[cBits] != '\0'; cBits++) dw = dw * 2 + static_cast<DWORD>(szBits[cBits] - '0');
  *pcBits = cBits;
  return dw;
}

// Claims every pattern that begins with the code for it.
template <DWORD kIndexBits, class ENTRY, class TABLE>
constexpr void PlaceCode(TABLE* pt, const char* szBits, ENTRY entry) {
  DWORD cBits = 0;
  const DWORD dwCode = CodeValue(szBits, &cBits);
  entry.cBits = static_cast<BYTE>(cBits);
  const DWORD cSpare = kIndexBits - cBits;
  for (DWORD i = dwCode << cSpare; i < (dwCode + 1) << cSpare; i++) {
    if (pt->rg[i].cBits != 0) pt->fOverlap = true;
    pt->rg[i] = entry;
  }
}

template <DWORD kIndexBits, std::size_t cTerminating, std::size_t cMakeup>
constexpr RUNTABLE<kIndexBits> BuildRunTable(const CCITTCODE (&terminating)[cTerminating],
                                             const CCITTCODE (&makeup)[cMakeup]) {
  RUNTABLE<kIndexBits> t;
  for (const CCITTCODE& c : terminating) PlaceCode<kIndexBits>(&t, c.szBits, RUNENTRY{c.wRun, 0, kKindTerminating});
  for (const CCITTCODE& c : makeup) PlaceCode<kIndexBits>(&t, c.szBits, RUNENTRY{c.wRun, 0, kKindMakeup});
  for (const CCITTCODE& c : kExtendedMakeup) PlaceCode<kIndexBits>(&t, c.szBits, RUNENTRY{c.wRun, 0, kKindMakeup});
  PlaceCode<kIndexBits>(&t, kEOL, RUNENTRY{0, 0, kKindEOL});
  PlaceCode<kIndexBits>(&t, kExtension1D, RUNENTRY{0, 0, kKindExtension});
  return t;
}

// Patterns no code claims: those that begin 000000000000, 00000000001 or
// 0000000001 (7 of the 4096 of 12 bits), and nothing else.
template <DWORD kIndexBits>
constexpr bool OnlyZerosUnclaimed(const RUNTABLE<kIndexBits>& t) {
  DWORD cFree = 0;
  for (const RUNENTRY& e : t.rg) cFree += e.cBits == 0 ? 1 : 0;
  return !t.fOverlap && cFree == 7u << (kIndexBits - 12) && t.rg[0].cBits == 0;
}

constexpr DWORD kWhiteBits = 12;  // the longest white code: an extended make-up or an EOL
constexpr DWORD kBlackBits = 13;  // the longest black code: a make-up of 512 and up
constexpr RUNTABLE<kWhiteBits> kWhiteTable = BuildRunTable<kWhiteBits>(kWhiteTerminating, kWhiteMakeup);
constexpr RUNTABLE<kBlackBits> kBlackTable = BuildRunTable<kBlackBits>(kBlackTerminating, kBlackMakeup);
static_assert(OnlyZerosUnclaimed(kWhiteTable), "the white codes overlap or leave a gap");
static_assert(OnlyZerosUnclaimed(kBlackTable), "the black codes overlap or leave a gap");

// The two-dimensional modes (T.4 table 4).
enum CCITTMODE : BYTE {
  kModeNone,        // 0000000: an EOL, or damage
  kModePass,        // 0001: a0 moves under b2
  kModeHorizontal,  // 001: two runs follow, coded as in a one-dimensional row
  kModeVertical,    // a1 is b1 moved by -3 to 3
  kModeExtension,   // 0000001xxx: an extension (uncompressed mode), not read
};

struct MODEENTRY {
  signed char iDelta;  // -3 to 3: a1 - b1, for kModeVertical
  BYTE cBits;          // 1 to 7
  BYTE bMode;          // CCITTMODE
};

constexpr DWORD kModeBits = 7;
struct MODETABLE {
  MODEENTRY rg[1u << kModeBits] = {};
  bool fOverlap = false;
};

constexpr MODETABLE BuildModeTable() {
  MODETABLE t;
  PlaceCode<kModeBits>(&t, "0001", MODEENTRY{0, 0, kModePass});
  PlaceCode<kModeBits>(&t, "001", MODEENTRY{0, 0, kModeHorizontal});
  PlaceCode<kModeBits>(&t, "1", MODEENTRY{0, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "011", MODEENTRY{1, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "000011", MODEENTRY{2, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "0000011", MODEENTRY{3, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "010", MODEENTRY{-1, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "000010", MODEENTRY{-2, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "0000010", MODEENTRY{-3, 0, kModeVertical});
  PlaceCode<kModeBits>(&t, "0000001", MODEENTRY{0, 0, kModeExtension});
  return t;
}
constexpr MODETABLE kModeTable = BuildModeTable();
constexpr bool OnlyZeroUnclaimed(const MODETABLE& t) {
  for (DWORD i = 1; i < (1u << kModeBits); i++)
    if (t.rg[i].cBits == 0) return false;
  return !t.fOverlap && t.rg[0].cBits == 0;
}
static_assert(OnlyZeroUnclaimed(kModeTable), "the mode codes overlap or leave a gap");

// Eleven zeros begin no code of a row's data (seven at most do: an
// extended make-up), so at a row's start they are fill bits and an EOL,
// or the end of the data.
constexpr DWORD kEOLZeros = 11;

// ---- The bit reader.

// A 64-bit window over the chunk's bytes, the next bit at the top, filled
// eight bytes at a time while eight remain and a byte at a time after;
// past the data it reads zeros. Bits are taken most significant first
// (FillOrder 2 was turned round before).
struct CCITTBITS {
  const BYTE* pbIn;
  DWORD cbIn;
  DWORD ibIn;              // 0 to cbIn: the next byte to take
  std::uint64_t qwWindow;  // the next bits; those past cBits are the next byte's or zeros
  int cBits;               // -13 to 64: bits of data in the window; below 0 once a code ran past the data

  // At least 32 bits of data in the window while the data lasts.
  void Fill() {
    if (cBits >= 32) return;
    if (cbIn - ibIn >= 8) {
      std::uint64_t qw;
      std::memcpy(&qw, pbIn + ibIn, 8);
      qwWindow |= __builtin_bswap64(qw) >> cBits;
      ibIn += static_cast<DWORD>(63 - cBits) / 8;
      cBits |= 56;
      return;
    }
    while (cBits <= 56 && ibIn < cbIn) {
      qwWindow |= std::uint64_t{pbIn[ibIn++]} << (56 - cBits);
      cBits += 8;
    }
  }
  // The next cPeek bits (1 to 32).
  DWORD Peek(DWORD cPeek) const { return static_cast<DWORD>(qwWindow >> (64 - cPeek)); }
  // Takes cSkip bits (0 to 64).
  void Skip(DWORD cSkip) {
    qwWindow = cSkip < 64 ? qwWindow << cSkip : 0;
    cBits -= static_cast<int>(cSkip);
  }
  // Bits taken since the chunk's first.
  std::uint64_t Taken() const { return 8 * std::uint64_t{ibIn} - static_cast<std::uint64_t>(cBits); }
  bool PastEnd() const { return cBits < 0; }
};

// ---- Rows as changing elements.

// Why a row cannot be decoded; each becomes a reason in DecodeTIFFCCITT.
enum CCITTFAULT {
  kFaultNone,
  kFaultEnds,       // the data ends inside the row
  kFaultEndMark,    // an EOL (RTC, EOFB) or only zeros where the row should begin
  kFaultBadCode,    // bits that begin no code
  kFaultEOL,        // an EOL inside the row
  kFaultExtension,  // an extension code: uncompressed mode
  kFaultPastRow,    // a run or change past the row's last pixel
  kFaultStepsBack,  // a vertical code placing a1 left of a0
  kFaultNoEOL,      // a T.4 row with two-dimensional coding and no EOL for its tag bit
  kFaultFull,       // more changes than the row's list holds (the lists are sized so that it cannot be)
};

struct CCITTROWS {
  DWORD* pdwRef;  // the reference row's changes, strictly rising, then three of dwWidth
  DWORD* pdwCur;  // the row being decoded
  DWORD cCur;     // changes of the row so far: its parity is a0's colour (0 white, 1 black)
  DWORD cMax;     // changes a list holds before its three ends
  DWORD dwWidth;  // 1 to 2^31 - 1
};

// Records a change at x. None at the row's end; one at the last change's
// place undoes it (a run of 0 pixels), so that the list stays strictly
// rising and its parity the colour.
inline bool AddChange(CCITTROWS* pr, DWORD x) {
  if (x >= pr->dwWidth) return true;
  if (pr->cCur > 0 && pr->pdwCur[pr->cCur - 1] == x) {
    pr->cCur--;
    return true;
  }
  if (pr->cCur == pr->cMax) return false;
  pr->pdwCur[pr->cCur++] = x;
  return true;
}

// One run: make-up codes, then a terminating code, of the colour whose
// table is given; at most dwRoom pixels.
template <DWORD kIndexBits>
CCITTFAULT DecodeRun(CCITTBITS* pb, const RUNTABLE<kIndexBits>& table, DWORD dwRoom, DWORD* pdwRun) {
  DWORD dwRun = 0;
  for (;;) {
    pb->Fill();
    const RUNENTRY e = table.rg[pb->Peek(kIndexBits)];
    switch (e.bKind) {
      case kKindTerminating:
      case kKindMakeup:
        pb->Skip(e.cBits);
        if (pb->PastEnd()) return kFaultEnds;
        dwRun += e.wRun;
        if (dwRun > dwRoom) return kFaultPastRow;
        if (e.bKind == kKindTerminating) {
          *pdwRun = dwRun;
          return kFaultNone;
        }
        break;
      case kKindEOL:
        return pb->cBits < 12 ? kFaultEnds : kFaultEOL;
      case kKindExtension:
        return pb->cBits < 12 ? kFaultEnds : kFaultExtension;
      default:
        return pb->cBits < static_cast<int>(kIndexBits) ? kFaultEnds : kFaultBadCode;
    }
  }
}

// A one-dimensional row: white and black runs in turn, from a white one
// (of 0 pixels when the row starts black), until the row is full.
CCITTFAULT Decode1DRow(CCITTBITS* pb, CCITTROWS* pr) {
  const DWORD dwWidth = pr->dwWidth;
  DWORD x = 0;
  pr->cCur = 0;
  for (;;) {
    DWORD dwRun;
    CCITTFAULT fault = DecodeRun(pb, kWhiteTable, dwWidth - x, &dwRun);
    if (fault != kFaultNone) return fault == kFaultEOL && x == 0 ? kFaultEndMark : fault;
    x += dwRun;
    if (x == dwWidth) return kFaultNone;
    if (!AddChange(pr, x)) return kFaultFull;
    fault = DecodeRun(pb, kBlackTable, dwWidth - x, &dwRun);
    if (fault != kFaultNone) return fault;
    x += dwRun;
    if (x == dwWidth) return kFaultNone;
    if (!AddChange(pr, x)) return kFaultFull;
  }
}

// A two-dimensional row (T.4 section 4.2, T.6 section 2.2): a0 starts on
// an imaginary white pixel before the row; each mode code moves it on.
// b1 is the first change of the reference row right of a0 whose colour is
// the opposite of a0's, b2 the change after it.
CCITTFAULT Decode2DRow(CCITTBITS* pb, CCITTROWS* pr) {
  const DWORD* const pdwRef = pr->pdwRef;
  const LONG lWidth = static_cast<LONG>(pr->dwWidth);
  LONG a0 = -1;
  DWORD ib = 0;  // the first reference change right of a0: a0 only moves right
  pr->cCur = 0;
  while (a0 < lWidth) {
    while (static_cast<LONG>(pdwRef[ib]) <= a0) ib++;
    // A change at an even index turns the row black: b1 is at an even
    // index while a0 is white, at an odd one while it is black.
    const DWORD iColour = pr->cCur & 1;
    const DWORD ib1 = ib + ((ib ^ iColour) & 1);
    const LONG b1 = static_cast<LONG>(pdwRef[ib1]);
    pb->Fill();
    const MODEENTRY m = kModeTable.rg[pb->Peek(kModeBits)];
    switch (m.bMode) {
      case kModeVertical: {
        // a1 under b1, or up to three pixels either side; the colour turns.
        pb->Skip(m.cBits);
        const LONG a1 = b1 + m.iDelta;
        if (a1 < std::max<LONG>(a0, 0)) return kFaultStepsBack;
        if (a1 > lWidth) return kFaultPastRow;
        if (!AddChange(pr, static_cast<DWORD>(a1))) return kFaultFull;
        a0 = a1;
        break;
      }
      case kModePass:
        // The run of a0's colour goes on under b2; no change.
        pb->Skip(m.cBits);
        a0 = static_cast<LONG>(pdwRef[ib1 + 1]);
        break;
      case kModeHorizontal: {
        // Two runs from a0 (from the row's first pixel at its start): a0's
        // colour, then the other.
        pb->Skip(m.cBits);
        const DWORD x = static_cast<DWORD>(std::max<LONG>(a0, 0));
        DWORD dwRun1, dwRun2;
        CCITTFAULT fault = iColour == 0 ? DecodeRun(pb, kWhiteTable, pr->dwWidth - x, &dwRun1)
                                        : DecodeRun(pb, kBlackTable, pr->dwWidth - x, &dwRun1);
        if (fault != kFaultNone) return fault;
        const DWORD a1 = x + dwRun1;
        fault = iColour == 0 ? DecodeRun(pb, kBlackTable, pr->dwWidth - a1, &dwRun2)
                             : DecodeRun(pb, kWhiteTable, pr->dwWidth - a1, &dwRun2);
        if (fault != kFaultNone) return fault;
        if (!AddChange(pr, a1) || !AddChange(pr, a1 + dwRun2)) return kFaultFull;
        a0 = static_cast<LONG>(a1 + dwRun2);
        break;
      }
      case kModeExtension:
        return pb->cBits < 10 ? kFaultEnds : kFaultExtension;
      default:
        // Seven zeros: an EOL (at the row's start, the end of the data:
        // T.6's EOFB, T.4's RTC), or no code.
        if (pb->Peek(12) == 1 && pb->cBits >= 12) return a0 < 0 ? kFaultEndMark : kFaultEOL;
        return pb->cBits < 12 ? kFaultEnds : kFaultBadCode;
    }
    if (pb->PastEnd()) return kFaultEnds;
  }
  return kFaultNone;
}

// What may come before a T.4 row: fill bits (zeros) and an EOL.
enum CCITTEOL { kEOLAbsent, kEOLTaken, kEOLOnlyZeros };

CCITTEOL TakeEOL(CCITTBITS* pb) {
  pb->Fill();
  if (pb->Peek(kEOLZeros) != 0) return kEOLAbsent;
  // Zeros up to the first 1, however many: fill bits, then the EOL's own.
  for (;;) {
    pb->Fill();
    if (pb->cBits <= 0) return kEOLOnlyZeros;
    const int cZeros = pb->qwWindow == 0 ? 64 : __builtin_clzll(pb->qwWindow);
    if (cZeros >= pb->cBits) {
      // Every bit of data in the window is 0: take them all, and look on.
      pb->qwWindow = 0;
      pb->cBits = 0;
      continue;
    }
    pb->Skip(static_cast<DWORD>(cZeros) + 1);
    return kEOLTaken;
  }
}

// The start of a T.4 row: its EOL, which a one-dimensional row may go
// without, as writers that put EOLs after rows leave the first; with
// two-dimensional coding, the EOL's tag bit (1: this row is
// one-dimensional). More EOLs right after (RTC) end the data.
CCITTFAULT StartT4Row(CCITTBITS* pb, bool f2D, bool* pfTwoDimensional) {
  const CCITTEOL eol = TakeEOL(pb);
  if (eol == kEOLOnlyZeros) return kFaultEndMark;
  *pfTwoDimensional = false;
  if (f2D) {
    if (eol != kEOLTaken) return kFaultNoEOL;
    pb->Fill();
    *pfTwoDimensional = pb->Peek(1) == 0;
    pb->Skip(1);
    if (pb->PastEnd()) return kFaultEnds;
  }
  pb->Fill();
  if (pb->Peek(kEOLZeros) == 0) return kFaultEndMark;
  return kFaultNone;
}

// Stores a row: white (0 bits) where there is no run, black (1 bits) from
// each even-indexed change to the next one. The list ends with dwWidth.
void StoreRow(const DWORD* pdwChanges, DWORD cChanges, BYTE* pbRow, DWORD cbRow) {
  std::memset(pbRow, 0, cbRow);
  for (DWORD i = 0; i < cChanges; i += 2) {
    const DWORD x0 = pdwChanges[i], x1 = pdwChanges[i + 1];
    const DWORD ib0 = x0 / 8, ib1 = x1 / 8;
    const BYTE bFirst = static_cast<BYTE>(0xFF >> (x0 % 8));     // x0 and the pixels after it in its byte
    const BYTE bLast = static_cast<BYTE>(~(0xFFu >> (x1 % 8)));  // the pixels before x1 in its byte
    if (ib0 == ib1) {
      pbRow[ib0] |= bFirst & bLast;
      continue;
    }
    pbRow[ib0] |= bFirst;
    std::memset(pbRow + ib0 + 1, 0xFF, ib1 - ib0 - 1);
    if (bLast != 0) pbRow[ib1] |= bLast;
  }
}

const char* SchemeName(const TIFFCCITT& params) {
  switch (params.wCompression) {
    case kCompressionCCITTRLE:
      return "Modified Huffman";
    case kCompressionCCITTRLEW:
      return "Modified Huffman (word-aligned)";
    case kCompressionCCITTFax3:
      return params.f2D ? "T.4 two-dimensional" : "T.4";
    default:
      return "T.6";
  }
}

// The reason of a fault at image row dwRow, and its result.
HRESULT RefuseRow(CCITTFAULT fault, const TIFFCCITT& params, DWORD dwRow) {
  const char* szScheme = SchemeName(params);
  switch (fault) {
    case kFaultEnds:
      return FailWith(AVIERR_FILEREAD, "TIFF CCITT %s data ends before the last pixel of row %u", szScheme, dwRow);
    case kFaultEndMark:
      return FailWith(AVIERR_FILEREAD, "TIFF CCITT %s data ends before row %u", szScheme, dwRow);
    case kFaultBadCode:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data holds a code that is not in the tables at row %u",
                      szScheme, dwRow);
    case kFaultEOL:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data holds an EOL inside row %u", szScheme, dwRow);
    case kFaultExtension:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data switches to uncompressed mode at row %u, which is not read",
                      szScheme, dwRow);
    case kFaultPastRow:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data runs past the last pixel of row %u", szScheme, dwRow);
    case kFaultStepsBack:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data holds a vertical code that steps back at row %u",
                      szScheme, dwRow);
    case kFaultNoEOL:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data has no EOL before row %u", szScheme, dwRow);
    default:
      return FailWith(AVIERR_BADFORMAT, "TIFF CCITT %s data holds more changes than row %u has pixels", szScheme,
                      dwRow);
  }
}

}  // namespace

std::uint64_t TIFFCCITTMaxRows(WORD wCompression, DWORD cbIn) {
  switch (wCompression) {
    case kCompressionCCITTFax4:
      return 8 * std::uint64_t{cbIn};
    case kCompressionCCITTFax3:
      return 2 * std::uint64_t{cbIn};
    case kCompressionCCITTRLE:
      return cbIn;
    default:
      return (std::uint64_t{cbIn} + 1) / 2;
  }
}

DWORD TIFFCCITTChanges(DWORD dwWidth, DWORD cbMaxIn) {
  return static_cast<DWORD>(std::min<std::uint64_t>(dwWidth, 8 * std::uint64_t{cbMaxIn})) + 3;
}

HRESULT DecodeTIFFCCITT(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, const TIFFCCITT& params) {
  const DWORD dwWidth = params.dwWidth;
  const DWORD cbRow = static_cast<DWORD>((std::uint64_t{dwWidth} + 7) / 8);
  const DWORD cRows = cbOut / cbRow;
  CCITTROWS rows{params.pdwChanges, params.pdwChanges + params.cChanges, 0, params.cChanges - 3, dwWidth};
  // The row above the first: all white.
  rows.pdwRef[0] = rows.pdwRef[1] = rows.pdwRef[2] = dwWidth;
  CCITTBITS bits{pbIn, cbIn, 0, 0, 0};

  for (DWORD r = 0; r < cRows; r++) {
    CCITTFAULT fault = kFaultNone;
    switch (params.wCompression) {
      case kCompressionCCITTRLE:
      case kCompressionCCITTRLEW: {
        // Each row from the next byte, or 16-bit word, of the chunk.
        const DWORD cAlign = params.wCompression == kCompressionCCITTRLE ? 8 : 16;
        bits.Fill();
        bits.Skip(static_cast<DWORD>((cAlign - bits.Taken() % cAlign) % cAlign));
        fault = Decode1DRow(&bits, &rows);
        break;
      }
      case kCompressionCCITTFax3: {
        bool fTwoDimensional = false;
        fault = StartT4Row(&bits, params.f2D, &fTwoDimensional);
        if (fault == kFaultNone) fault = fTwoDimensional ? Decode2DRow(&bits, &rows) : Decode1DRow(&bits, &rows);
        break;
      }
      default:
        fault = Decode2DRow(&bits, &rows);
        break;
    }
    if (fault != kFaultNone) return RefuseRow(fault, params, params.dwFirstRow + r);
    DWORD* pdwEnd = rows.pdwCur + rows.cCur;
    pdwEnd[0] = pdwEnd[1] = pdwEnd[2] = dwWidth;
    StoreRow(rows.pdwCur, rows.cCur, pbOut + std::size_t{r} * cbRow, cbRow);
    std::swap(rows.pdwRef, rows.pdwCur);
  }
  return AVIERR_OK;
}
