// The Win32 faces, built here on their own: name and string conversions,
// the Unicode records field by field, and the aggregate over the handler
// object through its Win32 entry point, with every allocation failing in
// turn. Under Wine, avihost_tests.cpp drives the same code from a real host.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "sequence/sequence_fixture.h"
#include "win32/object.h"
#include "win32/records.h"
#include "win32/registry.h"
#include "win32/utf.h"

// The host's task allocator, which pictrain.dll takes from ole32.
void* TaskMemAlloc(std::size_t cb) { return std::malloc(cb); }

// Declared by hand with C linkage, so each name and signature has to match its definition exactly;
// a name that differs shows up at link time, not here.
extern "C" HRESULT DllGetClassObjectW32(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
extern "C" HRESULT DllRegisterServerW32();
extern "C" HRESULT DllUnregisterServerW32();

// The registry, as a table of keys (each a table of values, u"" the default
// one) in two views: ours and the other bitness's. Writes fail while
// g_fRegistryRefuses is set.
using RegistryKey = std::map<std::u16string, std::u16string>;
using RegistryView = std::map<std::u16string, RegistryKey>;
// Both maps are flat: a key is its whole path, and the tree exists only in the backslashes. The
// functions below write to g_registry alone; g_otherView is filled directly by the test. Both
// outlive a test, so a test that counts keys has to clear them first.
RegistryView g_registry, g_otherView;
bool g_fRegistryRefuses;

// Stands in for the system's write: creates the key if it is missing and overwrites a value that
// is already there. A false return leaves the table untouched.
bool RegistrySetString(const char16_t* wszKey, const char16_t* wszName, const char16_t* wszValue) {
  if (g_fRegistryRefuses) return false;
  // Parents are made as the system makes them.
  const std::u16string key = wszKey;
  // For "CLSID\\{x}\\InprocServer32" this makes "CLSID" and "CLSID\\{x}"; the full key comes with
  // the next statement. Indexing a map adds an empty key if it is absent and keeps the values of
  // one that exists, so parents are not reset.
  for (std::size_t i = key.find(u'\\'); i != std::u16string::npos; i = key.find(u'\\', i + 1)) g_registry[key.substr(0, i)];
  g_registry[key][wszName ? wszName : u""] = wszValue;
  return true;
}

// Fails alike for a missing key, a key without a default value and a buffer too small, and leaves
// wszValue unwritten in all three cases.
bool RegistryGetDefault(const char16_t* wszKey, char16_t* wszValue, int cch) {
  auto it = g_registry.find(wszKey);
  // A key made merely as a parent has no default value. Without the second condition, at() below
  // would throw for it.
  if (it == g_registry.end() || !it->second.contains(u"")) return false;
  const std::u16string& value = it->second.at(u"");
  // cch counts the terminator: a class identifier in braces is 38 characters, so 38 is refused and
  // 39 is enough.
  if (static_cast<int>(value.size()) >= cch) return false;
  std::memcpy(wszValue, value.c_str(), (value.size() + 1) * sizeof(char16_t));
  return true;
}

// A key that is not there still gives true, so removing something twice succeeds, which the second
// unregistration in the test below relies on.
bool RegistryDeleteTree(const char16_t* wszKey) {
  if (g_fRegistryRefuses) return false;
  const std::u16string key = wszKey;
  // The backslash added to the prefix confines the match to real subkeys: deleting "A\\B" takes
  // "A\\B\\C" but leaves "A\\BC".
  std::erase_if(g_registry, [&](const auto& kv) { return kv.first == key || kv.first.starts_with(key + u"\\"); });
  return true;
}

// Looks for the exact path and nothing above it: keys entered in g_otherView by a test get no
// parents.
bool RegistryOtherViewHasKey(const char16_t* wszKey) { return g_otherView.contains(wszKey); }

// A fixed path, so that the registration test can compare the InprocServer32 value with the same
// literal. The size rule is that of RegistryGetDefault.
bool ModulePath(char16_t* wszPath, int cch) {
  const std::u16string path = u"C:\\Program Files\\PICTRAIN\\pictrain.dll";
  if (static_cast<int>(path.size()) >= cch) return false;
  std::memcpy(wszPath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return true;
}

namespace {

TEST(Win32Names, ToUTF8) {
  // cbOut is the size the conversion is told, terminator included; the real buffer holds 64 bytes,
  // so cbOut must not exceed that. The string s is compared only where fOk is true.
  struct ROW {
    std::u16string ws;
    int cbOut;
    bool fOk;
    std::string s;
  };
  const ROW rows[] = {
      {u"C:\\f0001.bmp", 64, true, "C:\\f0001.bmp"},
      {u"\u00e9t\u00e9\u4e2d", 64, true, "\xC3\xA9t\xC3\xA9\xE4\xB8\xAD"},
      {u"\U0001F600.gif", 64, true, "\xF0\x9F\x98\x80.gif"},  // a surrogate pair is one character
      {u"a\xD800z", 64, false, ""},                            // a high surrogate alone
      {u"a\xDC00", 64, false, ""},                             // a low surrogate alone
      {u"abc", 4, true, "abc"},                                // exactly fits with its terminator
      {u"abcd", 4, false, ""},
      {u"\u00e9\u00e9", 4, false, ""},  // four bytes and the terminator
  };
  for (const ROW& row : rows) {
    char sz[64];
    // A name is refused rather than cut, since a shortened name could be another file's. Two
    // accented letters take 2 + 2 bytes and a terminator, 5 in all, so a size of 4 fails.
    EXPECT_EQ(NameToUTF8(row.ws.c_str(), sz, row.cbOut), row.fOk) << row.s;
    if (row.fOk) {
      EXPECT_EQ(std::string(sz), row.s);
    }
  }
}

TEST(Win32Names, RecordStrings) {
  // Unlike names, record strings have no failing case: what does not fit is cut at a whole
  // character, and what is not valid is replaced by U+FFFD.
  struct ROW {
    std::string s;
    int cchOut;
    std::u16string ws;
  };
  const ROW rows[] = {
      {"DIB Sequence", 64, u"DIB Sequence"},
      {"ab\xC3\xA9", 64, u"ab\u00e9"},
      {"ab\xC3", 64, u"ab"},                  // cut inside its last character: that character goes
      {"ab\xE4\xB8", 64, u"ab"},
      {"a\xFF" "b", 64, u"a\uFFFDb"},         // not UTF-8
      {"a\xC0\x80", 64, u"a\uFFFD\uFFFD"},    // an overlong form
      {"a\xED\xA0\x80", 64, u"a\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"abcdef", 4, u"abc"},
      {"ab\xF0\x9F\x98\x80", 4, u"ab"},       // a pair that does not fit is not split
      {"a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
  };
  for (const ROW& row : rows) {
    WCHAR wsz[64];
    // The input size includes the terminator, 13 for "DIB Sequence". The output size counts 16-bit
    // units: with 4, "ab" and a surrogate pair would need 5 with the terminator, so the pair is
    // dropped, while "a" and a pair need exactly 4.
    RecordStringToUTF16(row.s.c_str(), static_cast<int>(row.s.size()) + 1, wsz, row.cchOut);
    EXPECT_EQ(std::u16string(wsz), row.ws) << row.s;
  }
  char sz[8];
  // The bytes add up as 1 for a, 3 for the replacement, 1 for b and 2 for the first accented
  // letter: 7, and the terminator fills the eighth. A second accented letter would need 10.
  RecordStringToUTF8(u"a\xD800" u"b\u00e9\u00e9\u00e9", 64, sz, sizeof(sz));
  EXPECT_EQ(std::string(sz), "a\xEF\xBF\xBD" "b\xC3\xA9");  // the lone surrogate replaced, cut at 7 bytes
}

// The handler's 16-bit OLE codes get the 32-bit platform's numbers; the
// AVIERR codes and success pass unchanged.
TEST(Win32Results, SixteenBitCodesRenumbered) {
  // Left is the handler's code, right the expected one. The right column uses numbers for the OLE
  // codes because E_NOTIMPL and its like name the handler's own values in this build.
  const std::pair<HRESULT, HRESULT> rows[] = {
      {E_NOTIMPL, ResultCode(0x80004001u)},    {E_NOINTERFACE, ResultCode(0x80004002u)},
      {E_OUTOFMEMORY, ResultCode(0x8007000Eu)}, {E_INVALIDARG, ResultCode(0x80070057u)},
      {AVIERR_BADFORMAT, AVIERR_BADFORMAT},     {AVIERR_BUFFERTOOSMALL, AVIERR_BUFFERTOOSMALL},
      {S_OK, S_OK},                             {S_FALSE, S_FALSE},
  };
  for (const auto& [hr, hrW32] : rows) EXPECT_EQ(ResultW32(hr), hrW32) << hr;
}

TEST(Win32Records, FileInfo) {
  AVIFILEINFO fi;
  // The record is walked as an array, which depends on its eleven DWORDs lying side by side ahead
  // of szFileType, in the same order in both forms. Each gets a value of its own, 0x1000 to
  // 0x100A, so two swapped fields would show.
  DWORD* pdw = &fi.dwMaxBytesPerSec;
  for (DWORD i = 0; i < 11; i++) pdw[i] = 0x1000 + i;
  std::strcpy(fi.szFileType, "DIB Sequence");
  AVIFILEINFOW fiw;
  FileInfoToW(fi, &fiw);
  const DWORD* pdwW = &fiw.dwMaxBytesPerSec;
  for (DWORD i = 0; i < 11; i++) EXPECT_EQ(pdwW[i], 0x1000 + i) << i;
  EXPECT_EQ(std::u16string(fiw.szFileType), u"DIB Sequence");
}

TEST(Win32Records, StreamInfoBothWays) {
  // Zeroed first because the byte comparison at the end covers all that precedes szName. The
  // numeric fields then get differing values, so a value copied into the wrong field is noticed.
  AVISTREAMINFO si{};
  si.fccType = streamtypeVIDEO;
  si.fccHandler = 2;
  si.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  si.dwCaps = 4;
  si.wPriority = 5;
  si.wLanguage = 6;
  si.dwScale = 1;
  si.dwRate = 15;
  si.dwStart = 7;
  si.dwLength = 8;
  si.dwInitialFrames = 9;
  si.dwSuggestedBufferSize = 10;
  si.dwQuality = 11;
  si.dwSampleSize = 12;
  SetRect(&si.rcFrame, 0, 0, 40000, 23);  // wider than 16 bits hold
  si.dwEditCount = 13;
  si.dwFormatChangeCount = 14;
  std::strcpy(si.szName, "DIB frames starting with \xC3\xA9t\xC3\xA9" "0001.bmp");

  AVISTREAMINFOW siw;
  // Width and height are passed beside the record, and rcFrame.right and bottom must come out
  // equal to them: 40000 is more than the 32767 a signed 16-bit field can hold.
  StreamInfoToW(si, 40000, 23, &siw);
  EXPECT_EQ(siw.fccType, streamtypeVIDEO);
  EXPECT_EQ(siw.fccHandler, 2u);
  EXPECT_EQ(siw.dwFlags, AVISTREAMINFO_FORMATCHANGES);
  EXPECT_EQ(siw.dwCaps, 4u);
  EXPECT_EQ(siw.wPriority, 5);
  EXPECT_EQ(siw.wLanguage, 6);
  EXPECT_EQ(siw.dwScale, 1u);
  EXPECT_EQ(siw.dwRate, 15u);
  EXPECT_EQ(siw.dwStart, 7u);
  EXPECT_EQ(siw.dwLength, 8u);
  EXPECT_EQ(siw.dwInitialFrames, 9u);
  EXPECT_EQ(siw.dwSuggestedBufferSize, 10u);
  EXPECT_EQ(siw.dwQuality, 11u);
  EXPECT_EQ(siw.dwSampleSize, 12u);
  EXPECT_EQ(siw.rcFrame.left, 0);
  EXPECT_EQ(siw.rcFrame.top, 0);
  EXPECT_EQ(siw.rcFrame.right, 40000);  // given whole
  EXPECT_EQ(siw.rcFrame.bottom, 23);
  EXPECT_EQ(siw.dwEditCount, 13u);
  EXPECT_EQ(siw.dwFormatChangeCount, 14u);
  EXPECT_EQ(std::u16string(siw.szName), u"DIB frames starting with \u00e9t\u00e90001.bmp");

  AVISTREAMINFO siBack;
  StreamInfoFromW(siw, &siBack);
  // The comparison stops at szName, because bytes after a string's terminator need not agree; the
  // name is compared as a string instead. The rectangle is included, so the way back must restore
  // it as SetRect stored it.
  EXPECT_EQ(std::memcmp(&siBack, &si, offsetof(AVISTREAMINFO, szName)), 0);
  EXPECT_STREQ(siBack.szName, si.szName);
}

// The aggregate through the Win32 entry point, as a host holds it.
class Win32FacesTest : public SequenceTest {
 protected:
  // Takes the route COM takes: class factory, then CreateInstance. On success the caller owns one
  // reference; on failure *ppf is null and there is nothing to release.
  HRESULT CreateW32(IAVIFileW32** ppf) {
    *ppf = nullptr;
    LPVOID pv = nullptr;
    HRESULT hr = DllGetClassObjectW32(CLSID_SequenceHandler, IID_IClassFactory, &pv);
    if (FAILED(hr)) return hr;
    auto* pcf = static_cast<IClassFactoryW32*>(pv);
    hr = pcf->CreateInstance(nullptr, IID_IAVIFile, &pv);
    // Released before the result is looked at, so a failed CreateInstance does not leave the
    // factory behind; the allocation test depends on this.
    pcf->Release();
    // The cast from the untyped pointer is right only because IID_IAVIFile was the interface asked
    // for; another identifier would need another type.
    if (SUCCEEDED(hr)) *ppf = static_cast<IAVIFileW32*>(pv);
    return hr;
  }
  // Borrows the object's IPersistFile for one call and gives it back, so the caller's reference
  // count is the same afterwards, whether the load succeeds or fails.
  static HRESULT Load(IAVIFileW32* pf, const std::u16string& ws, DWORD dwMode) {
    IPersistFile* ppf = nullptr;
    HRESULT hr = pf->QueryInterface(IID_IPersistFile, reinterpret_cast<LPVOID*>(&ppf));
    if (FAILED(hr)) return hr;
    hr = ppf->Load(ws.c_str(), dwMode);
    ppf->Release();
    return hr;
  }
  std::u16string Name(const std::string& s) {
    std::string path = m_dir / s;
    // Widens byte by byte, so m_dir and the file name have to be ASCII; a UTF-8 sequence would not
    // become the character it encodes.
    return std::u16string(path.begin(), path.end());
  }
};

TEST_F(Win32FacesTest, RecordsAndFramesAsTheHandlerGivesThem) {
  // The two frames differ in size and in grey value, so the checks can tell the records, which
  // describe the first frame, from the reads, which ask for the second.
  WriteGreyFrame(m_dir / "f0001.bmp", 7, 3, 10);
  WriteGreyFrame(m_dir / "f0002.bmp", 5, 2, 20);
  IAVIFileW32* pf;
  ASSERT_EQ(CreateW32(&pf), S_OK);
  EXPECT_EQ(Load(pf, Name("f0001.bmp"), OF_READ), AVIERR_OK);
  // Goes behind the interface to the handler's own object, to compare with what it holds. No
  // reference is taken, so pfile is valid only until the last Release of pf.
  CAVIFile* pfile = static_cast<CAVIFileW32::CF*>(pf)->pObject->pAVIFile;

  AVIFILEINFOW fiw;
  // The filler makes a field that Info fails to write stand out in the comparison.
  std::memset(&fiw, 0xCC, sizeof(fiw));
  ASSERT_EQ(pf->Info(&fiw, sizeof(fiw)), AVIERR_OK);
  AVIFILEINFOW fiwWant;
  FileInfoToW(pfile->finfo, &fiwWant);
  // Whole records are compared, and fiwWant starts uninitialised, so the conversion has to fill
  // the part of szFileType behind the terminator too.
  EXPECT_EQ(std::memcmp(&fiw, &fiwWant, sizeof(fiw)), 0);
  EXPECT_EQ(fiw.dwLength, 2u);
  EXPECT_EQ(fiw.dwWidth, 7u);
  std::memset(&fiw, 0xCC, sizeof(fiw));
  // Eight bytes cover dwMaxBytesPerSec and dwFlags. dwCaps is the next DWORD and must keep its
  // filler, which shows that a host with a smaller record is not written past its end.
  EXPECT_EQ(pf->Info(&fiw, 8), AVIERR_OK);  // only the first 8 bytes
  EXPECT_EQ(fiw.dwCaps, 0xCCCCCCCCu);

  IAVIStreamW32* ps = nullptr;
  EXPECT_EQ(pf->GetStream(&ps, streamtypeVIDEO, 1), AVIERR_NOSTREAM);
  // A type of 0 accepts whatever stream has that index; the call before shows that index 1 is
  // refused even with the right type.
  ASSERT_EQ(pf->GetStream(&ps, 0, 0), AVIERR_OK);
  // The stream is a member of the same object, not an allocation of its own. That is why both
  // share one count: releasing ps below reports 1 left, and releasing pf reports 0.
  EXPECT_EQ(static_cast<void*>(ps), static_cast<void*>(&static_cast<CAVIFileW32::CF*>(pf)->pObject->m_AVIStream));
  AVISTREAMINFOW siw;
  ASSERT_EQ(ps->Info(&siw, sizeof(siw)), AVIERR_OK);
  EXPECT_EQ(siw.rcFrame.right, 7);
  EXPECT_EQ(siw.rcFrame.bottom, 3);
  EXPECT_EQ(std::u16string(siw.szName), u"DIB frames starting with f0001.bmp");
  LONG cb = 0;
  EXPECT_EQ(ps->ReadFormat(1, nullptr, &cb), AVIERR_OK);
  // An 8-bit format is the 40-byte header and 256 colours of 4 bytes, 1064 in all. A null buffer
  // asks for the size alone.
  EXPECT_EQ(cb, 40 + 4 * 256);
  LONG cbBits = 0, cSamples = 0;
  // Five pixels of 8 bits are padded to 8 bytes a row, and two rows make 16; the read further down
  // with 15 is one byte short and has to be refused.
  Bytes bits(16);
  EXPECT_EQ(ps->Read(1, 1, bits.data(), 16, &cbBits, &cSamples), AVIERR_OK);
  EXPECT_EQ(cbBits, 16);
  EXPECT_EQ(cSamples, 1);
  EXPECT_EQ(bits, PadRowsBottomUp({Bytes(5, 20), Bytes(5, 20)}));
  EXPECT_EQ(ps->Read(1, 1, bits.data(), 15, &cbBits, nullptr), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(ps->FindSample(1, 0), 1);
  EXPECT_EQ(ps->FindSample(2, 0), -1);
  EXPECT_EQ(ps->SetInfo(&siw, sizeof(siw)), AVIERR_UNSUPPORTED);
  EXPECT_EQ(ps->Create(LPARAM{1} << 40, 0), AVIERR_UNSUPPORTED);
  EXPECT_EQ(pf->DeleteStream(streamtypeVIDEO, 0), AVIERR_UNSUPPORTED);
  EXPECT_EQ(ps->Release(), 1u);
  EXPECT_EQ(pf->Release(), 0u);
}

TEST_F(Win32FacesTest, InterfacesAndPersistFile) {
  WriteGreyFrame(m_dir / "f0001.bmp", 2, 2, 1);
  IAVIFileW32* pf;
  ASSERT_EQ(CreateW32(&pf), S_OK);
  IPersistFile* ppf = nullptr;
  ASSERT_EQ(pf->QueryInterface(IID_IPersistFile, reinterpret_cast<LPVOID*>(&ppf)), S_OK);
  IUnknownW32* punk = nullptr;
  ASSERT_EQ(ppf->QueryInterface(IID_IPersist, reinterpret_cast<LPVOID*>(&punk)), S_OK);
  // IPersist is the base of IPersistFile, so the same pointer serves both identifiers.
  EXPECT_EQ(static_cast<void*>(punk), static_cast<void*>(ppf));
  punk->Release();
  IAVIStreamingW32* pstreaming = nullptr;
  ASSERT_EQ(pf->QueryInterface(IID_IAVIStreaming, reinterpret_cast<LPVOID*>(&pstreaming)), S_OK);
  EXPECT_EQ(pstreaming->Begin(0, 100, 1000), S_OK);
  EXPECT_EQ(pstreaming->End(), S_OK);
  pstreaming->Release();
  // Starts out non-null, so the null found after the refused query must have been written by the
  // call.
  LPVOID pv = &pv;
  EXPECT_EQ(pf->QueryInterface(IID_IClassFactory, &pv), E_NOINTERFACE_W32);
  EXPECT_EQ(pv, nullptr);

  LPOLESTR psz = nullptr;
  // S_FALSE still comes with a string, which the caller must free. TaskMemAlloc above is malloc,
  // hence free here.
  EXPECT_EQ(ppf->GetCurFile(&psz), S_FALSE);  // nothing loaded: the prompt
  EXPECT_EQ(std::u16string(psz), u"*.bmp;*.dib;*.pcx;*.gif;*.tif");
  std::free(psz);
  EXPECT_EQ(ppf->Load(Name("none0001.bmp").c_str(), OF_READ), AVIERR_FILEREAD);
  // A lone surrogate has no UTF-8 form, so the name fails in conversion and gives FILEOPEN,
  // whereas a well-formed name of a missing file gives FILEREAD. The object must survive all three
  // failures, as the next good Load uses it.
  EXPECT_EQ(ppf->Load(u"a\xD800" u"0001.bmp", OF_READ), AVIERR_FILEOPEN);
  EXPECT_EQ(ppf->Load(std::u16string(MAX_PATH_NAME, u'a').c_str(), OF_READ), AVIERR_FILEOPEN);
  EXPECT_EQ(ppf->Load(Name("f0001.bmp").c_str(), OF_READ), AVIERR_OK);
  ASSERT_EQ(ppf->GetCurFile(&psz), S_OK);
  EXPECT_EQ(std::u16string(psz), Name("f0001.bmp"));
  std::free(psz);
  CLSID clsid{};
  EXPECT_EQ(ppf->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SequenceHandler));
  EXPECT_EQ(ppf->IsDirty(), S_FALSE);
  EXPECT_EQ(ppf->Save(nullptr, 1), S_OK);
  EXPECT_EQ(ppf->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(ppf->Release(), 1u);
  EXPECT_EQ(pf->Release(), 0u);
}

// PICTRAIN's own interface through the Win32 object, its strings in UTF-16.
TEST_F(Win32FacesTest, TheSequencesOwnInterfaceInUnicode) {
  WriteGreyFrame(m_dir / "f0001.bmp", 7, 3, 10);
  // The name continues the sequence but the contents are a PNG signature: the frame is counted,
  // and fails when it is described.
  WriteBytes(m_dir / "f0002.bmp", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  IAVIFileW32* pf;
  ASSERT_EQ(CreateW32(&pf), S_OK);
  ASSERT_EQ(Load(pf, Name("f0001.bmp"), OF_READ), AVIERR_OK);
  IPictrainSequenceW32* pseq = nullptr;
  ASSERT_EQ(pf->QueryInterface(IID_IPictrainSequence, reinterpret_cast<LPVOID*>(&pseq)), S_OK);

  auto pinfo = std::make_unique<PICTRAINFRAMEINFOW>();
  pinfo->cbSize = sizeof(PICTRAINFRAMEINFOW);
  Bytes format(2048);
  // In and out: the buffer's capacity goes in, 2048, and the size of the format comes back, 1064.
  LONG cb = static_cast<LONG>(format.size());
  ASSERT_EQ(pseq->DescribeFrame(0, PICTRAIN_DF_HEADER, pinfo.get(), format.data(), &cb), AVIERR_OK);
  EXPECT_EQ(cb, 40 + 4 * 256);
  EXPECT_EQ(pinfo->fccFormat, PICTRAIN_FORMAT_BMP);
  EXPECT_EQ(pinfo->wFileBitCount, 8);
  EXPECT_EQ(pinfo->lWidth, 7);
  EXPECT_EQ(std::u16string(pinfo->szFormat), u"BMP");
  EXPECT_EQ(std::u16string(pinfo->szFile), Name("f0001.bmp"));

  // The format buffer and its size may both be null. The call fails, yet the record is filled in
  // with the code, the reason and the file concerned.
  EXPECT_EQ(pseq->DescribeFrame(1, PICTRAIN_DF_HEADER, pinfo.get(), nullptr, nullptr), AVIERR_BADFORMAT);
  EXPECT_EQ(pinfo->hrLast, AVIERR_BADFORMAT);
  EXPECT_EQ(std::u16string(pinfo->szReason), u"not a BMP, PCX, GIF or TIFF file");
  EXPECT_EQ(std::u16string(pinfo->szFile), Name("f0002.bmp"));
  HRESULT hr = S_OK;
  LONG lPos = 0;
  WCHAR wsz[PICTRAIN_CCH_REASON];
  // Its own result says that the query worked; the remembered failure arrives through hr, with the
  // frame's position, 1, counted from 0.
  EXPECT_EQ(pseq->GetLastReason(&hr, &lPos, wsz, PICTRAIN_CCH_REASON), S_OK);
  EXPECT_EQ(hr, AVIERR_BADFORMAT);
  EXPECT_EQ(lPos, 1);
  EXPECT_EQ(std::u16string(wsz), u"not a BMP, PCX, GIF or TIFF file");

  auto pseqinfo = std::make_unique<PICTRAINSEQUENCEINFOW>();
  pseqinfo->cbSize = sizeof(PICTRAINSEQUENCEINFOW);
  ASSERT_EQ(pseq->DescribeSequence(pseqinfo.get()), AVIERR_OK);
  EXPECT_EQ(pseqinfo->dwRate, 15u);
  EXPECT_EQ(pseqinfo->lFirstNumber, 1);
  // The numbers come from the file names, so the unreadable second file still counts.
  EXPECT_EQ(pseqinfo->lLastNumber, 2);
  EXPECT_EQ(pseq->Release(), 1u);
  EXPECT_EQ(pf->Release(), 0u);
}

// The writer a name gets and the top-down read, through the Win32 object:
// names in UTF-16 in, the module's words in UTF-16 out.
TEST_F(Win32FacesTest, TheWriterQueryAndTheTopDownReadInUnicode) {
  WriteGreyFrame(m_dir / "f0001.bmp", 5, 2, 9);
  IAVIFileW32* pf;
  ASSERT_EQ(CreateW32(&pf), S_OK);
  IPictrainSequenceW32* pseq = nullptr;
  ASSERT_EQ(pf->QueryInterface(IID_IPictrainSequence, reinterpret_cast<LPVOID*>(&pseq)), S_OK);
  // Before any Load: the answers need no sequence.
  auto pinfo = std::make_unique<PICTRAINWRITERINFOW>();
  pinfo->cbSize = sizeof(PICTRAINWRITERINFOW);
  // The writer is chosen by how the name ends: "atif" ends in "tif" and so gets TIFF. No such file
  // exists or is needed.
  ASSERT_EQ(pseq->GetFrameWriter(u"x0001.atif", pinfo.get()), S_OK);
  EXPECT_EQ(pinfo->fccFormat, PICTRAIN_FORMAT_TIFF);
  EXPECT_EQ(std::u16string(pinfo->szFormat), u"TIFF");
  EXPECT_EQ(std::u16string(pinfo->szExtension), u"tif");
  EXPECT_EQ(ResultW32(AVIERR_BADFORMAT), pseq->GetFrameWriter(u"x0001.jpg", pinfo.get()));
  EXPECT_EQ(std::u16string(pinfo->szReason), u"frames are written as .bmp, .dib, .pcx, .gif, .tif or .tiff files, not .jpg");
  BITMAPINFOHEADER bi{40, 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(pseq->CheckFrameWriter(u"x0001.pcx", &bi, sizeof(bi), pinfo.get()), ResultW32(AVIERR_BADFORMAT));
  EXPECT_EQ(std::u16string(pinfo->szReason), u"PCX is written from 8- and 24-bit frames, not 32-bit ones");
  // The same 32-bit header that PCX refuses is accepted for BMP, and the record is optional.
  EXPECT_EQ(pseq->CheckFrameWriter(u"x0001.bmp", &bi, sizeof(bi), nullptr), S_OK);

  ASSERT_EQ(Load(pf, Name("f0001.bmp"), OF_READ), AVIERR_OK);
  // Two rows of 6 bytes for a picture 5 wide: the sixth byte of each row lies outside the picture
  // and must keep its 0xEE.
  Bytes rows(2 * 6, 0xEE);
  ASSERT_EQ(pseq->ReadFrameTopDown(0, rows.data(), static_cast<LONG>(rows.size()), 6), AVIERR_OK);
  EXPECT_EQ(rows, (Bytes{9, 9, 9, 9, 9, 0xEE, 9, 9, 9, 9, 9, 0xEE}));
  // The last pixel would end at byte 6 + 5 = 11, but the buffer has to hold full rows, 2 * 6 = 12,
  // so 11 is refused.
  EXPECT_EQ(pseq->ReadFrameTopDown(0, rows.data(), 11, 6), ResultW32(AVIERR_BUFFERTOOSMALL));
  EXPECT_EQ(pseq->Release(), 1u);
  EXPECT_EQ(pf->Release(), 0u);
}

// AVISaveV's calls into a handler, as the host makes them: Load with
// OF_CREATE | OF_WRITE, CreateStream from a Unicode record, SetFormat, Write.
TEST_F(Win32FacesTest, WritesAsTheHostDoes) {
  IAVIFileW32* pf;
  ASSERT_EQ(CreateW32(&pf), S_OK);
  ASSERT_EQ(Load(pf, Name("out0000.bmp"), 0x1011), AVIERR_OK);
  AVISTREAMINFOW siw{};
  siw.fccType = streamtypeVIDEO;
  siw.dwScale = 1;
  siw.dwRate = 15;
  IAVIStreamW32* ps = nullptr;
  ASSERT_EQ(pf->CreateStream(&ps, &siw), AVIERR_OK);
  // ps is passed again and used afterwards, so the refused call must leave the pointer as it was.
  EXPECT_EQ(pf->CreateStream(&ps, &siw), AVIERR_UNSUPPORTED);  // one stream only
  TestFrame fr;
  SetFormat(&fr, 2, 2, 24);
  Bytes bits = PadRowsBottomUp({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  // The format has to be set before the first Write, as it tells the handler how to understand the
  // bits: 2 pixels of 24 bits are 6 bytes, padded to 8, so a frame is 16.
  ASSERT_EQ(ps->SetFormat(0, fr.lpFormat, static_cast<LONG>(fr.cbFormat)), AVIERR_OK);
  // Position -1 means append: two writes make out0000.bmp and out0001.bmp, the number rising from
  // the one in the loaded name.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(ps->Write(-1, 1, bits.data(), static_cast<LONG>(bits.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
  AVISTREAMINFOW siwOut;
  ASSERT_EQ(ps->Info(&siwOut, sizeof(siwOut)), AVIERR_OK);
  EXPECT_EQ(siwOut.dwLength, 2u);
  // The record given to CreateStream had an empty rectangle, so this width can only come from
  // SetFormat.
  EXPECT_EQ(siwOut.rcFrame.right, 2);
  ps->Release();
  EXPECT_EQ(pf->Release(), 0u);
  EXPECT_TRUE(FileExists(m_dir / "out0000.bmp"));
  EXPECT_TRUE(FileExists(m_dir / "out0001.bmp"));
  EXPECT_FALSE(FileExists(m_dir / "out0002.bmp"));
}

// Every allocation on the way from the entry point to a frame read fails in
// turn: the result is one of the documented codes, and nothing is left.
TEST_F(Win32FacesTest, AllocationFaultsLeaveNothing) {
  WriteGreyFrame(m_dir / "f0001.bmp", 3, 3, 1);
  const std::u16string ws = Name("f0001.bmp");
  // The first function is run again and again, so it must hold nothing between runs: each
  // reference it obtains is released on every path, including the one where Load fails.
  WalkFaults(
      SVC_ALLOC,
      [&]() -> HRESULT {
        IAVIFileW32* pf;
        HRESULT hr = CreateW32(&pf);
        if (FAILED(hr)) return hr;
        hr = Load(pf, ws, OF_READ);
        if (hr == AVIERR_OK) {
          IAVIStreamW32* ps;
          hr = pf->GetStream(&ps, streamtypeVIDEO, 0);
          if (hr == AVIERR_OK) {
            LONG cb = 0;
            hr = ps->ReadFormat(0, nullptr, &cb);
            ps->Release();
          }
        }
        pf->Release();
        return hr;
      },
      [](long n, HRESULT hr) {
        // Which of the two codes comes depends on where the allocation failed, so either is
        // accepted.
        EXPECT_TRUE(hr == E_OUTOFMEMORY_W32 || hr == AVIERR_FILEREAD) << "call " << n << ": " << HexResult(hr);
      });
}

// Self-registration: the class at the module's path, the five extensions;
// an extension naming another class is left to it, and a pair leaves the
// registry as it was. While the other bitness's DLL is registered, the
// extensions (shared by both views) stay for it.
TEST(Win32Register, RegisterAndUnregisterLeaveTheRegistryAsItWas) {
  const std::u16string ours = u"{00020006-0000-0000-C000-000000000046}";
  const std::u16string other = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  const std::u16string clsidKey = u"CLSID\\" + ours;
  g_registry.clear();
  g_otherView.clear();
  g_registry[u"AVIFile\\Extensions\\AVI"][u""] = u"{00020000-0000-0000-C000-000000000046}";
  g_registry[u"AVIFile\\Extensions\\PCX"][u""] = other;
  // The parent keys are entered beforehand because registering would create them and unregistering
  // leaves them; without these lines the final comparison with the earlier state would fail.
  g_registry[u"AVIFile"];
  g_registry[u"AVIFile\\Extensions"];
  g_registry[u"CLSID"];
  const RegistryView before = g_registry;

  ASSERT_EQ(DllRegisterServerW32(), S_OK);
  EXPECT_EQ(g_registry[clsidKey][u""], u"PICTRAIN frame sequence handler");
  EXPECT_EQ(g_registry[clsidKey + u"\\InprocServer32"],
            (RegistryKey{{u"", u"C:\\Program Files\\PICTRAIN\\pictrain.dll"}, {u"ThreadingModel", u"Apartment"}}));
  for (const char16_t* ext : {u"BMP", u"DIB", u"GIF", u"TIF"})
    EXPECT_EQ(g_registry[std::u16string(u"AVIFile\\Extensions\\") + ext][u""], ours);
  EXPECT_EQ(g_registry[u"AVIFile\\Extensions\\PCX"][u""], other);
  // Two keys for the class, itself and InprocServer32, and four extensions; PCX was there already.
  // From 5 keys that makes 11. Indexing the map with a key that is missing would add it, so the
  // size also guards the checks above.
  EXPECT_EQ(g_registry.size(), before.size() + 2 + 4);
  ASSERT_EQ(DllRegisterServerW32(), S_OK);  // twice is once
  EXPECT_EQ(g_registry.size(), before.size() + 2 + 4);

  // The other bitness's server is still there: only the class goes.
  g_otherView[clsidKey + u"\\InprocServer32"];
  ASSERT_EQ(DllUnregisterServerW32(), S_OK);
  EXPECT_FALSE(g_registry.contains(clsidKey));
  EXPECT_EQ(g_registry[u"AVIFile\\Extensions\\BMP"][u""], ours);
  g_otherView.clear();
  // The class is gone but the extensions still name it, so registering has to accept them as its
  // own. With the other view now empty, unregistering takes the extensions too.
  ASSERT_EQ(DllRegisterServerW32(), S_OK);
  ASSERT_EQ(DllUnregisterServerW32(), S_OK);
  EXPECT_EQ(g_registry, before);
  ASSERT_EQ(DllUnregisterServerW32(), S_OK);  // nothing left to remove
  EXPECT_EQ(g_registry, before);

  // A registry that refuses writes: the code regsvr32 reports.
  g_fRegistryRefuses = true;
  EXPECT_EQ(DllRegisterServerW32(), ResultCode(0x80040201u));
  // Reset because the flag is global and would make the writes of later tests fail.
  g_fRegistryRefuses = false;
}

}  // namespace
