// DCX reader: a container of PCX pages (what fax software keeps pages in),
// read as its first page, as a multi-page TIFF is. The file is the magic
// number 987654321 (little-endian), a table of up to 1,023 page offsets
// ended by 0, then the pages; the first page runs from its offset to the
// second's, or to the end of the file.
#include "codecs/pcx/pcx.h"
#include "frames/fileio.h"
#include "frames/reason.h"

namespace {
constexpr DWORD kDCXMagic = 987654321;
}  // namespace

HRESULT ReadDCX(HMMIO hmmio, CFrameBuffers* pfr) {
  // The page's copy is freed only after the memory file over it is closed.
  BlockGuard page;
  FileGuard file(hmmio);
  BYTE rgbTable[12];
  HRESULT hr = ReadExact(hmmio, rgbTable, sizeof(rgbTable));
  if (hr != AVIERR_OK) return FailWith(hr, "DCX file ends inside its page table");
  if (GetU32(rgbTable) != kDCXMagic) return AVIERR_BADFORMAT;
  const DWORD ibFirst = GetU32(rgbTable + 4);
  const DWORD ibSecond = GetU32(rgbTable + 8);
  LONG cbFile;
  hr = FileLength(hmmio, &cbFile);
  if (hr != AVIERR_OK) return hr;
  if (ibFirst < sizeof(rgbTable) || ibFirst >= static_cast<DWORD>(cbFile))
    return FailWith(AVIERR_BADFORMAT, "DCX first page offset %u lies outside the file", ibFirst);
  const DWORD ibEnd = ibSecond > ibFirst && ibSecond <= static_cast<DWORD>(cbFile) ? ibSecond : static_cast<DWORD>(cbFile);
  const LONG cbPage = static_cast<LONG>(ibEnd - ibFirst);

  LPVOID lpv;
  hr = AllocBlock(GMEM_FIXED, static_cast<DWORD>(cbPage), &lpv);
  if (hr != AVIERR_OK) return hr;
  page.Reset(lpv);
  hr = SeekExact(hmmio, static_cast<LONG>(ibFirst));
  if (hr == AVIERR_OK) hr = ReadExact(hmmio, lpv, cbPage);
  if (hr != AVIERR_OK) return hr;
  file.Close();

  HMMIO hmmioPage;
  hr = OpenMemoryFile(lpv, cbPage, &hmmioPage);
  if (hr != AVIERR_OK) return hr;
  return ReadPCX(hmmioPage, pfr);
}
