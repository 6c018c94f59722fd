// IAVIFile::Open: one frame file's name becomes a sequence. Its sidecar is
// read, the frames that follow it number by number are counted, frame 0 is read for the picture
// size, and the file and stream records are filled.
#include <cstring>

#include "sequence/frameio.h"
#include "sequence/naming.h"
#include "sequence/sequencetime.h"

namespace {

constexpr int kcchStreamNameFormat = 80;

// Puts szTitle in place of the first %s of szFormat, cut to fit cchOut.
void FormatStreamName(LPCSTR szFormat, LPCSTR szTitle, LPSTR szOut, int cchOut) {
  int ichOut = 0;
  bool fDone = false;
  for (LPCSTR pch = szFormat; *pch != '\0' && ichOut < cchOut - 1; pch++) {
    if (!fDone && pch[0] == '%' && pch[1] == 's') {
      for (LPCSTR pchTitle = szTitle; *pchTitle != '\0' && ichOut < cchOut - 1; pchTitle++)
        szOut[ichOut++] = *pchTitle;
      pch++;
      fDone = true;
      continue;
    }
    szOut[ichOut++] = *pch;
  }
  // A cut that fell inside a UTF-8 character drops the character's start too,
  // so the name never ends in part of a character.
  if (ichOut == cchOut - 1) {
    LPCSTR pchLast = AnsiPrev(szOut, szOut + ichOut);
    const BYTE bLead = static_cast<BYTE>(*pchLast);
    const int cbChar = bLead >= 0xF0 ? 4 : bLead >= 0xE0 ? 3 : bLead >= 0xC0 ? 2 : 1;
    if (szOut + ichOut - pchLast < cbChar) ichOut = static_cast<int>(pchLast - szOut);
  }
  szOut[ichOut] = '\0';
}

}  // namespace

HRESULT CAVIFile::CF::Open(LPCSTR szFile, UINT mode) {
  CAVIFile* pfile = pAVIFile;
  pfile->uMode = mode;
  HRESULT hr = ParseFrameName(pfile, szFile, &pfile->lFirstNumber);
  if (hr != AVIERR_OK) return hr;

  // Empty the frame fields. A new object holds nothing; should a host open
  // an object twice, the first sequence's frame is released, not lost.
  FreeFrameBuffers(pfile);
  FreeFrameBuffers(&pfile->frProbe);
  ForgetCachedFrame(pfile);

  AVISTREAMINFO& si = pfile->sinfo;
  std::memset(&si, 0, sizeof(si));
  si.fccType = streamtypeVIDEO;
  si.dwScale = 1;
  si.dwRate = kdwDefaultRate;
  char szFormat[kcchStreamNameFormat];
  LoadString(g_hInstance, IDS_STREAMNAME, szFormat, kcchStreamNameFormat);
  FormatStreamName(szFormat, FindFileTitle(szFile), si.szName, sizeof(si.szName));

  AVIFILEINFO& fi = pfile->finfo;
  std::memset(&fi, 0, sizeof(fi));
  fi.dwRate = kdwDefaultRate;
  fi.dwScale = 1;
  fi.dwStreams = 1;
  LoadString(g_hInstance, IDS_FILETYPE, fi.szFileType, sizeof(fi.szFileType));
  fi.dwCaps = AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES;

  // The sidecar's rate and gap policy; for a sequence to be written, only
  // where its sidecar will go.
  LoadSidecar(pfile);
  if (mode & OF_CREATE) {
    pfile->fHasStream = 0;
    return AVIERR_OK;
  }

  pfile->fHasStream = 1;
  DWORD cFrames = 0;
  hr = CountSequence(pfile, &cFrames);
  if (hr != AVIERR_OK) return hr;
  if (cFrames == 0) {
    ClearFailReason();
    NoteFailure(pfile, 0, FailWith(AVIERR_FILEREAD, "the sequence's first file does not exist"));
    return AVIERR_FILEREAD;
  }
  fi.dwLength = cFrames;
  si.dwLength = cFrames;

  // Open answers any unreadable first frame with AVIERR_FILEREAD, as hosts
  // of the platform expect; the frame's own code stays in its reason.
  if (ReadFrame(pfile, 0) != AVIERR_OK) return AVIERR_FILEREAD;

  const BITMAPINFOHEADER* pbi = FrameHeader(pfile);
  fi.dwSuggestedBufferSize = pfile->cbData;
  si.dwSuggestedBufferSize = pfile->cbData;
  fi.dwWidth = static_cast<DWORD>(pbi->biWidth);
  fi.dwHeight = static_cast<DWORD>(pbi->biHeight);
  si.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  SetRect(&si.rcFrame, 0, 0, pbi->biWidth, pbi->biHeight);
  return AVIERR_OK;
}
