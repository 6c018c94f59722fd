// TIFF files of every kind the reader takes, built from a list of sample
// values: strips or tiles, one plane or several, each compression and
// predictor, fill order and orientation; and the picture each should give,
// worked out from the same values by the rules of TIFF 6.0.
#pragma once

#include <functional>
#include <vector>

#include "codecs/tiff/tiffbuilder.h"

struct TiffKind {
  DWORD width = 1, height = 1;
  WORD samplesPerPixel = 1, bitsPerSample = 8;  // 1 to 16, 24 or 32
  WORD sampleFormat = 1;                         // 2: samples are two's complement patterns
  int photometric = 1;
  WORD compression = 1;  // 1, 5 LZW, 8 or 32946 Deflate, 32773 PackBits
  WORD predictor = 1;
  WORD planar = 1;
  DWORD rowsPerStrip = 0;               // 0: one strip per plane
  DWORD tileWidth = 0, tileLength = 0;  // 0: strips
  WORD fillOrder = 1;
  WORD orientation = 1;
  std::vector<DWORD> extraSamples = {};  // ExtraSamples values; empty: no entry
  std::vector<DWORD> colorMap = {};      // red, green, blue blocks
  std::vector<DWORD> samples = {};       // per pixel, top row first, samplesPerPixel each
  std::function<void(TiffBuilder&)> extra = {};
};

// fBigTIFF: the same image in BigTIFF's header and directory.
Bytes BuildTiffKind(bool fBig, const TiffKind& kind, bool fBigTIFF = false);

// The picture as viewers show it: width, height, R, G, B per pixel (top row
// first), and alpha per pixel when the image has it.
struct TiffPicture {
  LONG width = 0, height = 0;
  Bytes rgb;
  Bytes alpha;
};
TiffPicture ExpectedPicture(const TiffKind& kind);

// Encoders of the test side.
Bytes PackBitsEncode(const Bytes& data);
Bytes DeflateEncode(const Bytes& data);
