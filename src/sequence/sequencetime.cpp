// The sequence's time on the handler object: the sidecar found from the
// frames' name, the positions across missing numbers, and the sidecar a
// written sequence leaves.
#include "sequence/sequencetime.h"

#include <cstdio>
#include <cstring>

#include "frames/fileio.h"
#include "sequence/framecount.h"
#include "sequence/frameio.h"
#include "sequence/naming.h"
#include "pictrain/sidecar.h"

namespace {

// The sidecar's name: the frames' name without its number, then ".seq"
// (shot0001.bmp: shot.bmp.seq; shot001_final.bmp: shot_final.bmp.seq, so
// that shot001_draft.bmp's sequence has a sidecar of its own). A prefix
// that is only a folder (0001.bmp, out/0001.bmp) gets "sequence" in its
// place, so that the file is seen.
HRESULT MakeSidecarName(const CAVIFile* pfile, LPSTR szName, int cchName) {
  static constexpr char kszNoPrefix[] = "sequence";
  static constexpr char kszSuffix[] = ".seq";
  const LPCSTR szTemplate = pfile->szTemplate;
  const int cchPrefix = pfile->cchPrefix;
  const bool fNoTitle = cchPrefix == 0 || szTemplate[cchPrefix - 1] == '/' || szTemplate[cchPrefix - 1] == '\\' ||
                        szTemplate[cchPrefix - 1] == ':';
  const LPCSTR szAfter = szTemplate + cchPrefix + pfile->cDigits;  // the suffix and the extension
  const int cchAfter = lstrlen(szAfter);
  const int cchTitle = fNoTitle ? static_cast<int>(sizeof(kszNoPrefix)) - 1 : 0;
  const int cchTotal = cchPrefix + cchTitle + cchAfter + static_cast<int>(sizeof(kszSuffix)) - 1;
  if (cchTotal >= cchName) return AVIERR_FILEOPEN;
  char* pch = szName;
  std::memcpy(pch, szTemplate, static_cast<std::size_t>(cchPrefix));
  pch += cchPrefix;
  std::memcpy(pch, kszNoPrefix, static_cast<std::size_t>(cchTitle));
  pch += cchTitle;
  std::memcpy(pch, szAfter, static_cast<std::size_t>(cchAfter));
  pch += cchAfter;
  std::memcpy(pch, kszSuffix, sizeof(kszSuffix));
  return AVIERR_OK;
}

void SetReason(CAVIFile* pfile, const char* szWhat) {
  std::size_t cch = std::strlen(szWhat);
  if (cch >= sizeof(pfile->szSidecarReason)) cch = sizeof(pfile->szSidecarReason) - 1;
  std::memcpy(pfile->szSidecarReason, szWhat, cch);
  pfile->szSidecarReason[cch] = '\0';
}

// The frames key names a file of this sequence: the same prefix (after the
// folder), and the same suffix and extension, exactly.
bool FramesKeyMatches(const CAVIFile* pfile, const char* szFrames) {
  const LPCSTR szTitle = FindFileTitle(pfile->szTemplate);
  const int ichTitle = static_cast<int>(szTitle - pfile->szTemplate);
  const int cchTitlePrefix = pfile->cchPrefix - ichTitle;
  if (cchTitlePrefix < 0) return false;
  FRAMENAMEPARTS parts;
  const int cch = lstrlen(szFrames);
  SplitFrameName(szFrames, cch, &parts);
  if (parts.cDigits == 0 || parts.cchPrefix != cchTitlePrefix) return false;
  if (std::memcmp(szFrames, szTitle, static_cast<std::size_t>(cchTitlePrefix)) != 0) return false;
  const LPCSTR szOurs = pfile->szTemplate + pfile->cchPrefix + pfile->cDigits;
  const LPCSTR szTheirs = szFrames + parts.cchPrefix + parts.cDigits;
  return std::strcmp(szOurs, szTheirs) == 0;
}

// Reads the whole sidecar into a block: AVIERR_FILEREAD with a reason when
// it is no regular readable file, or larger than a sidecar may be.
HRESULT ReadSidecarFile(CAVIFile* pfile, BlockGuard* pblock, LONG* pcb) {
  OFSTRUCT of;
  if (OpenFile(pfile->szSidecar, &of, OF_EXIST) == HFILE_ERROR) {
    SetReason(pfile, "it is not a regular file that can be read");
    return AVIERR_FILEREAD;
  }
  FileGuard file(mmioOpen(pfile->szSidecar, nullptr, MMIO_READ | MMIO_DENYWRITE));
  if (file.get() == nullptr) {
    SetReason(pfile, "it cannot be opened");
    return AVIERR_FILEREAD;
  }
  LONG cb = 0;
  HRESULT hr = FileLength(file.get(), &cb);
  if (hr == AVIERR_OK && static_cast<DWORD>(cb) > kcbSidecarMax) {
    SetReason(pfile, "it is larger than a sidecar may be (32 MiB)");
    return AVIERR_FILEREAD;
  }
  LPVOID lpv = nullptr;
  if (hr == AVIERR_OK) hr = SeekExact(file.get(), 0);
  if (hr == AVIERR_OK) hr = AllocBlock(GMEM_MOVEABLE, static_cast<DWORD>(cb) + 1, &lpv);
  if (hr != AVIERR_OK) {
    SetReason(pfile, hr == AVIERR_MEMORY ? "there is no memory to read it" : "it cannot be read");
    return hr;
  }
  pblock->Reset(lpv);
  hr = ReadExact(file.get(), lpv, cb);
  if (hr != AVIERR_OK) {
    SetReason(pfile, "it cannot be read");
    return hr;
  }
  *pcb = cb;
  return AVIERR_OK;
}

}  // namespace

bool IsDefaultRate(DWORD dwRate, DWORD dwScale) {
  return dwRate == 0 || dwScale == 0 || std::uint64_t{dwRate} == std::uint64_t{kdwDefaultRate} * dwScale;
}

void LoadSidecar(CAVIFile* pfile) {
  pfile->dwGaps = PICTRAIN_GAPS_STOP;
  pfile->dwRateSource = PICTRAIN_RATE_DEFAULT;
  pfile->fSidecar = FALSE;
  pfile->cChecksums = 0;
  pfile->szSidecarReason[0] = '\0';
  pfile->szSidecar[0] = '\0';
  FreeSidecarState(pfile);
  pfile->lLastSidecarNumber = -1;
  if (MakeSidecarName(pfile, pfile->szSidecar, sizeof(pfile->szSidecar)) != AVIERR_OK) {
    pfile->szSidecar[0] = '\0';
    return;
  }
  // A sequence being written keeps only the name: its rate comes from the
  // host that writes it.
  if (pfile->uMode & OF_CREATE) return;
  if (GetFileAttributes(pfile->szSidecar) == INVALID_FILE_ATTRIBUTES) return;

  BlockGuard block;
  LONG cb = 0;
  if (ReadSidecarFile(pfile, &block, &cb) != AVIERR_OK) return;
  SIDECAR sc;
  char szReason[kcchSidecarLine];
  if (!ParseSidecar(static_cast<const char*>(block.get()), static_cast<DWORD>(cb), &sc, szReason,
                    sizeof(szReason))) {
    SetReason(pfile, szReason);
    return;
  }
  if (sc.szFrames[0] != '\0' && !FramesKeyMatches(pfile, sc.szFrames)) {
    SetReason(pfile, "its frames key names another sequence");
    return;
  }
  pfile->fSidecar = TRUE;
  pfile->cChecksums = sc.cChecksums;
  if (sc.dwRate != 0) {
    pfile->sinfo.dwRate = sc.dwRate;
    pfile->sinfo.dwScale = sc.dwScale;
    pfile->finfo.dwRate = sc.dwRate;
    pfile->finfo.dwScale = sc.dwScale;
    pfile->dwRateSource = PICTRAIN_RATE_SIDECAR;
  }
  if (sc.dwGaps == SIDECAR_GAPS_STOP) return;
  // Across gaps the stream runs to the last number: without one, or with
  // one the sequence cannot span, the first missing number ends it.
  const DWORD dwFirst = static_cast<DWORD>(pfile->lFirstNumber);
  if (!sc.fLast) {
    SetReason(pfile, "gaps other than stop need a last frame number; the sequence stops at the first missing number");
    return;
  }
  if (sc.dwLast < dwFirst || sc.dwLast > pfile->lMaxNumber || sc.dwLast - dwFirst >= kcSidecarSpanMax) {
    SetReason(pfile, "its last frame number is before the opened frame, past what the name's digits hold, or "
                     "more than 1,000,000 frames on; the sequence stops at the first missing number");
    return;
  }
  pfile->dwGaps = sc.dwGaps;
  pfile->lLastSidecarNumber = static_cast<LONG>(sc.dwLast);
}

HRESULT CountSequence(CAVIFile* pfile, DWORD* pcFrames) {
  UINT uOldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  const DWORD dwFirst = static_cast<DWORD>(pfile->lFirstNumber);
  DWORD cFrames = 0;
  HRESULT hr = AVIERR_OK;
  FRAMEPROBE probe;
  if (pfile->dwGaps == PICTRAIN_GAPS_STOP) {
    BeginFrameProbe(&probe, pfile, pfile->lMaxNumber + 1);
    while (cFrames <= pfile->lMaxNumber && FrameExists(&probe, cFrames)) {
      cFrames++;
      if (cFrames == 0) break;
    }
  } else {
    const DWORD cSpan = static_cast<DWORD>(pfile->lLastSidecarNumber) - dwFirst + 1;
    BeginFrameProbe(&probe, pfile, cSpan);
    LPVOID lpv = nullptr;
    hr = AllocBlock(GMEM_MOVEABLE | GMEM_ZEROINIT, (cSpan + 7) / 8, &lpv);
    if (hr == AVIERR_OK) {
      pfile->lpPresent = static_cast<LPBYTE>(lpv);
      for (DWORD i = 0; i < cSpan; i++)
        if (FrameExists(&probe, i)) pfile->lpPresent[i / 8] |= static_cast<BYTE>(1u << (i % 8));
      // Position 0 is the opened frame: without it there is no sequence.
      cFrames = (pfile->lpPresent[0] & 1) ? cSpan : 0;
    }
  }
  // Where it stops, as far as the listing tells, for a host that says why.
  bool fFound = false;
  DWORD dwNumber = 0;
  pfile->fEndListed = hr == AVIERR_OK && ListedAfterEnd(&probe, cFrames, &fFound, &dwNumber);
  pfile->fAfterEnd = pfile->fEndListed && fFound;
  pfile->dwAfterEnd = pfile->fAfterEnd ? dwNumber : 0;
  EndFrameProbe(&probe);
  SetErrorMode(uOldMode);
  *pcFrames = cFrames;
  return hr;
}

bool IsMissingPosition(const CAVIFile* pfile, LONG lFrame) {
  // The marks cover the span Open counted; a frame written past it exists.
  if (pfile->lpPresent == nullptr || lFrame < 0 || lFrame > pfile->lLastSidecarNumber - pfile->lFirstNumber)
    return false;
  return (pfile->lpPresent[lFrame / 8] & (1u << (lFrame % 8))) == 0;
}

void MarkPositionPresent(CAVIFile* pfile, LONG lFrame) {
  if (IsMissingPosition(pfile, lFrame)) pfile->lpPresent[lFrame / 8] |= static_cast<BYTE>(1u << (lFrame % 8));
}

HRESULT ReadMissingPosition(CAVIFile* pfile, LONG lFrame) {
  LONG lShown = lFrame;
  while (lShown > 0 && IsMissingPosition(pfile, lShown)) lShown--;
  HRESULT hr = ReadFrame(pfile, lShown);
  if (hr != AVIERR_OK || pfile->dwGaps == PICTRAIN_GAPS_HOLD) return hr;

  // Blank: the shown frame's size and depth, every pixel black. Run-length
  // frames become uncompressed 8-bit frames over the same colours.
  BITMAPINFOHEADER* pbi = FrameHeader(pfile);
  const DWORD cColors = DIBNumColors(pbi);
  if (pbi->biCompression == BI_RLE8 || pbi->biCompression == BI_RLE4) {
    pbi->biClrUsed = cColors;
    pbi->biBitCount = 8;
    pbi->biCompression = BI_RGB;
  }
  DWORD cbStride = 0;
  DWORD cbImage = 0;
  hr = DIBSizes(pbi->biWidth, pbi->biHeight, pbi->biBitCount, &cbStride, &cbImage);
  if (hr == AVIERR_OK) hr = SizeFrameBits(pfile, cbImage);
  if (hr != AVIERR_OK) {
    pfile->lCurFrame = -1;
    return hr;
  }
  pbi = FrameHeader(pfile);
  pbi->biSizeImage = cbImage;
  BYTE bFill = 0;
  if (cColors > 0) {
    // The darkest colour of the table stands for black.
    const BYTE* pbQuads = reinterpret_cast<const BYTE*>(pbi) + pbi->biSize;
    DWORD dwDarkest = ~0u;
    for (DWORD i = 0; i < cColors && i < 256; i++) {
      const DWORD dwLight = DWORD{pbQuads[4 * i]} + pbQuads[4 * i + 1] + pbQuads[4 * i + 2];
      if (dwLight < dwDarkest) {
        dwDarkest = dwLight;
        bFill = static_cast<BYTE>(i);
      }
    }
  }
  BYTE* pbBits = static_cast<BYTE*>(pfile->lpData);
  std::memset(pbBits, bFill, cbImage);
  if (pbi->biBitCount == 32 && pbi->biCompression == BI_RGB) {
    // Straight alpha: black, and opaque.
    for (DWORD ib = 3; ib < cbImage; ib += 4) pbBits[ib] = 0xFF;
  }
  pfile->lCurFrame = lFrame;
  return AVIERR_OK;
}

void SaveSidecar(CAVIFile* pfile) {
  if (!pfile->fWroteFrames || pfile->szSidecar[0] == '\0' || pfile->sinfo.dwLength == 0) return;
  const bool fOlder = GetFileAttributes(pfile->szSidecar) != INVALID_FILE_ATTRIBUTES;
  const bool fRate = !IsDefaultRate(pfile->sinfo.dwRate, pfile->sinfo.dwScale);
  if (!fOlder && !fRate && pfile->dwGaps == PICTRAIN_GAPS_STOP) return;

  SIDECAR sc{};
  sc.dwRate = fRate ? pfile->sinfo.dwRate : kdwDefaultRate;
  sc.dwScale = fRate ? pfile->sinfo.dwScale : 1;
  sc.dwGaps = pfile->dwGaps;
  sc.dwFirst = static_cast<DWORD>(pfile->lFirstNumber);
  sc.dwLast = sc.dwFirst + pfile->sinfo.dwLength - 1;
  char szFirst[kcchFrameName];
  if (MakeFrameName(pfile, sc.dwFirst, szFirst, kcchFrameName) != AVIERR_OK) return;
  std::snprintf(sc.szFrames, sizeof(sc.szFrames), "%s", FindFileTitle(szFirst));
  char rgchText[2048];
  const DWORD cb = FormatSidecar(&sc, rgchText, sizeof(rgchText));
  if (cb == 0 || StoreWholeFile(pfile->szSidecar, rgchText, static_cast<LONG>(cb)) != AVIERR_OK)
    SetReason(pfile, "the sidecar could not be written");
}

void FreeSidecarState(CAVIFile* pfile) {
  FreeBlock(pfile->lpPresent);
  pfile->lpPresent = nullptr;
}
