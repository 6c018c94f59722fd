// The binary forms of the 32-bit platform that the Win32 faces speak: its
// widths, its Unicode records and its interfaces in their slot order. Written
// here from what the host library passes, with the platform's own type names
// where they do not clash with the 16-bit ones (WINBOOL is the 32-bit BOOL,
// RECTL the rectangle of four 32-bit values). Nothing here includes a header
// of the 32-bit platform: these files sit on our platform stand-in, beside the
// handler, and only the files named *_os.cpp see <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/interfaces.h"
#include "platform/pictrainiface.h"
#include "platform/types.h"

// The calling convention of COM methods; on x86-64 there is only one.
#if defined(_WIN32) && defined(__i386__)
#define STDMETHODCALLTYPE __stdcall
#else
#define STDMETHODCALLTYPE
#endif

using WINBOOL = std::int32_t;
using LPARAM = std::intptr_t;
using WCHAR = char16_t;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr HRESULT E_POINTER = ResultCode(0x80004003u);

// Codes of OLE 2 that the 32-bit platform numbers anew; the handler's own
// (types.h) are the 16-bit numbers. The AVIERR codes are the same.
constexpr HRESULT E_NOTIMPL_W32 = ResultCode(0x80004001u);
constexpr HRESULT E_NOINTERFACE_W32 = ResultCode(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY_W32 = ResultCode(0x8007000Eu);
constexpr HRESULT E_INVALIDARG_W32 = ResultCode(0x80070057u);

// The 32-bit number of a code the handler returned.
constexpr HRESULT ResultW32(HRESULT hr) {
  if (hr == E_NOTIMPL) return E_NOTIMPL_W32;
  if (hr == E_NOINTERFACE) return E_NOINTERFACE_W32;
  if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY_W32;
  if (hr == E_INVALIDARG) return E_INVALIDARG_W32;
  return hr;
}

inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct AVIFILEINFOW {
  DWORD dwMaxBytesPerSec;
  DWORD dwFlags;
  DWORD dwCaps;
  DWORD dwStreams;
  DWORD dwSuggestedBufferSize;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwLength;
  DWORD dwEditCount;
  WCHAR szFileType[64];
};

struct AVISTREAMINFOW {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECTL rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  WCHAR szName[64];
};

static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(RECTL) == 16);
static_assert(sizeof(AVIFILEINFOW) == 172);
static_assert(offsetof(AVIFILEINFOW, szFileType) == 44);
static_assert(sizeof(AVISTREAMINFOW) == 204);
static_assert(offsetof(AVISTREAMINFOW, wPriority) == 16);
static_assert(offsetof(AVISTREAMINFOW, dwScale) == 20);
static_assert(offsetof(AVISTREAMINFOW, rcFrame) == 52);
static_assert(offsetof(AVISTREAMINFOW, dwEditCount) == 68);
static_assert(offsetof(AVISTREAMINFOW, szName) == 76);

// The interfaces. Their IUnknown slots have the platform's IUnknown form (a
// pointer to the identifier, 32-bit counts) in the 32-bit platform's calling
// convention; the handler's own IUnknown keeps the compiler's, for the
// handler's calls among its own faces.
struct IAVIStreamW32;

struct IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactoryW32 : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknownW32* pUnkOuter, REFIID riid, LPVOID* ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(WINBOOL fLock) = 0;
};

struct IAVIFileW32 : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE Info(AVIFILEINFOW* pfi, LONG lSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IAVIStreamW32** ppStream, DWORD fccType, LONG lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStream(IAVIStreamW32** ppStream, AVISTREAMINFOW* psi) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteData(DWORD ckid, LPVOID lpData, LONG cbData) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndRecord() = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteStream(DWORD fccType, LONG lParam) = 0;
};

struct IAVIStreamW32 : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE Create(LPARAM lParam1, LPARAM lParam2) = 0;
  virtual HRESULT STDMETHODCALLTYPE Info(AVISTREAMINFOW* psi, LONG lSize) = 0;
  virtual LONG STDMETHODCALLTYPE FindSample(LONG lPos, LONG lFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                                         LONG* plSamples) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                                          LONG* plSampWritten, LONG* plBytesWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(LONG lStart, LONG lSamples) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteData(DWORD fcc, LPVOID lp, LONG cb) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInfo(AVISTREAMINFOW* lpInfo, LONG cbInfo) = 0;
};

struct IAVIStreamingW32 : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE Begin(LONG lStart, LONG lEnd, LONG lRate) = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
};

// PICTRAIN's own interface (platform/pictrainiface.h) in Unicode: the same
// values, its strings in UTF-16, reached with the same IID.
struct PICTRAINFRAMEINFOW {
  DWORD cbSize;
  LONG lNumber;
  DWORD fccFormat;
  DWORD dwCompression;
  WORD wFileBitCount;
  WORD wBitCount;
  LONG lWidth;
  LONG lHeight;
  HRESULT hrLast;
  WCHAR szFormat[32];
  WCHAR szFile[PICTRAIN_CCH_NAME];
  WCHAR szReason[PICTRAIN_CCH_REASON];
};

struct PICTRAINSEQUENCEINFOW {
  DWORD cbSize;
  DWORD dwRate;
  DWORD dwScale;
  DWORD dwRateSource;
  DWORD dwGaps;
  LONG lFirstNumber;
  LONG lLastNumber;
  WINBOOL fSidecar;
  WINBOOL fChecksums;
  WCHAR szSidecar[PICTRAIN_CCH_NAME];
  WCHAR szSidecarReason[PICTRAIN_CCH_REASON];
};

struct PICTRAINWRITERINFOW {
  DWORD cbSize;
  DWORD fccFormat;
  WCHAR szFormat[32];
  WCHAR szExtension[8];
  WCHAR szReason[PICTRAIN_CCH_REASON];
};

struct IPictrainSequenceW32 : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFOW* pInfo, LPVOID lpFormat,
                                                  LONG* lpcbFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastReason(HRESULT* phr, LONG* plPos, LPOLESTR szReason, LONG cchReason) = 0;
  virtual HRESULT STDMETHODCALLTYPE DescribeSequence(PICTRAINSEQUENCEINFOW* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSequence(const PICTRAINSEQUENCEINFOW* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameWriter(LPCOLESTR szName, PICTRAINWRITERINFOW* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckFrameWriter(LPCOLESTR szName, LPCVOID lpFormat, LONG cbFormat,
                                                     PICTRAINWRITERINFOW* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) = 0;
  virtual HRESULT STDMETHODCALLTYPE ListedAfterEnd(DWORD* pdwNumber) = 0;
};

struct IPersistFile : IUnknownW32 {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, WINBOOL fRemember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) = 0;
};
