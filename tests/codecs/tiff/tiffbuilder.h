// Small TIFF files built in the tests, in either byte order: a directory
// builder, a TIFF LZW code packer and encoder, and a whole-image helper.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "support/testsupport.h"

constexpr WORD kShort = 3;
constexpr WORD kLong = 4;

// Builds header, data and one directory (written last, entries in the
// order given). fBigTIFF: BigTIFF's header and directory, with 8-byte
// counts and value fields, and the chunk tables (StripOffsets,
// StripByteCounts, TileOffsets, TileByteCounts) as LONG8, as libtiff
// writes them.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool fBig, bool fBigTIFF = false)
      : m_fBig(fBig), m_fBigTIFF(fBigTIFF), m_data(fBigTIFF ? 16 : 8, 0) {}
  bool big() const { return m_fBig; }
  bool bigTIFF() const { return m_fBigTIFF; }
  // Appends bytes to the file and returns their offset.
  DWORD Data(const Bytes& bytes);
  DWORD Shorts(const std::vector<DWORD>& values);
  DWORD Longs(const std::vector<DWORD>& values);
  // Entries whose values lie in the entry when they fit, else after the data.
  TiffBuilder& Short(WORD tag, const std::vector<DWORD>& values);
  TiffBuilder& Long(WORD tag, const std::vector<DWORD>& values);
  // An entry with the value field given as one 32-bit number (an offset).
  TiffBuilder& Raw(WORD tag, WORD type, DWORD count, DWORD value);
  // The file; the header points at the directory unless told otherwise.
  Bytes Build(std::optional<DWORD> dirOffset = std::nullopt) const;

  Bytes U16(DWORD v) const;
  Bytes U32(DWORD v) const;
  Bytes U64(std::uint64_t v) const;

 private:
  struct Entry {
    WORD tag, type;
    DWORD count;
    std::vector<DWORD> values;  // empty: rawValue is the field
    DWORD rawValue;
  };
  bool m_fBig;
  bool m_fBigTIFF;
  Bytes m_data;
  std::vector<Entry> m_entries;
};

// TIFF LZW codes (256 Clear, 257 EndOfInformation) packed most significant
// bit first, the width growing as the decoder grows it: 10 bits once next
// reaches 511, and so on. fLate grows it one code later (a wrong stream).
Bytes PackCodes(const std::vector<int>& codes, bool fLate = false);
// The same codes as libtiff's old-style strips: least significant bit
// first, the width growing when next reaches 2^width.
Bytes PackCodesOldStyle(const std::vector<int>& codes);
// Encodes bytes as codes: Clear, the codes, Clear again after maxCodes data
// codes (past 3839 the dictionary stops growing, as a full table does),
// EndOfInformation.
std::vector<int> LzwCodes(const Bytes& data, int maxCodes = 3838);
Bytes LzwEncode(const Bytes& data, int maxCodes = 3838);

// One image, built as libtiff would lay it out: strips of RowsPerStrip rows
// (one strip when 0), StripOffsets LONG (or SHORT), StripByteCounts.
struct TiffLayout {
  DWORD width = 1, height = 1;
  WORD bitsPerSample = 8, samplesPerPixel = 1;
  int photometric = 1;  // -1: no entry
  WORD compression = 1;
  DWORD rowsPerStrip = 0;     // 0: one strip and no RowsPerStrip entry
  bool rowsPerStripTag = true;  // write RowsPerStrip when there are strips
  bool shortOffsets = false;
  Bytes rows = {};                   // the file's rows, each of the TIFF row size
  std::vector<DWORD> colorMap = {};  // red, green, blue blocks; empty: none
  std::vector<Bytes> strips = {};    // strip contents as given (else from rows)
  std::vector<WORD> omit = {};       // tags left out
  std::function<void(TiffBuilder&)> extra = {};  // entries after the usual ones
};
Bytes BuildTiff(bool fBig, const TiffLayout& layout);
DWORD TiffRowSize(const TiffLayout& layout);

// Makes every allocation, read and seek of reading the file fail in turn:
// each gives AVIERR_MEMORY or AVIERR_FILEREAD, with cFiles files open and
// cBlocks blocks live afterwards, and each service is called at least once.
void ExpectReadFaultWalks(const Bytes& file, long cFiles, long cBlocks);
