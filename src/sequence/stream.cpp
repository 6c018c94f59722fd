// The IAVIStream and IAVIStreaming methods: every sample is one frame file, every frame a key
// frame, and the format may change from frame to frame.
#include <cstdint>
#include <cstring>

#include "sequence/frameio.h"
#include "sequence/readahead.h"
#include "sequence/record.h"
#include "sequence/sequencetime.h"

HRESULT CAVIFile::CS::Create(LONG, LONG) { return AVIERR_UNSUPPORTED; }

HRESULT CAVIFile::CS::Info(AVISTREAMINFO* psi, LONG lSize) {
  CopyRecordOut(psi, &pAVIFile->sinfo, sizeof(AVISTREAMINFO), lSize);
  return AVIERR_OK;
}

LONG CAVIFile::CS::FindSample(LONG lPos, LONG) {
  // Every frame is a key frame with a format: what is looked for is there.
  return (lPos >= 0 && lPos < static_cast<LONG>(pAVIFile->sinfo.dwLength)) ? lPos : -1;
}

HRESULT CAVIFile::CS::ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) {
  CAVIFile* pfile = pAVIFile;
  HRESULT hr = ReadFrame(pfile, lPos);
  if (hr != AVIERR_OK) return hr;
  if (lpFormat != nullptr && *lpcbFormat > 0) {
    DWORD cb = pfile->cbFormat < static_cast<DWORD>(*lpcbFormat) ? pfile->cbFormat : static_cast<DWORD>(*lpcbFormat);
    hmemcpy(lpFormat, pfile->lpFormat, static_cast<LONG>(cb));
  }
  *lpcbFormat = static_cast<LONG>(pfile->cbFormat);
  return AVIERR_OK;
}

HRESULT CAVIFile::CS::SetFormat(LONG, LPVOID lpFormat, LONG cbFormat) {
  CAVIFile* pfile = pAVIFile;
  // A format must at least hold its header: the writers and Open read it.
  if (lpFormat == nullptr || cbFormat < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return AVIERR_BADFORMAT;
  HRESULT hr = CopyFrameFormat(pfile, lpFormat, static_cast<DWORD>(cbFormat));
  if (hr != AVIERR_OK) {
    // The cached frame lost its format with the old block.
    ForgetCachedFrame(pfile);
    return hr;
  }

  const BITMAPINFOHEADER* pbi = FrameHeader(pfile);
  pfile->finfo.dwWidth = static_cast<DWORD>(pbi->biWidth);
  pfile->finfo.dwHeight = static_cast<DWORD>(pbi->biHeight);
  SetRect(&pfile->sinfo.rcFrame, 0, 0, pbi->biWidth, pbi->biHeight);
  return AVIERR_OK;
}

HRESULT CAVIFile::CS::Read(LONG lStart, LONG, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes, LONG* plSamples) {
  CAVIFile* pfile = pAVIFile;
  // Reading past the end is not an error: it reads nothing.
  if (lStart < 0 || lStart >= static_cast<LONG>(pfile->sinfo.dwLength)) {
    if (plBytes != nullptr) *plBytes = 0;
    if (plSamples != nullptr) *plSamples = 0;
    return AVIERR_OK;
  }
  HRESULT hr = ReadFrame(pfile, lStart);
  if (hr != AVIERR_OK) return hr;
  if (lpBuffer != nullptr && cbBuffer != 0) {
    if (cbBuffer < 0 || pfile->cbData > static_cast<DWORD>(cbBuffer)) {
      if (plBytes != nullptr) *plBytes = static_cast<LONG>(pfile->cbData);
      return AVIERR_BUFFERTOOSMALL;
    }
    hmemcpy(lpBuffer, pfile->lpData, static_cast<LONG>(pfile->cbData));
  }
  if (plBytes != nullptr) *plBytes = static_cast<LONG>(pfile->cbData);
  if (plSamples != nullptr) *plSamples = 1;
  // Done with the caller's buffer: the next frame may be read meanwhile.
  ReadAheadAfterRead(pfile, lStart);
  return AVIERR_OK;
}

// The object's own face: the frame that Read would hand out, turned over
// into the caller's rows as it is copied, so that a host wanting the top
// row first (GStreamer's video) makes no copy of its own.
HRESULT CAVIFile::CP::ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) {
  CAVIFile* pfile = pAVIFile;
  if (lPos < 0 || lPos >= static_cast<LONG>(pfile->sinfo.dwLength) || lpBuffer == nullptr || cbStride <= 0)
    return AVIERR_BADPARAM;
  HRESULT hr = ReadFrame(pfile, lPos);
  if (hr != AVIERR_OK) return hr;
  const BITMAPINFOHEADER* pbi = FrameHeader(pfile);
  if (pbi->biCompression != BI_RGB && pbi->biCompression != BI_BITFIELDS)
    return FailWith(AVIERR_BADFORMAT, "a frame of compression %u has no rows to copy", static_cast<unsigned>(pbi->biCompression));
  // The frame's rows as its reader sized them (the cached bits hold them
  // all: cbData is their size), each checked against the caller's.
  const bool fTopDown = pbi->biHeight < 0;
  const LONG cRows = fTopDown ? -pbi->biHeight : pbi->biHeight;
  DWORD cbDIBStride = 0, cbImage = 0;
  hr = DIBSizes(pbi->biWidth, cRows, pbi->biBitCount, &cbDIBStride, &cbImage);
  if (hr != AVIERR_OK) return hr;
  if (pfile->cbData < cbImage) return AVIERR_BADFORMAT;
  const DWORD cbRow = static_cast<DWORD>((std::uint64_t(pbi->biWidth) * pbi->biBitCount + 7) / 8);
  if (static_cast<DWORD>(cbStride) < cbRow) return AVIERR_BADPARAM;
  if (cbBuffer < 0 || std::uint64_t(static_cast<DWORD>(cbStride)) * static_cast<DWORD>(cRows) > static_cast<DWORD>(cbBuffer))
    return AVIERR_BUFFERTOOSMALL;
  const BYTE* pbFrom = static_cast<const BYTE*>(pfile->lpData);
  BYTE* pbTo = static_cast<BYTE*>(lpBuffer);
  for (LONG y = 0; y < cRows; y++) {
    const LONG yFrom = fTopDown ? y : cRows - 1 - y;
    std::memcpy(pbTo + std::size_t(y) * static_cast<DWORD>(cbStride), pbFrom + std::size_t(yFrom) * cbDIBStride, cbRow);
  }
  ReadAheadAfterRead(pfile, lPos);
  return AVIERR_OK;
}

HRESULT CAVIFile::CS::Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                            LONG* plSampWritten, LONG* plBytesWritten) {
  CAVIFile* pfile = pAVIFile;
  AVISTREAMINFO& si = pfile->sinfo;
  if ((pfile->uMode & (OF_WRITE | OF_READWRITE)) == 0) return AVIERR_READONLY;
  if (pfile->lpFormat == nullptr) return AVIERR_UNSUPPORTED;
  // A negative start appends.
  const std::int64_t lEnd = std::int64_t{static_cast<LONG>(si.dwStart)} + static_cast<LONG>(si.dwLength);
  if (lStart < 0) {
    if (lEnd > 0x7FFFFFFF) return AVIERR_BADPARAM;
    lStart = static_cast<LONG>(lEnd);
  }
  // Replace a frame or add one at the end; never leave a gap.
  if (lStart > lEnd) return AVIERR_BADPARAM;
  if (std::uint64_t{static_cast<DWORD>(pfile->lFirstNumber)} + static_cast<DWORD>(lStart) > pfile->lMaxNumber)
    return AVIERR_FILEWRITE;
  if (lSamples != 1) return AVIERR_BADPARAM;
  // Every frame taken is a whole uncompressed picture in the format set
  // with SetFormat, a key frame whatever the flags say: a host copying from
  // a reader that marks no key frames passes them without AVIIF_KEYFRAME.
  (void)dwFlags;

  HRESULT hr = WriteFrame(pfile, lStart, lpBuffer, cbBuffer);
  if (hr != AVIERR_OK) return hr;
  pfile->fWroteFrames = TRUE;
  MarkPositionPresent(pfile, lStart);

  DWORD dwLength = static_cast<LONG>(si.dwLength) > lStart + 1 ? si.dwLength : static_cast<DWORD>(lStart + 1);
  si.dwLength = dwLength;
  pfile->finfo.dwLength = dwLength;
  DWORD cbSuggested = pfile->finfo.dwSuggestedBufferSize > static_cast<DWORD>(cbBuffer)
                          ? pfile->finfo.dwSuggestedBufferSize
                          : static_cast<DWORD>(cbBuffer);
  pfile->finfo.dwSuggestedBufferSize = cbSuggested;
  si.dwSuggestedBufferSize = cbSuggested;
  if (plSampWritten != nullptr) *plSampWritten = lSamples;
  if (plBytesWritten != nullptr) *plBytesWritten = cbBuffer;
  return AVIERR_OK;
}

HRESULT CAVIFile::CS::Delete(LONG, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::ReadData(DWORD, LPVOID, LONG*) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::WriteData(DWORD, LPVOID, LONG) { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::Reserved1() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::Reserved2() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::Reserved3() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::Reserved4() { return AVIERR_UNSUPPORTED; }
HRESULT CAVIFile::CS::Reserved5() { return AVIERR_UNSUPPORTED; }

// Every frame is read whole when asked for, so there is nothing to prepare
// for a run of reads, nor to stop preparing.
HRESULT CAVIFile::CSt::Begin(LONG, LONG, LONG) { return AVIERR_OK; }
HRESULT CAVIFile::CSt::End() { return AVIERR_OK; }
