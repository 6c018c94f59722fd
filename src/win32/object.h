// The Win32 faces of a handler object. The host's object is an aggregate:
// an outer part, made here, holds the handler object (CAVIFile, made by the
// handler's own class factory with the outer part as its controlling
// unknown) and shows the host the faces of the 32-bit platform: IAVIFile and
// IAVIStream in their Win32 slot order, IAVIStreaming, IPersistFile and
// PICTRAIN's own interface in Unicode. Each Win32 method
// converts what differs (records, names, widths) and calls the same method
// of the handler object's 16-bit face, so the behaviour is the handler's.
// Reference counts live in the outer part's inner unknown; the handler
// object is held by one reference for the outer part's whole life.
#pragma once

#include <new>

#include "server/server.h"
#include "win32/win32.h"

class CAVIFileW32 {
 public:
  // The inner unknown as the host calls it.
  class CUnknownImpl : public IUnknownW32 {
   public:
    explicit CUnknownImpl(CAVIFileW32* pObject) : pObject(pObject), cRef(0) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    CAVIFileW32* pObject;
    ULONG cRef;
  };

  // The controlling unknown as the handler object calls it (the handler's
  // IUnknown, in the compiler's calling convention): each call goes on to
  // pUnknownOuter, in the platform's.
  class COuter : public IUnknown {
   public:
    explicit COuter(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CAVIFileW32* pObject;
  };

  class CF : public IAVIFileW32 {
   public:
    explicit CF(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Info(AVIFILEINFOW* pfi, LONG lSize) override;
    HRESULT STDMETHODCALLTYPE GetStream(IAVIStreamW32** ppStream, DWORD fccType, LONG lParam) override;
    HRESULT STDMETHODCALLTYPE CreateStream(IAVIStreamW32** ppStream, AVISTREAMINFOW* psi) override;
    HRESULT STDMETHODCALLTYPE WriteData(DWORD ckid, LPVOID lpData, LONG cbData) override;
    HRESULT STDMETHODCALLTYPE ReadData(DWORD ckid, LPVOID lpData, LONG* lpcbData) override;
    HRESULT STDMETHODCALLTYPE EndRecord() override;
    HRESULT STDMETHODCALLTYPE DeleteStream(DWORD fccType, LONG lParam) override;

    CAVIFileW32* pObject;
  };

  class CS : public IAVIStreamW32 {
   public:
    explicit CS(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Create(LPARAM lParam1, LPARAM lParam2) override;
    HRESULT STDMETHODCALLTYPE Info(AVISTREAMINFOW* psi, LONG lSize) override;
    LONG STDMETHODCALLTYPE FindSample(LONG lPos, LONG lFlags) override;
    HRESULT STDMETHODCALLTYPE ReadFormat(LONG lPos, LPVOID lpFormat, LONG* lpcbFormat) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LONG lPos, LPVOID lpFormat, LONG cbFormat) override;
    HRESULT STDMETHODCALLTYPE Read(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, LONG* plBytes,
                                   LONG* plSamples) override;
    HRESULT STDMETHODCALLTYPE Write(LONG lStart, LONG lSamples, LPVOID lpBuffer, LONG cbBuffer, DWORD dwFlags,
                                    LONG* plSampWritten, LONG* plBytesWritten) override;
    HRESULT STDMETHODCALLTYPE Delete(LONG lStart, LONG lSamples) override;
    HRESULT STDMETHODCALLTYPE ReadData(DWORD fcc, LPVOID lp, LONG* lpcb) override;
    HRESULT STDMETHODCALLTYPE WriteData(DWORD fcc, LPVOID lp, LONG cb) override;
    HRESULT STDMETHODCALLTYPE SetInfo(AVISTREAMINFOW* lpInfo, LONG cbInfo) override;

    CAVIFileW32* pObject;
  };

  class CSt : public IAVIStreamingW32 {
   public:
    explicit CSt(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Begin(LONG lStart, LONG lEnd, LONG lRate) override;
    HRESULT STDMETHODCALLTYPE End() override;

    CAVIFileW32* pObject;
  };

  class CP : public IPersistFile {
   public:
    explicit CP(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) override;
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, WINBOOL fRemember) override;
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override;

    CAVIFileW32* pObject;
  };

  // CQ: PICTRAIN's own interface in Unicode (win32/sequencefaces.cpp).
  class CQ : public IPictrainSequenceW32 {
   public:
    explicit CQ(CAVIFileW32* pObject) : pObject(pObject) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFOW* pInfo, LPVOID lpFormat,
                                            LONG* lpcbFormat) override;
    HRESULT STDMETHODCALLTYPE GetLastReason(HRESULT* phr, LONG* plPos, LPOLESTR szReason, LONG cchReason) override;
    HRESULT STDMETHODCALLTYPE DescribeSequence(PICTRAINSEQUENCEINFOW* pInfo) override;
    HRESULT STDMETHODCALLTYPE SetSequence(const PICTRAINSEQUENCEINFOW* pInfo) override;
    HRESULT STDMETHODCALLTYPE GetFrameWriter(LPCOLESTR szName, PICTRAINWRITERINFOW* pInfo) override;
    HRESULT STDMETHODCALLTYPE CheckFrameWriter(LPCOLESTR szName, LPCVOID lpFormat, LONG cbFormat,
                                               PICTRAINWRITERINFOW* pInfo) override;
    HRESULT STDMETHODCALLTYPE ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) override;
    HRESULT STDMETHODCALLTYPE ListedAfterEnd(DWORD* pdwNumber) override;

    CAVIFileW32* pObject;
  };

  explicit CAVIFileW32(IUnknownW32* pUnkOuter);

  // Counted by the platform like the handler's own objects.
  static void* operator new(std::size_t cb, const std::nothrow_t&) noexcept;
  static void operator delete(void* pv) noexcept;

  // Makes the handler object through the 16-bit class factory pcf, with this
  // object's controlling unknown as its outer unknown.
  HRESULT CreateHandler(IClassFactory* pcf);

  CUnknownImpl m_Unknown;
  COuter m_Outer;
  CF m_AVIFile;
  CS m_AVIStream;
  CSt m_AVIStreaming;
  CP m_PersistFile;
  CQ m_Pictrain;
  IUnknownW32* pUnknownOuter;  // the host's controlling unknown, or m_Unknown

  IUnknown* pHandlerUnknown;  // the handler object's inner unknown: one reference
  CAVIFile* pAVIFile;         // the handler object, whose 16-bit faces do the work

  // The name given to Load, as given; empty before the first Load.
  WCHAR szCurFile[MAX_PATH_NAME];
};
