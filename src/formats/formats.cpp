// The signature and extension tables, and reading a frame file by content.
#include "formats/formats.h"

#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/pcx/pcx.h"
#include "codecs/tiff/tiff.h"
#include "frames/bmp.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {

// Signatures, tested in order on the first bytes of the file; the first
// match decides. A GIF image may also sit behind a 128-byte header whose
// first byte is 0: no row matches it; ChooseReader flags such a file and
// ReadFrameFile looks for "GIF" at offset 128.
struct SIGNATURE {
  BYTE rgb[4];
  int cb;
  FRAMEREADER pfnRead;
};
constexpr SIGNATURE g_rgSignatures[] = {
    {{'B', 'M'}, 2, ReadBMP},  {{0x0A}, 1, ReadPCX},        {{'I', 'I'}, 2, ReadTIFF},
    {{'M', 'M'}, 2, ReadTIFF}, {{'G', 'I', 'F'}, 3, ReadGIF}, {{0xB1, 0x68, 0xDE, 0x3A}, 4, ReadDCX},
    // Packed DIBs: the first four bytes are the size of one of the
    // published info headers.
    {{12, 0, 0, 0}, 4, ReadPackedDIB},  {{40, 0, 0, 0}, 4, ReadPackedDIB},  {{52, 0, 0, 0}, 4, ReadPackedDIB},
    {{56, 0, 0, 0}, 4, ReadPackedDIB},  {{64, 0, 0, 0}, 4, ReadPackedDIB},  {{108, 0, 0, 0}, 4, ReadPackedDIB},
    {{124, 0, 0, 0}, 4, ReadPackedDIB},
};
constexpr LONG kGIFHeaderOffset = 128;

// Extensions, compared exactly with as many of the name's last characters,
// in upper case; the first match decides.
constexpr FRAMEWRITERDESC g_rgExtensions[] = {
    {"BMP", PICTRAIN_FORMAT_BMP, "BMP", WriteBMP, CheckBMPFormat},
    {"DIB", PICTRAIN_FORMAT_BMP, "BMP", WriteBMP, CheckBMPFormat},
    {"PCX", PICTRAIN_FORMAT_PCX, "PCX", WritePCX, CheckPCXFormat},
    {"GIF", PICTRAIN_FORMAT_GIF, "GIF", WriteGIF, CheckGIFFormat},
    {"TIF", PICTRAIN_FORMAT_TIFF, "TIFF", WriteTIFF, CheckTIFFFormat},
    {"TIFF", PICTRAIN_FORMAT_TIFF, "TIFF", WriteTIFF, CheckTIFFFormat},
};

// The row whose extension ends szName, or null.
const FRAMEWRITERDESC* FindWriter(LPCSTR szName) {
  const int cch = lstrlen(szName);
  for (const FRAMEWRITERDESC& ext : g_rgExtensions) {
    const int cchExt = static_cast<int>(std::strlen(ext.szExtension));
    if (cch < cchExt) continue;
    bool fMatch = true;
    for (int i = 0; i < cchExt && fMatch; i++) {
      char ch = szName[cch - cchExt + i];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      fMatch = ch == ext.szExtension[i];
    }
    if (fMatch) return &ext;
  }
  return nullptr;
}

// The name's own extension, from the last dot of its last part on; null
// when it has none.
LPCSTR ExtensionOf(LPCSTR szName) {
  LPCSTR szDot = nullptr;
  for (LPCSTR pch = szName; *pch != '\0'; pch++) {
    if (*pch == '/' || *pch == '\\' || *pch == ':') szDot = nullptr;
    else if (*pch == '.') szDot = pch;
  }
  return szDot;
}

// The reader for a file whose first four bytes are rgbHead, or null; sets
// *pfGIFAt128 when the file must be probed for "GIF" at offset 128.
FRAMEREADER ChooseReader(const BYTE rgbHead[4], bool* pfGIFAt128) {
  *pfGIFAt128 = false;
  for (const SIGNATURE& sig : g_rgSignatures)
    if (std::memcmp(rgbHead, sig.rgb, static_cast<std::size_t>(sig.cb)) == 0) return sig.pfnRead;
  if (rgbHead[0] == 0) *pfGIFAt128 = true;
  return nullptr;
}

}  // namespace

FRAMEWRITER ChooseWriter(LPCSTR szName) {
  const FRAMEWRITERDESC* pwriter = FindWriter(szName);
  return pwriter != nullptr ? pwriter->pfnWrite : nullptr;
}

HRESULT ChooseFrameWriter(LPCSTR szName, const FRAMEWRITERDESC** ppwriter) {
  *ppwriter = FindWriter(szName);
  if (*ppwriter != nullptr) return AVIERR_OK;
  // ".bmp, .dib, .pcx, .gif, .tif or .tiff": the table's own extensions.
  char szList[64] = "";
  const std::size_t c = sizeof(g_rgExtensions) / sizeof(g_rgExtensions[0]);
  std::size_t cch = 0;
  for (std::size_t i = 0; i < c; i++) {
    const char* szSep = i == 0 ? "." : i + 1 == c ? " or ." : ", .";
    for (const char* pch = szSep; *pch != '\0' && cch + 1 < sizeof(szList); pch++) szList[cch++] = *pch;
    for (const char* pch = g_rgExtensions[i].szExtension; *pch != '\0' && cch + 1 < sizeof(szList); pch++)
      szList[cch++] = static_cast<char>(*pch >= 'A' && *pch <= 'Z' ? *pch - 'A' + 'a' : *pch);
  }
  szList[cch] = '\0';
  LPCSTR szExtension = ExtensionOf(szName);
  return FailWith(AVIERR_BADFORMAT, "frames are written as %s files, not %s", szList,
                  szExtension != nullptr ? szExtension : "files without an extension");
}

HRESULT CheckFrameWriter(LPCSTR szName, const CFrameBuffers* pfr) {
  const FRAMEWRITERDESC* pwriter = nullptr;
  HRESULT hr = ChooseFrameWriter(szName, &pwriter);
  if (hr != AVIERR_OK) return hr;
  hr = CheckFormatToWrite(pfr);
  if (hr != AVIERR_OK) return hr;
  return pwriter->pfnCheck(pfr);
}

HRESULT ProbeFrameFile(HMMIO hmmio, FRAMEREADER* ppfnRead) {
  FileGuard file(hmmio);
  BYTE rgbHead[4];
  HRESULT hr = ReadExact(hmmio, rgbHead, 4);
  if (hr != AVIERR_OK) return FailWith(hr, "the file is empty or shorter than any frame file (4 bytes)");
  hr = SeekExact(hmmio, 0);
  if (hr != AVIERR_OK) return hr;

  bool fGIFAt128 = false;
  FRAMEREADER pfnRead = ChooseReader(rgbHead, &fGIFAt128);
  if (fGIFAt128) {
    BYTE rgbGIF[3];
    // A file too short for the probe, or without "GIF" there, is simply of
    // no known format; once the bytes were there, failing to seek back to
    // them is a read fault.
    if (mmioSeek(hmmio, kGIFHeaderOffset, SEEK_SET) != kGIFHeaderOffset ||
        mmioRead(hmmio, reinterpret_cast<HPSTR>(rgbGIF), 3) != 3 || std::memcmp(rgbGIF, "GIF", 3) != 0)
      return FailWith(AVIERR_BADFORMAT, "not a BMP, PCX, GIF or TIFF file");
    if (mmioSeek(hmmio, kGIFHeaderOffset, SEEK_SET) != kGIFHeaderOffset)
      return FailWith(AVIERR_FILEREAD, "the file could not be read at byte %ld", static_cast<long>(kGIFHeaderOffset));
    pfnRead = ReadGIF;
  }
  if (pfnRead == nullptr) return FailWith(AVIERR_BADFORMAT, "not a BMP, PCX, GIF or TIFF file");
  file.Release();
  *ppfnRead = pfnRead;
  return AVIERR_OK;
}

HRESULT ReadProbedFrameFile(HMMIO hmmio, FRAMEREADER pfnRead, CFrameBuffers* pfr) {
  HRESULT hr = pfnRead(hmmio, pfr);
  if (hr != AVIERR_OK) return hr;

  // Frames below 8 bits per pixel are widened; compressed bits (run-length
  // frames of 4 bits among them) are passed on as stored.
  const BITMAPINFOHEADER* pbi = FrameHeader(pfr);
  if (pbi->biBitCount < 8 && pbi->biCompression == BI_RGB) {
    hr = ExpandTo8Bits(pfr);
    if (hr != AVIERR_OK) return hr;
  }
  ZeroRowPadding(pfr);
  return AVIERR_OK;
}

HRESULT ReadFrameFile(HMMIO hmmio, CFrameBuffers* pfr) {
  FRAMEREADER pfnRead = nullptr;
  HRESULT hr = ProbeFrameFile(hmmio, &pfnRead);
  if (hr != AVIERR_OK) return hr;
  return ReadProbedFrameFile(hmmio, pfnRead, pfr);
}
