// The COM interfaces the handler serves, as abstract classes whose only
// members are pure virtual methods in the platform's slot order. Without a
// virtual destructor or data members the vtable is exactly the platform's
// table of function pointers, so a host written in C can call through it.
#pragma once

#include "types.h"

struct IAVIStream;
using PAVISTREAM = IAVIStream*;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, LPVOID* ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, LPVOID* ppv) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IAVIFile : IUnknown {
  virtual HRESULT Open(LPCSTR szFile, UINT mode) = 0;
  virtual HRESULT Info(AVIFILEINFO* pfi, LONG lSize) = 0;
  virtual HRESULT GetStream(PAVISTREAM* ppStream, DWORD fccType, LONG lParam) = 0;
  virtual HRESULT CreateStream(PAVISTREAM* ppStream, AVISTREAMINFO* psi) = 0;
  virtual HRESULT Save(LPCSTR szFile, AVICOMPRESSOPTIONS* lpOptions, AVISAVECALLBACK lpfnCallback) = 0;
  virtual HRESULT WriteData(DWORD ckid, LPVOID lpData, LONG cbData) = 0;
  virtual HRESULT ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) = 0;
  virtual HRESULT EndRecord() = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
};

struct IAVIStream : IUnknown {
  virtual HRESULT Create(LONG lParam1, LONG lParam2) = 0;
  virtual HRESULT Info(AVISTREAMINFO* psi, LONG lSize) = 0;
  virtual LONG FindSample(LONG lPos, LONG lFlags) = 0;
  virtual HRESULT ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) = 0;
  virtual HRESULT SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) = 0;
  virtual HRESULT Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                       LONG* plSamples) = 0;
  virtual HRESULT Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                        LONG* plSampWritten, LONG* plBytesWritten) = 0;
  virtual HRESULT Delete(LONG lStart, LONG lSamples) = 0;
  virtual HRESULT ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) = 0;
  virtual HRESULT WriteData(DWORD fcc, LPVOID lp, LONG cb) = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
};

// What a host calls around a run of reads (AVIStreamBeginStreaming,
// AVIStreamEndStreaming): a stream may prepare for the frames lStart to
// lEnd at lRate (in thousandths of the normal speed), and stop preparing.
struct IAVIStreaming : IUnknown {
  virtual HRESULT Begin(LONG lStart, LONG lEnd, LONG lRate) = 0;
  virtual HRESULT End() = 0;
};

using PAVIFILE = IAVIFile*;

// The interfaces are tables of function pointers and nothing more.
static_assert(sizeof(IAVIFile) == sizeof(void*));
static_assert(sizeof(IAVIStream) == sizeof(void*));

// The entry point a host looks up by name after loading the module.
extern "C" {
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();
}
