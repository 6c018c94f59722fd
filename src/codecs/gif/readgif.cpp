// GIF reader (GIF87a and GIF89a): the first image of the file as an 8-bit
// DIB of that image's size. All numbers in the file are little-endian.
#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/gif/gifcodec.h"
#include "codecs/gif/gifformat.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

constexpr DWORD kMaxColorsWithoutTable = 16;

// Each LZW code holds at least 3 bits and yields at most 4,097 pixels: an
// image needing more pixels than the rest of the file can give is refused
// before its bits are allocated.
constexpr std::uint64_t kMaxPixelsPerByte = 8 * 4097 / 3 + 1;

DWORD TableColors(BYTE bPacked) { return DWORD{2} << (bPacked & kGIFTableSizeMask); }

// Passes over the extension whose introducer has been read: its label, then
// its data sub-blocks up to the terminator, each sought over unread.
HRESULT SkipExtension(HMMIO hmmio) {
  BYTE bLabel;
  HRESULT hr = ReadExact(hmmio, &bLabel, 1);
  if (hr != AVIERR_OK) return hr;
  for (;;) {
    BYTE bCount;
    hr = ReadExact(hmmio, &bCount, 1);
    if (hr != AVIERR_OK) return hr;
    if (mmioSeek(hmmio, bCount, SEEK_CUR) < 0) return FailWith(AVIERR_FILEREAD, "GIF extension could not be read");
    if (bCount == 0) return AVIERR_OK;
  }
}

}  // namespace

HRESULT ReadGIF(HMMIO hmmio, CFrameBuffers* pfr) {
  // Freed last: the memory file over the rest of the file is closed first.
  BlockGuard copy;
  FileGuard file(hmmio);
  HRESULT hr;

  LPVOID lpWork;
  hr = AllocBlock(GMEM_FIXED, kGIFDecodeWorkSize, &lpWork);
  if (hr != AVIERR_OK) return hr;
  BlockGuard work(lpWork);
  BYTE* pbTriplets = work.bytes();

  SetFrameFileDesc(pfr, PICTRAIN_FORMAT_GIF, 0, 0, "GIF");
  BYTE rgbScreen[kGIFScreenDescriptorSize];
  hr = ReadExact(hmmio, rgbScreen, kGIFScreenDescriptorSize);
  if (hr != AVIERR_OK) return FailWith(hr, "GIF file is cut short inside its screen descriptor");
  // The table size counts even without the global table flag.
  DWORD cColors = TableColors(rgbScreen[kGIFScreenPacked]);
  bool fTable = (rgbScreen[kGIFScreenPacked] & kGIFColorTableFlag) != 0;
  if (fTable) {
    hr = ReadExact(hmmio, pbTriplets, static_cast<LONG>(3 * cColors));
    if (hr != AVIERR_OK) return FailWith(hr, "GIF file is cut short inside its global colour table");
  }

  // Up to the first image: extensions are passed over unexamined, any other
  // byte (a trailer among them) is ignored.
  for (;;) {
    BYTE b;
    hr = ReadExact(hmmio, &b, 1);
    if (hr != AVIERR_OK) return FailWith(hr, "GIF file ends before its first image");
    if (b == kGIFImageSeparator) break;
    if (b == kGIFExtensionIntroducer) {
      hr = SkipExtension(hmmio);
      if (hr != AVIERR_OK) return FailWith(hr, "GIF file is cut short inside an extension before its first image");
    }
  }

  BYTE rgbImage[kGIFImageDescriptorSize];
  hr = ReadExact(hmmio, rgbImage, kGIFImageDescriptorSize);
  if (hr != AVIERR_OK) return FailWith(hr, "GIF file is cut short inside its image descriptor");
  const WORD wWidth = GetU16(rgbImage + kGIFImageWidth);
  const WORD wHeight = GetU16(rgbImage + kGIFImageHeight);
  const bool fInterlaced = (rgbImage[kGIFImagePacked] & kGIFInterlaceFlag) != 0;
  hr = CheckFramePixels(wWidth, wHeight);
  if (hr != AVIERR_OK) return hr;
  DWORD cbStride, cbImage;
  hr = DIBSizes(wWidth, wHeight, 8, &cbStride, &cbImage);  // refuses a width or height of 0
  if (hr != AVIERR_OK)
    return FailWith(hr, "GIF image of %u x %u pixels is not read", static_cast<unsigned>(wWidth),
                    static_cast<unsigned>(wHeight));
  if (rgbImage[kGIFImagePacked] & kGIFColorTableFlag) {
    fTable = true;
    cColors = TableColors(rgbImage[kGIFImagePacked]);
    hr = ReadExact(hmmio, pbTriplets, static_cast<LONG>(3 * cColors));
    if (hr != AVIERR_OK) return FailWith(hr, "GIF file is cut short inside its image's colour table");
  }
  {
    // The depth of the table the image's pixels index.
    WORD wTableBits = 0;
    while ((DWORD{2} << wTableBits) < cColors) wTableBits++;
    SetFrameFileDesc(pfr, PICTRAIN_FORMAT_GIF, 0, static_cast<WORD>(wTableBits + 1), "GIF");
  }
  if (!fTable) {
    // No table at all: black and white, for images that announce few colours.
    if (cColors > kMaxColorsWithoutTable)
      return FailWith(AVIERR_BADFORMAT, "GIF of %u colours without a colour table is not read",
                      static_cast<unsigned>(cColors));
    static constexpr BYTE kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
    std::memcpy(pbTriplets, kBlackWhite, sizeof(kBlackWhite));
    cColors = 2;
  }

  const BITMAPINFOHEADER bi = RGBFrameHeader(wWidth, wHeight, 8, cColors, cbImage);

  const DWORD cbFormat = sizeof(BITMAPINFOHEADER) + 4 * cColors;
  BYTE* pbColors;
  hr = SetFrameHeader(pfr, &bi, cbFormat, &pbColors);
  if (hr != AVIERR_OK) return hr;
  RGBTripletsToQuads(pbTriplets, pbColors, static_cast<UINT>(cColors));

  // What is left of the file, from here (the image need not start at
  // offset 0 of the file) to its end.
  LONG lPos, lEnd;
  hr = TellPosition(hmmio, &lPos);
  if (hr != AVIERR_OK) return hr;
  hr = FileLength(hmmio, &lEnd);
  if (hr != AVIERR_OK) return hr;
  hr = SeekExact(hmmio, lPos);
  if (hr != AVIERR_OK) return hr;
  const DWORD cbRest = lEnd > lPos ? static_cast<DWORD>(lEnd - lPos) : 0;
  if (std::uint64_t{wWidth} * wHeight > std::uint64_t{cbRest} * kMaxPixelsPerByte)
    return FailWith(AVIERR_FILEREAD, "GIF file is cut short: %lu bytes of image data cannot hold %u x %u pixels",
                    static_cast<unsigned long>(cbRest), static_cast<unsigned>(wWidth), static_cast<unsigned>(wHeight));

  hr = SizeFrameBits(pfr, cbImage);
  if (hr != AVIERR_OK || FrameHeaderOnly(pfr)) return hr;

  // The image data come in many small pieces: read from a copy in memory
  // when one can be had, else from the file itself.
  LPVOID lpCopy;
  if (cbRest > 0 && AllocBlock(GMEM_FIXED, cbRest, &lpCopy) == AVIERR_OK) {
    copy.Reset(lpCopy);
    if (ReadExact(hmmio, lpCopy, static_cast<LONG>(cbRest)) == AVIERR_OK) {
      file.Close();
      HMMIO hmmioMem;
      hr = OpenMemoryFile(lpCopy, static_cast<LONG>(cbRest), &hmmioMem);
      if (hr != AVIERR_OK) return hr;
      file.Reset(hmmioMem);
    } else {
      hr = SeekExact(hmmio, lPos);
      if (hr != AVIERR_OK) return hr;
      copy.Free();
    }
  }

  return DecodeGIFImage(file.get(), work.bytes(), static_cast<UINT>(cColors), wWidth, wHeight, fInterlaced,
                        static_cast<LPBYTE>(pfr->lpData), cbStride);
}
