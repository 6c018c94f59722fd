// The peers our module is measured against: image libraries found at
// configure time (libavcodec, libtiff, giflib), each decoding a file held in
// memory and encoding a picture to memory. A library that was not found
// offers nothing, and its columns stay empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pixels.h"

enum FileKind { kKindBMP, kKindPCX, kKindGIF, kKindTIFF };

// Bytes of a file with zeroed padding after them, which libavcodec's
// decoders may read.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;  // cb bytes, then the padding
  std::size_t cb = 0;
};
constexpr std::size_t kcbPadding = 64;

class PeerDecoder {
 public:
  virtual ~PeerDecoder() = default;
  virtual const char* Name() const = 0;
  // Decodes the file; false if the peer refuses it.
  virtual bool Decode(const MemoryFile& file) = 0;
  // The picture the last Decode gave, as RGB.
  virtual bool Pixels(RgbImage* pimg) = 0;
};

class PeerEncoder {
 public:
  virtual ~PeerEncoder() = default;
  virtual const char* Name() const = 0;
  // Encodes src to memory; with pout, the file's bytes are copied there
  // (outside the measured loop only: the copy is not the peer's work).
  virtual bool Encode(const SourceImage& src, std::vector<std::uint8_t>* pout) = 0;
  // The last Encode's file, in the peer's own buffer (until the next Encode):
  // what the peer would write to a file.
  virtual const std::uint8_t* Data() const = 0;
  virtual std::size_t Size() const = 0;
};

using Decoders = std::vector<std::unique_ptr<PeerDecoder>>;
using Encoders = std::vector<std::unique_ptr<PeerEncoder>>;

// Every installed peer that decodes files of this kind.
Decoders PeerDecodersFor(FileKind kind);
// Every installed peer that writes this kind, as our writer does
// (uncompressed TIFF, one strip).
Encoders PeerEncodersFor(FileKind kind);

// Each library's share, compiled only when the library was found.
void AddLibavDecoders(FileKind kind, Decoders* pv);
void AddLibavEncoders(FileKind kind, Encoders* pv);
void AddLibtiffDecoders(FileKind kind, Decoders* pv);
void AddLibtiffEncoders(FileKind kind, Encoders* pv);
void AddGiflibDecoders(FileKind kind, Decoders* pv);
void AddGiflibEncoders(FileKind kind, Encoders* pv);
