// pictrain.dll inside a host nobody here wrote: the AVIFile library of the
// 32-bit platform (under Wine, avifil32). The library finds the handler by
// the file's extension in the registry, loads the DLL through COM and drives
// it through the Win32 interfaces; this program calls only the library's
// functions, and the interfaces the library hands out.
//
//   avihost-tests.exe DIR   DIR: the fixtures of make-fixtures.py; out\ in
//                           it receives what the tests write
//
// Prints one line per failed check and "N passed, N failed" last.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// The library's interface identifiers are defined here: the import library
// has them as code stubs, not data.
#include <initguid.h>
#include <vfw.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_cPassed;
int g_cFailed;
std::wstring g_strRoot;
// Checks are counted from several threads in TestTwoApartments.
CRITICAL_SECTION g_csCount;

std::string Narrow(const std::wstring& ws) {
  int cb = WideCharToMultiByte(CP_UTF8, 0, ws.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(cb > 0 ? cb - 1 : 0, '\0');
  if (cb > 1) WideCharToMultiByte(CP_UTF8, 0, ws.c_str(), -1, s.data(), cb, nullptr, nullptr);
  return s;
}

bool Check(bool fOk, const std::wstring& wsWhere, const char* szWhat) {
  EnterCriticalSection(&g_csCount);
  if (fOk) {
    g_cPassed++;
  } else {
    g_cFailed++;
    std::printf("FAIL %s: %s\n", Narrow(wsWhere).c_str(), szWhat);
  }
  LeaveCriticalSection(&g_csCount);
  return fOk;
}

bool CheckHr(HRESULT hr, HRESULT hrWanted, const std::wstring& wsWhere, const char* szWhat) {
  if (hr == hrWanted) return Check(true, wsWhere, szWhat);
  char sz[256];
  std::snprintf(sz, sizeof(sz), "%s: have 0x%08lX, want 0x%08lX", szWhat, static_cast<unsigned long>(hr),
                static_cast<unsigned long>(hrWanted));
  return Check(false, wsWhere, sz);
}

template <typename T>
bool CheckEq(T have, T want, const std::wstring& wsWhere, const char* szWhat) {
  if (have == want) return Check(true, wsWhere, szWhat);
  char sz[256];
  std::snprintf(sz, sizeof(sz), "%s: have %lld, want %lld", szWhat, static_cast<long long>(have),
                static_cast<long long>(want));
  return Check(false, wsWhere, sz);
}

// A full path under the fixtures, as a host gets it from a file dialog.
std::wstring Path(const std::wstring& wsRelative) {
  std::wstring ws = g_strRoot + L"\\" + wsRelative;
  wchar_t wsz[MAX_PATH * 4];
  DWORD cch = GetFullPathNameW(ws.c_str(), MAX_PATH * 4, wsz, nullptr);
  return cch > 0 && cch < MAX_PATH * 4 ? std::wstring(wsz) : ws;
}

bool FileExists(const std::wstring& ws) { return GetFileAttributesW(ws.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<BYTE> ReadWholeFile(const std::wstring& ws) {
  std::vector<BYTE> v;
  FILE* pf = _wfopen(ws.c_str(), L"rb");
  if (pf == nullptr) return v;
  BYTE rgb[65536];
  size_t cb;
  while ((cb = std::fread(rgb, 1, sizeof(rgb), pf)) > 0) v.insert(v.end(), rgb, rgb + cb);
  std::fclose(pf);
  return v;
}

// A frame as the fixtures expect it: size, the depth served, RGB top-down.
struct EXPECTED {
  LONG lWidth;
  LONG lHeight;
  WORD wBits;
  std::vector<BYTE> rgb;
};

std::vector<EXPECTED> LoadExpected(const std::wstring& wsFolder) {
  std::vector<EXPECTED> frames;
  std::vector<BYTE> text = ReadWholeFile(Path(wsFolder + L"\\expect.txt"));
  text.push_back(0);
  const char* psz = reinterpret_cast<const char*>(text.data());
  int w, h, bits, cch;
  char szRGB[260];
  while (std::sscanf(psz, "%d %d %d %259s%n", &w, &h, &bits, szRGB, &cch) == 4) {
    psz += cch;
    wchar_t wsz[260];
    MultiByteToWideChar(CP_UTF8, 0, szRGB, -1, wsz, 260);
    frames.push_back({w, h, static_cast<WORD>(bits), ReadWholeFile(Path(wsFolder + L"\\" + wsz))});
  }
  return frames;
}

DWORD Stride(LONG lWidth, WORD wBits) { return ((static_cast<DWORD>(lWidth) * wBits + 31) / 32) * 4; }

DWORD ColourCount(const BITMAPINFOHEADER* pbi) {
  if (pbi->biClrUsed != 0) return pbi->biClrUsed;
  return pbi->biBitCount <= 8 ? 1u << pbi->biBitCount : 0;
}

// Compares a packed DIB's pixels (8 bits through its colour table, 24 or 32
// bits as stored; bottom row first) with the expected picture.
bool SamePicture(const BITMAPINFOHEADER* pbi, const BYTE* pbBits, const EXPECTED& e, const std::wstring& wsWhere) {
  if (!CheckEq<LONG>(pbi->biWidth, e.lWidth, wsWhere, "biWidth") ||
      !CheckEq<LONG>(pbi->biHeight, e.lHeight, wsWhere, "biHeight") ||
      !CheckEq<WORD>(pbi->biBitCount, e.wBits, wsWhere, "biBitCount") ||
      !CheckEq<size_t>(e.rgb.size(), static_cast<size_t>(e.lWidth * e.lHeight * 3), wsWhere, "expected picture"))
    return false;
  const RGBQUAD* prgbq = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(pbi) + pbi->biSize);
  const DWORD cColours = ColourCount(pbi);
  const DWORD cbStride = Stride(pbi->biWidth, pbi->biBitCount);
  for (LONG y = 0; y < e.lHeight; y++) {
    const BYTE* pbRow = pbBits + static_cast<size_t>(e.lHeight - 1 - y) * cbStride;
    for (LONG x = 0; x < e.lWidth; x++) {
      BYTE r, g, b;
      if (pbi->biBitCount == 8) {
        BYTE i = pbRow[x];
        if (i >= cColours) return Check(false, wsWhere, "a pixel beyond the colour table");
        r = prgbq[i].rgbRed, g = prgbq[i].rgbGreen, b = prgbq[i].rgbBlue;
      } else {
        const BYTE* pb = pbRow + x * (pbi->biBitCount / 8);
        b = pb[0], g = pb[1], r = pb[2];
      }
      const BYTE* pbWant = &e.rgb[(static_cast<size_t>(y) * e.lWidth + x) * 3];
      if (r != pbWant[0] || g != pbWant[1] || b != pbWant[2]) {
        char sz[160];
        std::snprintf(sz, sizeof(sz), "pixel (%ld, %ld): have %u %u %u, want %u %u %u", static_cast<long>(x),
                      static_cast<long>(y), r, g, b, pbWant[0], pbWant[1], pbWant[2]);
        return Check(false, wsWhere, sz);
      }
    }
  }
  return Check(true, wsWhere, "pixels");
}

// Every frame of a stream read with AVIStreamReadFormat and AVIStreamRead.
void CheckFramesRead(PAVISTREAM ps, const std::vector<EXPECTED>& frames, const std::wstring& wsWhere) {
  CheckEq<LONG>(AVIStreamStart(ps), 0, wsWhere, "AVIStreamStart");
  CheckEq<LONG>(AVIStreamLength(ps), static_cast<LONG>(frames.size()), wsWhere, "AVIStreamLength");
  for (size_t i = 0; i < frames.size(); i++) {
    const std::wstring ws = wsWhere + L" frame " + std::to_wstring(i);
    const LONG l = static_cast<LONG>(i);
    LONG cbFormat = 0;
    if (!CheckHr(AVIStreamReadFormat(ps, l, nullptr, &cbFormat), AVIERR_OK, ws, "ReadFormat size")) continue;
    std::vector<BYTE> format(cbFormat);
    CheckHr(AVIStreamReadFormat(ps, l, format.data(), &cbFormat), AVIERR_OK, ws, "ReadFormat");
    const auto* pbi = reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
    CheckEq<LONG>(cbFormat, static_cast<LONG>(pbi->biSize + 4 * ColourCount(pbi)), ws, "format size");
    LONG cbBits = 0;
    LONG cSamples = 0;
    CheckHr(AVIStreamRead(ps, l, 1, nullptr, 0, &cbBits, &cSamples), AVIERR_OK, ws, "Read size");
    const DWORD cbImage = Stride(frames[i].lWidth, frames[i].wBits) * frames[i].lHeight;
    CheckEq<LONG>(cbBits, static_cast<LONG>(cbImage), ws, "bytes of bits");
    std::vector<BYTE> bits(cbBits > 0 ? cbBits : 1);
    CheckHr(AVIStreamRead(ps, l, 1, bits.data(), cbBits - 1, nullptr, nullptr), AVIERR_BUFFERTOOSMALL, ws,
            "Read into a buffer a byte short");
    if (!CheckHr(AVIStreamRead(ps, l, 1, bits.data(), cbBits, &cbBits, &cSamples), AVIERR_OK, ws, "Read")) continue;
    CheckEq<LONG>(cSamples, 1, ws, "samples read");
    SamePicture(pbi, bits.data(), frames[i], ws);
  }
}

PAVIFILE OpenFile(const std::wstring& wsPath, const std::wstring& wsWhere) {
  PAVIFILE pf = nullptr;
  if (!CheckHr(AVIFileOpenW(&pf, wsPath.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), AVIERR_OK, wsWhere,
               "AVIFileOpen"))
    return nullptr;
  return pf;
}

// A sequence opened by the name of its first frame: the records, then every
// frame. The folder's expect.txt lists the frames.
void TestSequence(const std::wstring& wsFolder, const std::wstring& wsFirst) {
  const std::wstring wsWhere = wsFolder + L"\\" + wsFirst;
  const std::vector<EXPECTED> frames = LoadExpected(wsFolder);
  if (!Check(!frames.empty(), wsWhere, "fixtures present")) return;
  PAVIFILE pf = OpenFile(Path(wsWhere), wsWhere);
  if (pf == nullptr) return;

  const EXPECTED& e0 = frames[0];
  const DWORD cbImage0 = Stride(e0.lWidth, e0.wBits) * e0.lHeight;
  AVIFILEINFOW fi;
  std::memset(&fi, 0xCC, sizeof(fi));
  CheckHr(AVIFileInfoW(pf, &fi, sizeof(fi)), AVIERR_OK, wsWhere, "AVIFileInfo");
  CheckEq<DWORD>(fi.dwStreams, 1, wsWhere, "file dwStreams");
  CheckEq<DWORD>(fi.dwLength, static_cast<DWORD>(frames.size()), wsWhere, "file dwLength");
  CheckEq<DWORD>(fi.dwWidth, e0.lWidth, wsWhere, "file dwWidth");
  CheckEq<DWORD>(fi.dwHeight, e0.lHeight, wsWhere, "file dwHeight");
  CheckEq<DWORD>(fi.dwRate, 15, wsWhere, "file dwRate");
  CheckEq<DWORD>(fi.dwScale, 1, wsWhere, "file dwScale");
  CheckEq<DWORD>(fi.dwSuggestedBufferSize, cbImage0, wsWhere, "file dwSuggestedBufferSize");
  CheckEq<DWORD>(fi.dwCaps, AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES, wsWhere,
                 "file dwCaps");
  CheckEq<DWORD>(fi.dwFlags | fi.dwMaxBytesPerSec | fi.dwEditCount, 0, wsWhere, "file flags, rate, edits");
  Check(std::wstring(fi.szFileType) == L"DIB Sequence", wsWhere, "szFileType");

  PAVISTREAM ps = nullptr;
  // The code the handler gives on Linux for a stream it does not have.
  CheckHr(AVIFileGetStream(pf, &ps, streamtypeAUDIO, 0), static_cast<HRESULT>(0x800FFFFFu), wsWhere, "no audio stream");
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    AVISTREAMINFOW si;
    std::memset(&si, 0xCC, sizeof(si));
    CheckHr(AVIStreamInfoW(ps, &si, sizeof(si)), AVIERR_OK, wsWhere, "AVIStreamInfo");
    CheckEq<DWORD>(si.fccType, streamtypeVIDEO, wsWhere, "fccType");
    CheckEq<DWORD>(si.fccHandler, 0, wsWhere, "fccHandler");
    CheckEq<DWORD>(si.dwFlags, AVISTREAMINFO_FORMATCHANGES, wsWhere, "stream dwFlags");
    CheckEq<DWORD>(si.dwLength, static_cast<DWORD>(frames.size()), wsWhere, "stream dwLength");
    CheckEq<DWORD>(si.dwStart, 0, wsWhere, "dwStart");
    CheckEq<DWORD>(si.dwRate, 15, wsWhere, "stream dwRate");
    CheckEq<DWORD>(si.dwScale, 1, wsWhere, "stream dwScale");
    CheckEq<DWORD>(si.dwSuggestedBufferSize, cbImage0, wsWhere, "stream dwSuggestedBufferSize");
    CheckEq<LONG>(si.rcFrame.left | si.rcFrame.top, 0, wsWhere, "rcFrame origin");
    CheckEq<LONG>(si.rcFrame.right, e0.lWidth, wsWhere, "rcFrame.right");
    CheckEq<LONG>(si.rcFrame.bottom, e0.lHeight, wsWhere, "rcFrame.bottom");
    Check(std::wstring(si.szName) == L"DIB frames starting with " + wsFirst, wsWhere, "szName");
    CheckFramesRead(ps, frames, wsWhere);
    // Past the end reads nothing, and is no error.
    LONG cb = -1;
    CheckHr(AVIStreamRead(ps, static_cast<LONG>(frames.size()), 1, nullptr, 0, &cb, nullptr), AVIERR_OK, wsWhere,
            "Read past the end");
    CheckEq<LONG>(cb, 0, wsWhere, "bytes past the end");
    AVIStreamRelease(ps);
  }
  CheckEq<ULONG>(AVIFileRelease(pf), 0, wsWhere, "last reference");
}

// The faces the library hands out, beyond what its functions reach: the
// object's IPersistFile, the stream through QueryInterface, and the methods
// a sequence refuses.
void TestInterfaces() {
  const std::wstring wsWhere = L"interfaces";
  const std::wstring wsPath = Path(L"rgb\\r0001.bmp");
  PAVIFILE pf = OpenFile(wsPath, wsWhere);
  if (pf == nullptr) return;
  IPersistFile* ppf = nullptr;
  if (CheckHr(pf->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&ppf)), S_OK, wsWhere,
              "QueryInterface IPersistFile")) {
    CLSID clsid;
    CheckHr(ppf->GetClassID(&clsid), S_OK, wsWhere, "GetClassID");
    const CLSID clsidWanted = {0x00020006, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    Check(IsEqualCLSID(clsid, clsidWanted), wsWhere, "the class identifier");
    CheckHr(ppf->IsDirty(), S_FALSE, wsWhere, "IsDirty");
    LPOLESTR psz = nullptr;
    CheckHr(ppf->GetCurFile(&psz), S_OK, wsWhere, "GetCurFile");
    Check(psz != nullptr && wsPath == psz, wsWhere, "GetCurFile gives the name loaded");
    CoTaskMemFree(psz);
    CheckHr(ppf->Save(nullptr, FALSE), S_OK, wsWhere, "Save");
    CheckHr(ppf->SaveCompleted(nullptr), S_OK, wsWhere, "SaveCompleted");
    ppf->Release();
  }
  IUnknown* punk1 = nullptr;
  IUnknown* punk2 = nullptr;
  PAVISTREAM ps = nullptr;
  CheckHr(pf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk1)), S_OK, wsWhere, "QueryInterface IUnknown");
  if (CheckHr(pf->QueryInterface(IID_IAVIStream, reinterpret_cast<void**>(&ps)), S_OK, wsWhere,
              "QueryInterface IAVIStream")) {
    CheckHr(ps->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&punk2)), S_OK, wsWhere, "stream's IUnknown");
    Check(punk1 == punk2, wsWhere, "one object behind the file and the stream");
    AVISTREAMINFOW si{};
    CheckHr(ps->SetInfo(&si, sizeof(si)), AVIERR_UNSUPPORTED, wsWhere, "SetInfo");
    CheckHr(ps->Delete(0, 1), AVIERR_UNSUPPORTED, wsWhere, "Delete");
    CheckEq<LONG>(ps->FindSample(3, FIND_KEY | FIND_PREV), 3, wsWhere, "FindSample of a key frame");
    CheckEq<LONG>(ps->FindSample(5, FIND_KEY | FIND_PREV), -1, wsWhere, "FindSample past the end");
    LONG cb = 0;
    CheckHr(ps->Write(0, 1, &cb, sizeof(cb), AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_READONLY, wsWhere,
            "Write to a sequence opened for reading");
    ps->Release();
  }
  if (punk2 != nullptr) punk2->Release();
  if (punk1 != nullptr) punk1->Release();
  CheckHr(pf->DeleteStream(streamtypeVIDEO, 0), AVIERR_UNSUPPORTED, wsWhere, "DeleteStream");
  void* pv = nullptr;
  CheckHr(pf->QueryInterface(IID_IClassFactory, &pv), E_NOINTERFACE, wsWhere, "no other interface");
  Check(pv == nullptr, wsWhere, "null after E_NOINTERFACE");
  CheckEq<ULONG>(AVIFileRelease(pf), 0, wsWhere, "last reference");
}

// AVIStreamGetFrame through every frame forwards, then backwards, in the
// frames' own format.
void TestGetFrame(const std::wstring& wsFolder, const std::wstring& wsFirst) {
  const std::wstring wsWhere = L"GetFrame " + wsFolder;
  const std::vector<EXPECTED> frames = LoadExpected(wsFolder);
  PAVIFILE pf = OpenFile(Path(wsFolder + L"\\" + wsFirst), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    PGETFRAME pg = AVIStreamGetFrameOpen(ps, nullptr);
    if (Check(pg != nullptr, wsWhere, "AVIStreamGetFrameOpen")) {
      const LONG c = static_cast<LONG>(frames.size());
      for (LONG n = 0; n < 2 * c; n++) {
        const LONG l = n < c ? n : 2 * c - 1 - n;
        const std::wstring ws = wsWhere + L" frame " + std::to_wstring(l) + (n < c ? L" forwards" : L" backwards");
        auto* pbi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(pg, l));
        if (!Check(pbi != nullptr, ws, "AVIStreamGetFrame")) continue;
        const BYTE* pbBits = reinterpret_cast<const BYTE*>(pbi) + pbi->biSize + 4 * ColourCount(pbi);
        SamePicture(pbi, pbBits, frames[l], ws);
      }
      AVIStreamGetFrameClose(pg);
    }
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// AVISaveV of the video stream of wsSource (a sequence or an AVI) into
// wsTarget: the library picks the writer by the target's extension.
HRESULT SaveStream(const std::wstring& wsSource, const std::wstring& wsTarget, const std::wstring& wsWhere) {
  PAVIFILE pf = OpenFile(Path(wsSource), wsWhere);
  if (pf == nullptr) return E_FAIL;
  PAVISTREAM ps = nullptr;
  HRESULT hr = AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0);
  if (CheckHr(hr, AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    // Zeroed options: a plain copy, no compressor.
    AVICOMPRESSOPTIONS opts{};
    LPAVICOMPRESSOPTIONS popts = &opts;
    hr = AVISaveVW(Path(wsTarget).c_str(), nullptr, nullptr, 1, &ps, &popts);
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
  return hr;
}

// A sequence into an AVI by the library's own AVI writer, read back through
// the library (ffmpeg reads the same file after this program).
void TestSaveToAVI(const std::wstring& wsFolder, const std::wstring& wsFirst, const std::wstring& wsAVI) {
  const std::wstring wsWhere = L"AVISaveV " + wsFolder + L" -> " + wsAVI;
  if (!CheckHr(SaveStream(wsFolder + L"\\" + wsFirst, L"out\\" + wsAVI, wsWhere), AVIERR_OK, wsWhere, "AVISaveV"))
    return;
  PAVIFILE pf = OpenFile(Path(L"out\\" + wsAVI), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "the AVI's stream")) {
    AVISTREAMINFOW si{};
    AVIStreamInfoW(ps, &si, sizeof(si));
    CheckEq<DWORD>(si.dwRate / (si.dwScale ? si.dwScale : 1), 15, wsWhere, "the AVI's frame rate");
    CheckFramesRead(ps, LoadExpected(wsFolder), wsWhere);
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// An AVI's stream into a numbered sequence through our writers, read back.
void TestSaveToFrames(const std::wstring& wsAVI, const std::wstring& wsFirst, const std::wstring& wsSourceFolder) {
  const std::wstring wsWhere = L"AVISaveV " + wsAVI + L" -> " + wsFirst;
  if (!CheckHr(SaveStream(L"out\\" + wsAVI, L"out\\" + wsFirst, wsWhere), AVIERR_OK, wsWhere, "AVISaveV")) return;
  Check(FileExists(Path(L"out\\" + wsFirst)), wsWhere, "the first frame under its name");
  std::vector<EXPECTED> frames = LoadExpected(wsSourceFolder);
  PAVIFILE pf = OpenFile(Path(L"out\\" + wsFirst), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "the sequence's stream")) {
    CheckFramesRead(ps, frames, wsWhere);
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// A player's loop: the stream's record, then every frame's format and bits,
// read into one buffer of the suggested size that grows when a frame asks
// for more (the size asked with a null buffer), between
// AVIStreamBeginStreaming and AVIStreamEndStreaming. Returns how often the
// buffer grew.
int PlayFrames(PAVISTREAM ps, const std::vector<EXPECTED>& frames, const std::wstring& wsWhere) {
  AVISTREAMINFOW si{};
  if (!CheckHr(AVIStreamInfoW(ps, &si, sizeof(si)), AVIERR_OK, wsWhere, "AVIStreamInfo")) return 0;
  const LONG lStart = AVIStreamStart(ps);
  const LONG lEnd = AVIStreamEnd(ps);
  CheckEq<LONG>(lEnd - lStart, static_cast<LONG>(frames.size()), wsWhere, "frames from start to end");
  CheckHr(AVIStreamBeginStreaming(ps, lStart, lEnd, 1000), AVIERR_OK, wsWhere, "AVIStreamBeginStreaming");
  std::vector<BYTE> buffer(si.dwSuggestedBufferSize);
  int cGrown = 0;
  for (LONG l = lStart; l < lEnd && static_cast<size_t>(l - lStart) < frames.size(); l++) {
    const std::wstring ws = wsWhere + L" frame " + std::to_wstring(l);
    // The size of the format: the handler answers AVIERR_OK, a stream of
    // Wine's library AVIERR_BUFFERTOOSMALL, both with the size.
    LONG cbFormat = 0;
    const HRESULT hrSize = AVIStreamReadFormat(ps, l, nullptr, &cbFormat);
    if (!Check((hrSize == AVIERR_OK || hrSize == AVIERR_BUFFERTOOSMALL) && cbFormat >= 40, ws, "ReadFormat size"))
      continue;
    std::vector<BYTE> format(cbFormat);
    if (!CheckHr(AVIStreamReadFormat(ps, l, format.data(), &cbFormat), AVIERR_OK, ws, "ReadFormat")) continue;
    LONG cb = 0;
    LONG cSamples = 0;
    HRESULT hr = AVIStreamRead(ps, l, 1, buffer.data(), static_cast<LONG>(buffer.size()), &cb, &cSamples);
    if (hr == AVIERR_BUFFERTOOSMALL) {
      cGrown++;
      LONG cbWanted = 0;
      CheckHr(AVIStreamRead(ps, l, 1, nullptr, 0, &cbWanted, nullptr), AVIERR_OK, ws, "the size a frame needs");
      Check(cbWanted > static_cast<LONG>(buffer.size()), ws, "more than the buffer holds");
      buffer.resize(cbWanted);
      hr = AVIStreamRead(ps, l, 1, buffer.data(), static_cast<LONG>(buffer.size()), &cb, &cSamples);
    }
    if (!CheckHr(hr, AVIERR_OK, ws, "AVIStreamRead")) continue;
    CheckEq<LONG>(cSamples, 1, ws, "samples read");
    SamePicture(reinterpret_cast<const BITMAPINFOHEADER*>(format.data()), buffer.data(), frames[l - lStart], ws);
  }
  CheckHr(AVIStreamEndStreaming(ps), AVIERR_OK, wsWhere, "AVIStreamEndStreaming");
  return cGrown;
}

int TestPlayer(const std::wstring& wsFolder, const std::wstring& wsFirst) {
  const std::wstring wsWhere = L"player " + wsFolder;
  const std::vector<EXPECTED> frames = LoadExpected(wsFolder);
  PAVIFILE pf = OpenFile(Path(wsFolder + L"\\" + wsFirst), wsWhere);
  if (pf == nullptr) return 0;
  int cGrown = 0;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    cGrown = PlayFrames(ps, frames, wsWhere);
    AVIStreamRelease(ps);
  }
  CheckEq<ULONG>(AVIFileRelease(pf), 0, wsWhere, "last reference");
  return cGrown;
}

// A frame server's loop: AVIStreamGetFrameOpen asking for frames of wBits
// bits, then every frame in turn. Asked for the depth the frames have: Wine's
// library converts no depth (it hands the frame's own bits on under a header
// claiming the depth asked for), which is its own limit, not the handler's.
void TestFrameServer(const std::wstring& wsFolder, const std::wstring& wsFirst, WORD wBits) {
  const std::wstring wsWhere = L"frame server " + std::to_wstring(wBits) + L" bits " + wsFolder;
  std::vector<EXPECTED> frames = LoadExpected(wsFolder);
  if (!Check(!frames.empty(), wsWhere, "fixtures present")) return;
  PAVIFILE pf = OpenFile(Path(wsFolder + L"\\" + wsFirst), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof(bi);
    bi.biWidth = frames[0].lWidth;
    bi.biHeight = frames[0].lHeight;
    bi.biPlanes = 1;
    bi.biBitCount = wBits;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = Stride(bi.biWidth, wBits) * bi.biHeight;
    PGETFRAME pg = AVIStreamGetFrameOpen(ps, &bi);
    if (Check(pg != nullptr, wsWhere, "AVIStreamGetFrameOpen")) {
      for (size_t i = 0; i < frames.size(); i++) {
        const std::wstring ws = wsWhere + L" frame " + std::to_wstring(i);
        auto* pbi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(pg, static_cast<LONG>(i)));
        if (!Check(pbi != nullptr, ws, "AVIStreamGetFrame")) continue;
        frames[i].wBits = wBits;
        SamePicture(pbi, reinterpret_cast<const BYTE*>(pbi) + pbi->biSize + 4 * ColourCount(pbi), frames[i], ws);
      }
      AVIStreamGetFrameClose(pg);
    }
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// An AVI that ffmpeg made (ff\, by run-wine.sh) saved by AVISaveV into a
// sequence: cFrames files, no more; run-wine.sh compares each with ffmpeg's
// decode of the AVI.
void TestSaveFromFFmpeg(const std::wstring& wsAVI, const std::wstring& wsPrefix, const std::wstring& wsExt,
                        LONG cFrames) {
  const std::wstring wsWhere = L"AVISaveV ff\\" + wsAVI + L" -> " + wsPrefix + L"0000." + wsExt;
  const std::wstring wsOut = L"out\\ff\\" + wsPrefix;
  if (!CheckHr(SaveStream(L"ff\\" + wsAVI, wsOut + L"0000." + wsExt, wsWhere), AVIERR_OK, wsWhere, "AVISaveV"))
    return;
  wchar_t wszLast[32], wszPast[32];
  std::swprintf(wszLast, 32, L"%04ld.", static_cast<long>(cFrames - 1));
  std::swprintf(wszPast, 32, L"%04ld.", static_cast<long>(cFrames));
  Check(FileExists(Path(wsOut + wszLast + wsExt)), wsWhere, "the last frame written");
  Check(!FileExists(Path(wsOut + wszPast + wsExt)), wsWhere, "no frame past the last");
}

// The rate of an AVI saved into a sequence comes back when the sequence is
// opened: the handler keeps it in the sidecar beside the frames.
void TestRateComesBack() {
  const std::wstring wsWhere = L"AVISaveV ff\\ntsc.avi -> rate";
  if (!CheckHr(SaveStream(L"ff\\ntsc.avi", L"out\\ff\\ntsc0000.bmp", wsWhere), AVIERR_OK, wsWhere, "AVISaveV"))
    return;
  Check(FileExists(Path(L"out\\ff\\ntsc.bmp.seq")), wsWhere, "the sidecar beside the frames");
  PAVIFILE pf = OpenFile(Path(L"out\\ff\\ntsc0000.bmp"), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    AVISTREAMINFOW si{};
    if (CheckHr(AVIStreamInfoW(ps, &si, sizeof(si)), AVIERR_OK, wsWhere, "AVIStreamInfo")) {
      Check(std::uint64_t{si.dwRate} * 1001 == std::uint64_t{si.dwScale} * 30000, wsWhere, "30000/1001 again");
      Check(si.dwLength == 12, wsWhere, "12 frames");
    }
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// AVIMakeCompressedStream with the handler 'DIB ' (no compressor: the
// frames as they are) over a sequence, read by the player's loop.
void TestCompressedStream(const std::wstring& wsFolder, const std::wstring& wsFirst) {
  const std::wstring wsWhere = L"AVIMakeCompressedStream 'DIB ' " + wsFolder;
  const std::vector<EXPECTED> frames = LoadExpected(wsFolder);
  PAVIFILE pf = OpenFile(Path(wsFolder + L"\\" + wsFirst), wsWhere);
  if (pf == nullptr) return;
  PAVISTREAM ps = nullptr;
  if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, wsWhere, "AVIFileGetStream")) {
    AVICOMPRESSOPTIONS opts{};
    opts.fccType = streamtypeVIDEO;
    opts.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
    PAVISTREAM psCompressed = nullptr;
    if (CheckHr(AVIMakeCompressedStream(&psCompressed, ps, &opts, nullptr), AVIERR_OK, wsWhere,
                "AVIMakeCompressedStream")) {
      PlayFrames(psCompressed, frames, wsWhere);
      AVIStreamRelease(psCompressed);
    }
    AVIStreamRelease(ps);
  }
  AVIFileRelease(pf);
}

// Two threads, each in an apartment of its own (AVIFileInit makes one),
// each playing its own sequences over and over at the same time.
struct PLAYER {
  std::wstring wsFolder;
  std::wstring wsFirst;
};

DWORD WINAPI PlayerThread(LPVOID pv) {
  const auto* pplayer = static_cast<const PLAYER*>(pv);
  AVIFileInit();
  for (int i = 0; i < 10; i++) TestPlayer(pplayer->wsFolder, pplayer->wsFirst);
  AVIFileExit();
  return 0;
}

void TestTwoApartments() {
  const PLAYER rgplayer[2] = {{L"rgb", L"r0001.bmp"}, {L"pal", L"p0001.gif"}};
  HANDLE rgh[2];
  for (int i = 0; i < 2; i++)
    rgh[i] = CreateThread(nullptr, 0, PlayerThread, const_cast<PLAYER*>(&rgplayer[i]), 0, nullptr);
  if (!Check(rgh[0] != nullptr && rgh[1] != nullptr, L"two apartments", "CreateThread")) return;
  Check(WaitForMultipleObjects(2, rgh, TRUE, 60000) == WAIT_OBJECT_0, L"two apartments", "both threads end");
  for (HANDLE h : rgh) CloseHandle(h);
}

// What fails fails with the codes the handler gives on Linux.
void TestErrors() {
  std::wstring ws = L"missing first frame";
  PAVIFILE pf = nullptr;
  CheckHr(AVIFileOpenW(&pf, Path(L"badfirst\\none0001.bmp").c_str(), OF_READ, nullptr), AVIERR_FILEREAD, ws,
          "AVIFileOpen");
  ws = L"broken first frame";
  CheckHr(AVIFileOpenW(&pf, Path(L"badfirst\\c0001.bmp").c_str(), OF_READ, nullptr), AVIERR_FILEREAD, ws,
          "AVIFileOpen");

  ws = L"broken frames";
  pf = OpenFile(Path(L"broken\\b0001.bmp"), ws);
  if (pf != nullptr) {
    PAVISTREAM ps = nullptr;
    if (CheckHr(AVIFileGetStream(pf, &ps, streamtypeVIDEO, 0), AVIERR_OK, ws, "AVIFileGetStream")) {
      CheckEq<LONG>(AVIStreamLength(ps), 3, ws, "length");
      LONG cb = 0;
      CheckHr(AVIStreamRead(ps, 0, 1, nullptr, 0, &cb, nullptr), AVIERR_OK, ws, "frame 0 reads");
      CheckHr(AVIStreamRead(ps, 1, 1, nullptr, 0, &cb, nullptr), AVIERR_BADFORMAT, ws, "frame 1: no signature");
      CheckHr(AVIStreamReadFormat(ps, 1, nullptr, &cb), AVIERR_BADFORMAT, ws, "frame 1's format");
      CheckHr(AVIStreamRead(ps, 2, 1, nullptr, 0, &cb, nullptr), AVIERR_FILEREAD, ws, "frame 2: three bytes");
      PGETFRAME pg = AVIStreamGetFrameOpen(ps, nullptr);
      if (Check(pg != nullptr, ws, "AVIStreamGetFrameOpen")) {
        Check(AVIStreamGetFrame(pg, 0) != nullptr, ws, "GetFrame of frame 0");
        Check(AVIStreamGetFrame(pg, 2) == nullptr, ws, "no GetFrame of frame 2");
        AVIStreamGetFrameClose(pg);
      }
      AVIStreamRelease(ps);
    }
    AVIFileRelease(pf);
  }

  // The library finds a handler by the first three letters after the last
  // dot, the handler its writer by the name's end: ".gifx" reaches the
  // handler (the library looks at "GIF") but no writer. A 24-bit frame has
  // no GIF form. Neither leaves a file behind.
  ws = L"unknown extension";
  CheckHr(SaveStream(L"out\\rgb.avi", L"out\\bad0000.gifx", ws), AVIERR_BADFORMAT, ws, "AVISaveV");
  Check(!FileExists(Path(L"out\\bad0000.gifx")), ws, "no file written");
  ws = L"24 bits to GIF";
  CheckHr(SaveStream(L"out\\rgb.avi", L"out\\bad0000.gif", ws), AVIERR_BADFORMAT, ws, "AVISaveV");
  Check(!FileExists(Path(L"out\\bad0000.gif")), ws, "no file written");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc != 2) {
    std::printf("usage: avihost-tests DIR\n0 passed, 1 failed\n");
    return 2;
  }
  g_strRoot = argv[1];
  InitializeCriticalSection(&g_csCount);
  AVIFileInit();

  TestSequence(L"all", L"f0001.bmp");
  TestSequence(L"rgb", L"r0001.bmp");
  TestSequence(L"rgb32", L"q0001.bmp");
  TestSequence(L"pal", L"p0001.gif");
  TestSequence(L"sizes", L"s0001.tif");
  TestSequence(L"bilder-\u00e4\\\u00e9t\u00e9\u4e2d", L"\u00e9t\u00e9\u4e2d0001.pcx");
  TestInterfaces();
  // Wine's AVIStreamGetFrame does not follow a change of colour table, so it
  // is tried on sequences whose formats differ, but not their headers.
  TestGetFrame(L"rgb", L"r0001.bmp");
  TestGetFrame(L"pal", L"p0001.gif");

  TestSaveToAVI(L"rgb", L"r0001.bmp", L"rgb.avi");
  TestSaveToAVI(L"pal", L"p0001.gif", L"pal.avi");
  TestSaveToFrames(L"rgb.avi", L"rgb0000.bmp", L"rgb");
  TestSaveToFrames(L"rgb.avi", L"rgb0000.dib", L"rgb");
  TestSaveToFrames(L"rgb.avi", L"rgb0000.pcx", L"rgb");
  TestSaveToFrames(L"rgb.avi", L"rgb0000.tif", L"rgb");
  TestSaveToFrames(L"rgb.avi", L"rgb0000.tiff", L"rgb");
  TestSaveToFrames(L"rgb.avi", L"\u00f1\u00e1\u4e2d0000.bmp", L"rgb");
  TestSaveToFrames(L"pal.avi", L"pal0000.gif", L"pal");
  TestSaveToFrames(L"pal.avi", L"pal0000.bmp", L"pal");
  TestErrors();

  // As hosts use the library.
  TestPlayer(L"all", L"f0001.bmp");
  TestPlayer(L"rgb", L"r0001.bmp");
  TestPlayer(L"pal", L"p0001.gif");
  TestPlayer(L"bilder-\u00e4\\\u00e9t\u00e9\u4e2d", L"\u00e9t\u00e9\u4e2d0001.pcx");
  Check(TestPlayer(L"sizes", L"s0001.tif") > 0, L"player sizes", "the buffer grew for a larger frame");
  TestFrameServer(L"rgb", L"r0001.bmp", 24);
  TestFrameServer(L"rgb32", L"q0001.bmp", 32);
  TestCompressedStream(L"rgb", L"r0001.bmp");
  TestCompressedStream(L"pal", L"p0001.gif");
  TestTwoApartments();
  for (const wchar_t* wszExt : {L"bmp", L"dib", L"pcx", L"tif"}) {
    TestSaveFromFFmpeg(L"bgr24.avi", L"bgr24-", wszExt, 300);
    TestSaveFromFFmpeg(L"pal8.avi", L"pal8-", wszExt, 300);
  }
  TestSaveFromFFmpeg(L"pal8.avi", L"pal8-", L"gif", 300);
  TestSaveFromFFmpeg(L"bgr24.avi", L"\u00f1\u00e1\u4e2d-", L"tif", 300);
  TestRateComesBack();

  AVIFileExit();
  std::printf("%d passed, %d failed\n", g_cPassed, g_cFailed);
  return g_cFailed == 0 ? 0 : 1;
}
