// ReadTIFF over files of every kind it takes, built here from sample values
// in both byte orders: compressions, predictor, tiles, planes, 16-bit
// samples, alpha, CMYK, palettes, fill order and orientation, each read to
// the picture TIFF 6.0 gives; and the kinds it does not take, each refused.
#include <random>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiffkinds.h"

namespace {

// Sample values of w x h pixels of spp samples, each below 2^bits; palette
// indices below the map's size.
std::vector<DWORD> Samples(DWORD w, DWORD h, WORD spp, WORD bits, unsigned seed, DWORD limit = 0) {
  // The standard fixes the output of mt19937 for a given seed, so the same seed gives the same
  // samples with every library. The distributions of <random> carry no such promise, which is why
  // the raw output is reduced by hand below.
  std::mt19937 gen(seed);
  // Widening w first makes the whole product size_t, so it cannot wrap in 32 bits.
  std::vector<DWORD> out(size_t{w} * h * spp);
  // The exclusive upper bound of the values: 8 bits give 256, so 0 to 255. Shifting a 32-bit 1 by
  // 32 is undefined, so 32 bits take 0xFFFFFFFF instead, and the largest value that can then occur
  // is 0xFFFFFFFE.
  const DWORD top = limit ? limit : (bits >= 32 ? 0xFFFFFFFF : (1u << bits));
  for (DWORD& v : out) v = gen() % top;
  return out;
}

// A palette of 16-bit values, three for each index that the given depth can hold.
std::vector<DWORD> ColorMap(WORD bits, unsigned seed) {
  std::mt19937 gen(seed);
  // 3 << bits is 3 * 2^bits: 48 values for 4 bits, 768 for 8.
  std::vector<DWORD> map(3u << bits);
  for (DWORD& v : map) v = gen() & 0xFFFF;
  return map;
}

// The kind with its samples filled in.
TiffKind With(TiffKind k, unsigned seed) {
  // Filled in just when empty, so a case that brings its own samples or map keeps them. The count
  // is width * height * samplesPerPixel, and samples given by hand follow the same sum, as the 12
  // of PaletteAlpha do (3 * 2 * 2).
  if (k.samples.empty()) k.samples = Samples(k.width, k.height, k.samplesPerPixel, k.bitsPerSample, seed);
  // Photometric 3 is the palette kind. Palette16 brings an 8-bit map of its own; made here, its
  // map would have 3 << 16 values.
  if (k.photometric == 3 && k.colorMap.empty()) k.colorMap = ColorMap(k.bitsPerSample, seed);
  return k;
}

// One row of the table: a kind to build and what ReadTIFF must make of it. For a refused kind
// bitCount is 0 and is not compared, as the test goes on to the next layout once the result code
// has matched.
struct KindCase {
  std::string name;
  TiffKind kind;
  HRESULT hr = AVIERR_OK;
  WORD bitCount = 0;  // of the frame ReadTIFF gives
};

// Hangs a callback on the kind that writes directory entries straight into the builder, for tags
// and values that the case does not state through the fields of TiffKind. The kind is taken by
// value, so the caller's copy stays as it was.
TiffKind withEntryKind(TiffKind k, std::function<void(TiffBuilder&)> fn) {
  k.extra = std::move(fn);
  return k;
}

// Builds the whole table: first the kinds that are read, with the depth of the frame each gives,
// then the refused ones, with PredictorIgnoredUncompressed and PredictorIgnoredPackBits among them
// as kinds that are read.
std::vector<KindCase> Cases() {
  std::vector<KindCase> c;
  auto add = [&](std::string name, TiffKind k, WORD bitCount, HRESULT hr = AVIERR_OK) {
    // The seed is the case's place in the table, counted from 1, so neighbouring cases differ in
    // their samples. A case put in the middle shifts the seeds, and so the samples, of the cases
    // after it.
    c.push_back({std::move(name), With(std::move(k), static_cast<unsigned>(c.size() + 1)), hr, bitCount});
  };
  // Compressions and the predictor, in strips of 3 rows for 7 x 5.
  const TiffKind grey{.width = 7, .height = 5, .rowsPerStrip = 3};
  for (const auto& [name, compression] : std::vector<std::pair<std::string, WORD>>{
           {"None", 1}, {"LZW", 5}, {"Deflate", 8}, {"AdobeDeflate", 32946}, {"PackBits", 32773}}) {
    // k is a fresh copy for each compression and is then changed step by step, so every add below
    // sees the settings left by the steps before it.
    TiffKind k = grey;
    k.compression = compression;
    add("Grey8" + name, k, 8);
    // The predictor is tried beside LZW and Deflate. Beside no compression and PackBits it is not
    // applied, which has cases of its own near the end of the table.
    if (compression == 5 || compression == 8) {
      k.predictor = 2;
      add("Grey8" + name + "Predictor", k, 8);
      // The predictor is still 2 here, so this case takes differences of 16-bit samples, whose
      // bytes depend on the file's byte order.
      k.bitsPerSample = 16;
      add("Grey16" + name + "Predictor", k, 8);
      // A whole new kind replaces k, so compression and predictor have to be given again; its 4
      // rows make two full strips.
      k = TiffKind{.width = 9,
                   .height = 4,
                   .samplesPerPixel = 3,
                   .photometric = 2,
                   .compression = compression,
                   .predictor = 2,
                   .rowsPerStrip = 2};
      add("Rgb8" + name + "Predictor", k, 24);
      k.bitsPerSample = 16;
      add("Rgb16" + name + "Predictor", k, 24);
    }
  }
  add("Grey16", {.width = 5, .height = 3, .bitsPerSample = 16}, 8);
  add("Grey16WhiteIsZero", {.width = 5, .height = 3, .bitsPerSample = 16, .photometric = 0}, 8);
  // Nine samples of 2 bits fill 18 bits, so each row ends in a partly used third byte. Unsigned
  // grey of 2 or 4 bits keeps its depth in the frame, while the signed samples of those depths
  // further down give 8 bits.
  add("Grey2FullRange", {.width = 9, .height = 2, .bitsPerSample = 2}, 2);
  add("Grey4FullRange", {.width = 9, .height = 2, .bitsPerSample = 4}, 4);
  add("Grey4WhiteIsZero", {.width = 9, .height = 2, .bitsPerSample = 4, .photometric = 0}, 4);
  add("Bilevel", {.width = 19, .height = 3, .bitsPerSample = 1}, 1);
  for (WORD bits : {1, 2, 4, 8})
    add("Palette" + std::to_string(bits), {.width = 11, .height = 3, .bitsPerSample = bits, .photometric = 3}, bits);

  // Other depths: deeper samples by their high bits, shallower ones over
  // the full range; grey below 8 bits keeps its levels as indices.
  for (WORD bits : {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 24, 32}) {
    const std::string depth = std::to_string(bits);
    // Rows of 7 samples at most of these depths end inside a byte: 7 * 3 is 21 bits, so 3 bits are
    // left over before the next row begins.
    add("Grey" + depth, {.width = 7, .height = 5, .bitsPerSample = bits, .rowsPerStrip = 3}, 8);
    add("Rgb" + depth + "Lzw",
        {.width = 5, .height = 3, .samplesPerPixel = 3, .bitsPerSample = bits, .photometric = 2, .compression = 5}, 24);
  }
  for (WORD bits : {1, 2, 4})
    add("Rgb" + std::to_string(bits),
        {.width = 7, .height = 3, .samplesPerPixel = 3, .bitsPerSample = bits, .photometric = 2}, 24);
  add("Grey3WhiteIsZero", {.width = 9, .height = 2, .bitsPerSample = 3, .photometric = 0}, 8);
  add("Grey12WhiteIsZero", {.width = 9, .height = 2, .bitsPerSample = 12, .photometric = 0}, 8);
  // Orientation 6 turns the picture by a quarter, so the 9 x 2 samples stand as a frame 2 wide and
  // 9 high.
  add("Grey5Orientation6", {.width = 9, .height = 2, .bitsPerSample = 5, .orientation = 6}, 8);
  add("Palette3", {.width = 11, .height = 3, .bitsPerSample = 3, .photometric = 3}, 8);
  add("GreyAlpha4", {.width = 6, .height = 3, .samplesPerPixel = 2, .bitsPerSample = 4, .extraSamples = {2}}, 32);
  add("Cmyk12", {.width = 6, .height = 3, .samplesPerPixel = 4, .bitsPerSample = 12, .photometric = 5}, 24);
  // Tiles of 16 x 16 over 20 x 17 make 2 across and 2 down for each plane, 12 in all. A tile row
  // of one plane is 16 * 10 bits, or 20 bytes.
  add("Rgb10PlanarTiles",
      {.width = 20, .height = 17, .samplesPerPixel = 3, .bitsPerSample = 10, .photometric = 2, .planar = 2,
       .tileWidth = 16, .tileLength = 16},
      24);
  add("Grey32LzwPredictor", {.width = 7, .height = 5, .bitsPerSample = 32, .compression = 5, .predictor = 2}, 8);
  add("Rgb32DeflatePredictor",
      {.width = 5, .height = 3, .samplesPerPixel = 3, .bitsPerSample = 32, .photometric = 2, .compression = 8,
       .predictor = 2},
      24);
  // Signed samples, offset so that the minimum is 0.
  for (WORD bits : {2, 4, 5, 8, 12, 16, 24, 32})
    add("Grey" + std::to_string(bits) + "Signed", {.width = 7, .height = 3, .bitsPerSample = bits, .sampleFormat = 2},
        8);
  add("Rgb16SignedPlanar",
      {.width = 7, .height = 3, .samplesPerPixel = 3, .bitsPerSample = 16, .sampleFormat = 2, .photometric = 2,
       .planar = 2},
      24);
  add("Rgba8Signed",
      {.width = 5, .height = 3, .samplesPerPixel = 4, .sampleFormat = 2, .photometric = 2, .extraSamples = {2}}, 32);
  // A flat image may say so.
  add("ImageDepth1", withEntryKind({.width = 7, .height = 5}, [](TiffBuilder& b) { b.Long(32997, {1}); }), 8);
  add("TileDepth1",
      withEntryKind({.width = 20, .height = 18, .tileWidth = 16, .tileLength = 16},
                    [](TiffBuilder& b) { b.Long(32997, {1}).Long(32998, {1}); }),
      8);

  // Alpha and other extra samples.
  const TiffKind rgba{.width = 6, .height = 3, .samplesPerPixel = 4, .photometric = 2, .extraSamples = {2}};
  add("RgbaUnassociated", rgba, 32);
  {
    TiffKind k = rgba;
    // ExtraSamples 1 is alpha already multiplied into the colours, 2 is alpha kept apart from
    // them, and 0 says nothing of the sample's meaning, so that one is dropped and the frame has
    // 24 bits.
    k.extraSamples = {1};
    add("RgbaAssociated", k, 32);
    k.extraSamples = {0};
    add("RgbUnspecifiedExtraSkipped", k, 24);
    // With no ExtraSamples entry the fourth sample of RGB is still taken as alpha. Grey with a
    // second sample gets no such reading: GreyTwoSamplesNoExtraSamples is refused.
    k.extraSamples = {};
    add("RgbFourSamplesIsAlpha", k, 32);
    // Starts again from rgba, because the step before left extraSamples empty.
    k = rgba;
    k.bitsPerSample = 16;
    k.compression = 8;
    add("Rgba16Deflate", k, 32);
  }
  add("GreyAlpha", {.width = 6, .height = 3, .samplesPerPixel = 2, .extraSamples = {2}}, 32);
  add("GreyAlpha16WhiteIsZero",
      {.width = 6, .height = 3, .samplesPerPixel = 2, .bitsPerSample = 16, .photometric = 0, .extraSamples = {1}}, 32);
  add("GreyUnspecifiedExtraSkipped", {.width = 6, .height = 3, .samplesPerPixel = 2, .extraSamples = {0}}, 8);
  add("Cmyk8", {.width = 6, .height = 3, .samplesPerPixel = 4, .photometric = 5, .compression = 5}, 24);
  add("Cmyk16", {.width = 6, .height = 3, .samplesPerPixel = 4, .bitsPerSample = 16, .photometric = 5}, 24);

  // Tiles, with partial tiles at the right and bottom edges.
  add("Rgb8Tiles",
      {.width = 20, .height = 18, .samplesPerPixel = 3, .photometric = 2, .tileWidth = 16, .tileLength = 16}, 24);
  // 37 x 17 takes 3 tiles across and 2 down; the last column of tiles holds 5 columns of pixels
  // and the bottom row of tiles a single row, the rest being padding to be left out of the
  // picture.
  add("BilevelTiles", {.width = 37, .height = 17, .bitsPerSample = 1, .tileWidth = 16, .tileLength = 16}, 1);
  add("Palette4TilesPackBits",
      {.width = 33,
       .height = 20,
       .bitsPerSample = 4,
       .photometric = 3,
       .compression = 32773,
       .tileWidth = 16,
       .tileLength = 16},
      4);
  add("Grey16TilesLzwPredictor",
      {.width = 17,
       .height = 33,
       .bitsPerSample = 16,
       .compression = 5,
       .predictor = 2,
       .tileWidth = 16,
       .tileLength = 32},
      8);
  // Planes, several strips each.
  add("Rgb8Planar", {.width = 7, .height = 5, .samplesPerPixel = 3, .photometric = 2, .planar = 2, .rowsPerStrip = 2},
      24);
  // In separate planes the predictor takes the difference from the previous sample of the same
  // plane, one sample back and not four. With 3 rows a strip, the 5 rows make 2 strips for each
  // plane, 8 in all.
  add("Rgba8PlanarDeflatePredictor",
      {.width = 7,
       .height = 5,
       .samplesPerPixel = 4,
       .photometric = 2,
       .compression = 8,
       .predictor = 2,
       .planar = 2,
       .rowsPerStrip = 3,
       .extraSamples = {2}},
      32);
  add("Cmyk8PlanarOneStripEach", {.width = 7, .height = 5, .samplesPerPixel = 4, .photometric = 5, .planar = 2}, 24);
  add("Rgb16PlanarTilesLzw",
      {.width = 20,
       .height = 17,
       .samplesPerPixel = 3,
       .bitsPerSample = 16,
       .photometric = 2,
       .compression = 5,
       .planar = 2,
       .tileWidth = 16,
       .tileLength = 16},
      24);
  // Fill order: the bits of every stored byte reversed.
  add("BilevelFillOrder2", {.width = 19, .height = 3, .bitsPerSample = 1, .fillOrder = 2}, 1);
  // Here the reversed bytes are those of the LZW stream, so the reversal has to be undone before
  // decoding and not on the decoded rows.
  add("Grey8LzwFillOrder2", {.width = 19, .height = 3, .compression = 5, .fillOrder = 2}, 8);
  // Orientations: the frame stands as a viewer shows it.
  for (WORD o = 1; o <= 8; o++) {
    // The sides differ so that a swap shows: orientations 1 to 4 keep 5 x 3, and 5 to 8 give 3 x
    // 5.
    add("Rgb8Orientation" + std::to_string(o),
        {.width = 5, .height = 3, .samplesPerPixel = 3, .photometric = 2, .orientation = o}, 24);
  }
  // A turned bilevel picture comes as 8 bits a pixel, where the upright one above keeps 1; the
  // 4-bit palette in the next case changes in the same way.
  add("BilevelOrientation6", {.width = 13, .height = 3, .bitsPerSample = 1, .orientation = 6}, 8);
  add("Palette4Orientation3", {.width = 5, .height = 4, .bitsPerSample = 4, .photometric = 3, .orientation = 3}, 8);
  add("RgbaTilesOrientation8",
      {.width = 20,
       .height = 18,
       .samplesPerPixel = 4,
       .photometric = 2,
       .tileWidth = 16,
       .tileLength = 16,
       .orientation = 8,
       .extraSamples = {2}},
      32);

  // Kinds not read: refused as formats.
  const HRESULT kBad = AVIERR_BADFORMAT;
  auto withEntry = [](TiffKind k, std::function<void(TiffBuilder&)> fn) {
    k.extra = std::move(fn);
    return k;
  };
  const TiffKind rgb{.width = 3, .height = 2, .samplesPerPixel = 3, .photometric = 2};
  add("PaletteSigned", {.width = 3, .height = 2, .sampleFormat = 2, .photometric = 3}, 0, kBad);
  // The depths read above are 1 to 16, 24 and 32 bits; 17 lies just outside them.
  add("BitsPerSample17", {.width = 3, .height = 2, .bitsPerSample = 17}, 0, kBad);
  add("ImageDepth2", withEntry(grey, [](TiffBuilder& b) { b.Long(32997, {2}); }), 0, kBad);
  add("TileDepth2", withEntry(grey, [](TiffBuilder& b) { b.Long(32998, {2}); }), 0, kBad);
  // Predictor 2 is read at 8, 16 and 32 bits. The same depths of 12, 24 and 4 bits that are read
  // without it are refused with it.
  add("Predictor2Grey12", {.width = 4, .height = 2, .bitsPerSample = 12, .compression = 5, .predictor = 2}, 0, kBad);
  add("Predictor2Rgb24Bit",
      {.width = 4, .height = 2, .samplesPerPixel = 3, .bitsPerSample = 24, .photometric = 2, .compression = 8,
       .predictor = 2},
      0, kBad);
  add("SampleFormatFloat", withEntry(rgb, [](TiffBuilder& b) { b.Short(339, {3, 3, 3}); }), 0, kBad);
  add("SampleFormatMixed", withEntry(rgb, [](TiffBuilder& b) { b.Short(339, {1, 1, 3}); }), 0, kBad);
  add("CIELabAlpha", {.width = 3, .height = 2, .samplesPerPixel = 4, .photometric = 8, .extraSamples = {2}}, 0, kBad);
  add("CIELab4Bits", {.width = 3, .height = 2, .samplesPerPixel = 3, .bitsPerSample = 4, .photometric = 8}, 0, kBad);
  add("SGILog24Of8Bits", {.width = 3, .height = 2, .samplesPerPixel = 3, .photometric = 32845, .compression = 34677},
      0, kBad);
  add("SGILog24LogL", {.width = 3, .height = 2, .bitsPerSample = 16, .photometric = 32844, .compression = 34677}, 0,
      kBad);
  add("SGILogRgb", {.width = 3, .height = 2, .samplesPerPixel = 3, .bitsPerSample = 16, .photometric = 2,
                    .compression = 34676}, 0, kBad);
  // LogLuv pixels are refused without an SGILog compression, and the case before has the reverse,
  // an SGILog compression over plain RGB.
  add("LogLuvUncompressed", {.width = 3, .height = 2, .samplesPerPixel = 3, .bitsPerSample = 16, .photometric = 32845},
      0, kBad);
  add("TransparencyMask", {.width = 8, .height = 2, .bitsPerSample = 1, .photometric = 4}, 0, kBad);
  add("CmykAlpha", {.width = 3, .height = 2, .samplesPerPixel = 5, .photometric = 5, .extraSamples = {2}}, 0, kBad);
  add("CmykInkSet2",
      withEntry({.width = 3, .height = 2, .samplesPerPixel = 4, .photometric = 5},
                [](TiffBuilder& b) { b.Short(332, {2}); }),
      0, kBad);
  add("CmykThreeInks",
      withEntry({.width = 3, .height = 2, .samplesPerPixel = 4, .photometric = 5},
                [](TiffBuilder& b) { b.Short(334, {3}); }),
      0, kBad);
  add("RgbTwoExtraSamples", {.width = 3, .height = 2, .samplesPerPixel = 5, .photometric = 2, .extraSamples = {2, 0}},
      0, kBad);
  add("PaletteAlpha",
      {.width = 3,
       .height = 2,
       .samplesPerPixel = 2,
       .photometric = 3,
       .extraSamples = {2},
       .colorMap = ColorMap(8, 1),
       .samples = std::vector<DWORD>(12, 1)},
      0, kBad);
  add("GreyTwoSamplesNoExtraSamples", {.width = 3, .height = 2, .samplesPerPixel = 2}, 0, kBad);
  // Four samples of RGB leave one extra sample, but the entry lists two.
  add("ExtraSamplesCountWrong",
      {.width = 3, .height = 2, .samplesPerPixel = 4, .photometric = 2, .extraSamples = {2, 2}}, 0, kBad);
  add("ExtraSampleValue3", {.width = 3, .height = 2, .samplesPerPixel = 4, .photometric = 2, .extraSamples = {3}}, 0,
      kBad);
  add("BitsPerSampleMixed", withEntry(rgb, [](TiffBuilder& b) { b.Short(258, {8, 8, 16}); }), 0, kBad);
  add("Palette16",
      {.width = 3,
       .height = 2,
       .bitsPerSample = 16,
       .photometric = 3,
       .colorMap = ColorMap(8, 1),
       .samples = std::vector<DWORD>(6, 1)},
      0, kBad);
  // The kind itself stays grey, so With makes no colour map; the palette photometric reaches the
  // file through the callback alone.
  add("PaletteWithoutColorMap", withEntry(grey, [](TiffBuilder& b) { b.Short(262, {3}); }), 0, kBad);
  add("Predictor2Grey4", {.width = 4, .height = 2, .bitsPerSample = 4, .compression = 5, .predictor = 2}, 0, kBad);
  {
    TiffKind k = grey;
    k.compression = 8;
    add("Predictor3", withEntry(k, [](TiffBuilder& b) { b.Short(317, {3}); }), 0, kBad);
    // Beside no compression or PackBits the predictor is not applied, as
    // libtiff does not apply it: the rows are read as stored.
    k.compression = 1;
    // The tag is written by the callback while k.predictor keeps its default, so the expected
    // picture is that of the plain samples. Undoing a predictor here would spoil the rows and fail
    // the comparison.
    add("PredictorIgnoredUncompressed", withEntry(k, [](TiffBuilder& b) { b.Short(317, {2}); }), 8);
    k.compression = 32773;
    add("PredictorIgnoredPackBits", withEntry(k, [](TiffBuilder& b) { b.Short(317, {3}); }), 8);
  }
  add("Orientation0", withEntry(grey, [](TiffBuilder& b) { b.Short(274, {0}); }), 0, kBad);
  add("Orientation9", withEntry(grey, [](TiffBuilder& b) { b.Short(274, {9}); }), 0, kBad);
  add("FillOrder3", withEntry(grey, [](TiffBuilder& b) { b.Short(266, {3}); }), 0, kBad);
  add("TileWidthWithoutOffsets", withEntry(grey, [](TiffBuilder& b) { b.Short(322, {16}).Short(323, {16}); }), 0, kBad);
  // TIFF 6.0 wants tile sides in multiples of 16, and 12 is none.
  add("TilesOf12Bits", {.width = 20, .height = 2, .bitsPerSample = 1, .tileWidth = 12, .tileLength = 16}, 0, kBad);
  // The file is built with strips of 3 rows, so 2 strips for its 5 rows; a RowsPerStrip of 1 would
  // need 5.
  add("FewerStripsThanRows", withEntry(grey, [](TiffBuilder& b) { b.Long(278, {1}); }), 0, kBad);
  add("RowsPerStrip0", withEntry(grey, [](TiffBuilder& b) { b.Long(278, {0}); }), 0, kBad);
  return c;
}

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of KindCase.
// Failures then show the case's name.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

using TiffKindFaultTest = PlatformTest;

class TiffKindTest : public PlatformTest, public ::testing::WithParamInterface<KindCase> {};

// Each kind in both byte orders, as TIFF and as BigTIFF.
TEST_P(TiffKindTest, ReadsThePictureBothByteOrdersAndBigTIFF) {
  const KindCase& c = GetParam();
  // One expected picture serves all four layouts, since byte order and BigTIFF change how the file
  // is stored and not what it shows.
  const TiffPicture expected = ExpectedPicture(c.kind);
  for (int iLayout = 0; iLayout < 4; iLayout++) {
    // Layouts 0 to 3 are II, MM, II BigTIFF and MM BigTIFF.
    const bool fBig = iLayout % 2 == 1, fBigTIFF = iLayout >= 2;
    SCOPED_TRACE(std::string(fBig ? "MM" : "II") + (fBigTIFF ? " BigTIFF" : ""));
    TestFrame f;
    // A wrong result code ends the test for this kind, because the checks below need a frame that
    // was read.
    ASSERT_EQ(HexResult(ReadFromBytes(ReadTIFF, BuildTiffKind(fBig, c.kind, fBigTIFF), &f)), HexResult(c.hr));
    if (c.hr != AVIERR_OK) continue;
    EXPECT_EQ(f.bi().biWidth, expected.width);
    EXPECT_EQ(f.bi().biHeight, expected.height);
    EXPECT_EQ(f.bi().biBitCount, c.bitCount);
    EXPECT_EQ(f.cbData, f.bi().biSizeImage);
    EXPECT_EQ(FramePixelsRGB(&f), expected.rgb);
    if (c.bitCount == 32) {
      // Alpha in the fourth byte of every pixel.
      Bytes alpha;
      // Rows of 4-byte pixels need no padding to reach a multiple of 4, so the stride is exactly
      // width * 4. The frame is stored bottom row first, so the loop runs from the last stored row
      // down to row 0 to gather alpha from the top of the picture, the order of expected.alpha.
      const DWORD stride = static_cast<DWORD>(expected.width) * 4;
      for (LONG y = expected.height; y-- > 0;)
        for (LONG x = 0; x < expected.width; x++) alpha.push_back(f.bits()[y * stride + x * 4 + 3]);
      EXPECT_EQ(alpha, expected.alpha);
    }
  }
}

// The case names become test names, so each must be unique and hold nothing but letters, digits
// and underscores. Cases() runs when the tests are registered, before any of them starts.
INSTANTIATE_TEST_SUITE_P(Kinds, TiffKindTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// Faults in every service the reader calls, over the kinds that use the
// most of them (tiles, planes, Deflate or LZW, the predictor, an
// orientation): the right code, the file closed and nothing left.
TEST_F(TiffKindFaultTest, FaultWalks) {
  // The first kind has 4 planes of 2 x 2 tiles, so 16 separate pieces to read, and a quarter turn
  // after them; the second joins LZW with 16-bit samples, the third PackBits with a palette.
  const TiffKind kinds[] = {
      With({.width = 20,
            .height = 18,
            .samplesPerPixel = 4,
            .photometric = 2,
            .compression = 8,
            .predictor = 2,
            .planar = 2,
            .tileWidth = 16,
            .tileLength = 16,
            .orientation = 6,
            .extraSamples = {2}},
           1),
      With({.width = 9, .height = 7, .bitsPerSample = 16, .compression = 5, .rowsPerStrip = 2, .orientation = 3}, 2),
      With({.width = 9, .height = 7, .bitsPerSample = 4, .photometric = 3, .compression = 32773, .rowsPerStrip = 3}, 3),
  };
  for (const TiffKind& kind : kinds) {
    const Bytes file = BuildTiffKind(true, kind);
    ExpectReadFaultWalks(file, m_cFiles, m_cBlocks);
  }
  // Signed 12-bit samples gathered one at a time, from BigTIFF.
  ExpectReadFaultWalks(
      BuildTiffKind(false, With({.width = 9, .height = 7, .bitsPerSample = 12, .sampleFormat = 2, .compression = 8,
                                 .rowsPerStrip = 3},
                                4),
                    true),
      m_cFiles, m_cBlocks);
}

}  // namespace
