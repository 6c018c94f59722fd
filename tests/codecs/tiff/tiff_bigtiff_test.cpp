// BigTIFF's header and directory: what is refused in them, and why. Every
// kind of image is also read from BigTIFF in the kinds test.
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffbuilder.h"
#include "frames/reason.h"

namespace {

// A 3 x 2 grey image in BigTIFF, its one strip's offset and byte count as
// LONG8, then changed by patch.
Bytes BigGrey(bool fBig, const std::function<void(Bytes&, const TiffBuilder&)>& patch = {},
              std::optional<DWORD> dirOffset = std::nullopt) {
  TiffBuilder b(fBig, true);
  const DWORD strip = b.Data({0, 1, 2, 3, 4, 255});
  b.Short(256, {3}).Short(257, {2}).Short(258, {8}).Short(262, {1});
  b.Long(273, {strip}).Long(278, {2}).Long(279, {6});
  Bytes file = b.Build(dirOffset);
  if (patch) patch(file, b);
  return file;
}

// Puts the bytes at offset at.
void Put(Bytes& file, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), file.begin() + long(at)); }

struct BigCase {
  const char* name;
  std::function<Bytes(bool)> make;
  HRESULT hr;
  const char* reason;  // the reason recorded, "" for none
};

// The directory lies after the 16-byte header and the strip's 6 bytes; its
// entry count takes 8 bytes, and each entry 20: tag, type, count (8), field
// (8). Entry 4 is StripOffsets.
constexpr size_t kDirectory = 22;
constexpr size_t kStripOffsetsField = kDirectory + 8 + 4 * 20 + 12;

const BigCase kCases[] = {
    {"Reads", [](bool fBig) { return BigGrey(fBig); }, AVIERR_OK, ""},
    {"Version44",
     [](bool fBig) { return BigGrey(fBig, [](Bytes& f, const TiffBuilder& b) { Put(f, 2, b.U16(44)); }); },
     AVIERR_BADFORMAT, "TIFF version 44 is not read (42, or 43 for BigTIFF)"},
    {"OffsetSize4",
     [](bool fBig) { return BigGrey(fBig, [](Bytes& f, const TiffBuilder& b) { Put(f, 4, b.U16(4)); }); },
     AVIERR_BADFORMAT, "BigTIFF offsets of 4 bytes are not read (8)"},
    {"HeaderCutShort", [](bool fBig) { Bytes f = BigGrey(fBig); f.resize(12); return f; }, AVIERR_FILEREAD, ""},
    {"DirectoryPast4GB",
     [](bool fBig) {
       return BigGrey(fBig, [](Bytes& f, const TiffBuilder& b) { Put(f, 8, b.U64(std::uint64_t{1} << 32 | 22)); });
     },
     AVIERR_FILEREAD, ""},
    {"DirectoryOf65536Entries",
     [](bool fBig) { return BigGrey(fBig, [](Bytes& f, const TiffBuilder& b) { Put(f, kDirectory, b.U64(65536)); }); },
     AVIERR_BADFORMAT, "BigTIFF directory of 65536 entries is not read (at most 65535)"},
    {"StripPast4GB",
     [](bool fBig) {
       return BigGrey(fBig, [](Bytes& f, const TiffBuilder& b) {
         Put(f, kStripOffsetsField, b.U64(std::uint64_t{1} << 32 | 16));
       });
     },
     AVIERR_FILEREAD, "TIFF file is cut short: strip 0 starts at byte 4294967295 of 178"},
    {"EntryCutShort", [](bool fBig) { Bytes f = BigGrey(fBig); f.resize(f.size() - 30); return f; }, AVIERR_FILEREAD,
     "TIFF file is cut short inside its first directory"},
};

void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }

class TiffBigTest : public PlatformTest, public ::testing::WithParamInterface<BigCase> {};

TEST_P(TiffBigTest, BothByteOrders) {
  const BigCase& c = GetParam();
  for (bool fBig : {false, true}) {
    SCOPED_TRACE(fBig ? "MM" : "II");
    ClearFailReason();
    TestFrame f;
    ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, c.make(fBig), &f)), HexResult(c.hr));
    EXPECT_STREQ(FailReason(), c.reason);
    if (c.hr != AVIERR_OK) continue;
    EXPECT_EQ(FramePixelIndices(&f), (Bytes{0, 1, 2, 3, 4, 255}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffBigTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BigCase>& info) { return std::string(info.param.name); });

}  // namespace
