// Fixed-width types, identifiers, records and constants of the platform the
// handler was written for. Widths are the 16-bit platform's, held with
// <cstdint> so that every record has its historical size on any compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using FOURCC = DWORD;

using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using HPSTR = char*;
using LPBYTE = BYTE*;
using LPLONG = LONG*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// ---- Result codes ---------------------------------------------------------

constexpr HRESULT ResultCode(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = ResultCode(0x80044065u);
constexpr HRESULT AVIERR_BADFORMAT = ResultCode(0x80044066u);
constexpr HRESULT AVIERR_MEMORY = ResultCode(0x80044067u);
constexpr HRESULT AVIERR_BADPARAM = ResultCode(0x8004406Au);
constexpr HRESULT AVIERR_FILEREAD = ResultCode(0x8004406Du);
constexpr HRESULT AVIERR_FILEWRITE = ResultCode(0x8004406Eu);
constexpr HRESULT AVIERR_FILEOPEN = ResultCode(0x8004406Fu);
constexpr HRESULT AVIERR_READONLY = ResultCode(0x80044072u);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = ResultCode(0x80044074u);
constexpr HRESULT E_NOTIMPL = ResultCode(0x80000001u);
constexpr HRESULT E_OUTOFMEMORY = ResultCode(0x80000002u);
constexpr HRESULT E_INVALIDARG = ResultCode(0x80000003u);
constexpr HRESULT E_NOINTERFACE = ResultCode(0x80000004u);
constexpr HRESULT E_UNEXPECTED = ResultCode(0x8000FFFFu);
// GetStream for a stream that is not there has no name of its own.
constexpr HRESULT AVIERR_NOSTREAM = ResultCode(0x800FFFFFu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// ---- Identifiers ------------------------------------------------------------

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Identifiers are equal when all 16 bytes are.
inline bool IsEqualGUID(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IAVIFile = {0x00020020, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IAVIStream = {0x00020021, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IAVIStreaming = {0x00020022, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Records ----------------------------------------------------------------

#pragma pack(push, 1)

// The frame rectangle of the 16-bit platform: four 16-bit values.
struct RECT {
  std::int16_t left;
  std::int16_t top;
  std::int16_t right;
  std::int16_t bottom;
};

struct AVIFILEINFO {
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
  char szFileType[64];
};

struct AVISTREAMINFO {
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
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};

struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};

struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};

#pragma pack(pop)

// Options of a save; the handler never looks inside.
struct AVICOMPRESSOPTIONS;
using AVISAVECALLBACK = std::int16_t (*)(std::int16_t);

using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPRGBQUAD = RGBQUAD*;

// ---- Constants --------------------------------------------------------------

// Open modes.
constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_EXIST = 0x4000;

// File and stream capabilities and flags.
constexpr DWORD AVIFILECAPS_CANREAD = 0x0001;
constexpr DWORD AVIFILECAPS_CANWRITE = 0x0002;
constexpr DWORD AVIFILECAPS_ALLKEYFRAMES = 0x0010;
constexpr DWORD AVISTREAMINFO_FORMATCHANGES = 0x00010000;
constexpr DWORD AVIIF_KEYFRAME = 0x0010;
constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');

// Bitmap compressions.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

// Of our own: what tells one state of a file from another, as the system
// keeps it: which file (volume and file number), its length and the times
// of its last change of content and of anything about it, and when the
// stamp was taken, on the clock of those times. Two stamps alike in all but
// tTaken are the same file, unchanged as far as the system's clock can
// tell: a clock that ticks coarsely (milliseconds) does not tell a change
// made within the tick of the one before, so a stamp taken soon after the
// last change cannot vouch for the file.
struct FILESTAMP {
  std::uint64_t idVolume;
  std::uint64_t idFile;
  std::uint64_t cbSize;
  std::uint64_t tModified;  // nanoseconds since 1970
  std::uint64_t tChanged;   // nanoseconds since 1970
  std::uint64_t tTaken;     // nanoseconds since 1970
};

// Error mode.
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(RECT) == 8);
static_assert(sizeof(AVIFILEINFO) == 108);
static_assert(sizeof(AVISTREAMINFO) == 132);
static_assert(offsetof(AVISTREAMINFO, dwScale) == 20);
static_assert(offsetof(AVISTREAMINFO, rcFrame) == 52);
static_assert(offsetof(AVISTREAMINFO, dwEditCount) == 60);
static_assert(offsetof(AVIFILEINFO, dwLength) == 36);
static_assert(offsetof(AVISTREAMINFO, szName) == 68);
static_assert(offsetof(AVIFILEINFO, szFileType) == 44);
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(RGBTRIPLE) == 3);
