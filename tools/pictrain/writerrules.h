// What a destination's writer takes, as the module answers for the name:
// its format and the depths of uncompressed frames it takes. The host's
// conversions follow these answers; it keeps no writer rule of its own.
#pragma once

#include <cstdint>
#include <string>

#include "pictrain/pictrain.h"

struct WriterRules {
  std::string strName;         // the extension that chose the writer, for messages: "bmp", "dib", "tif"
  DWORD fccFormat = PICTRAIN_FORMAT_UNKNOWN;  // PICTRAIN_FORMAT_*
  std::uint64_t fDepths = 0;   // bit n set: uncompressed frames of n bits (1 to 32) are taken

  bool Takes(int cBits) const { return cBits >= 1 && cBits <= 32 && ((fDepths >> cBits) & 1) != 0; }
  // The depths taken, for messages: "1, 4, 8, 24 or 32".
  std::string DepthsTaken() const;
  bool IsBitmap() const { return fccFormat == PICTRAIN_FORMAT_BMP; }
};

// The depths a DIB frame can have, each asked of the module.
inline constexpr int kDibDepths[] = {1, 2, 4, 8, 16, 24, 32};

// Asks the module, through the handler object punk (any one, opened or
// not), about the writer strName gets: its format (GetFrameWriter) and,
// for each of kDibDepths, whether it takes an uncompressed frame of that
// depth (CheckFrameWriter). The failing call's code with *pstrWhy (the
// module's reason: for an extension no writer takes, the ones they do).
HRESULT AskWriterRules(IUnknown* punk, const std::string& strName, WriterRules* prules, std::string* pstrWhy);

// Rules for the host's own decoding, where no writer is asked: frames kept
// uncompressed at 1, 4, 8, 24 or 32 bits, and other frames decoded to one
// of those (16-bit and bit-field frames to 24 or 32).
WriterRules UncompressedRules();
