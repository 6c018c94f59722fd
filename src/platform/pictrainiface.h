// PICTRAIN's own interface on the handler object, beside IAVIFile and
// IAVIStream: what a host cannot learn through the platform's interfaces.
// For a frame, its file, its format and compression, the file's own depth
// and the reason of its last failure, from the header alone when asked; its
// pixels top row first into a buffer of the host's; for the sequence, its
// rate and where that came from, its gap policy and its sidecar; for a
// name to be written, the writer it chooses and whether that writer takes a
// format (the module's own rules, so that a host keeps no copy of them). Reached with QueryInterface(IID_IPictrainSequence) on any face
// of the object. Records carry their own size first, so that a later
// version can grow them at the end.
#pragma once

#include "interfaces.h"
#include "types.h"

// {70696374-7261-696E-8053-455155454E43}
inline constexpr IID IID_IPictrainSequence = {
    0x70696374, 0x7261, 0x696E, {0x80, 0x53, 0x45, 0x51, 0x55, 0x45, 0x4E, 0x43}};

// Room for a frame's name and for a reason, with the terminating zero.
constexpr int PICTRAIN_CCH_NAME = 4096;
constexpr int PICTRAIN_CCH_REASON = 256;

// The file format of a frame, as told by its content.
constexpr DWORD PICTRAIN_FORMAT_UNKNOWN = 0;
constexpr DWORD PICTRAIN_FORMAT_BMP = mmioFOURCC('B', 'M', 'P', ' ');
constexpr DWORD PICTRAIN_FORMAT_PCX = mmioFOURCC('P', 'C', 'X', ' ');
constexpr DWORD PICTRAIN_FORMAT_GIF = mmioFOURCC('G', 'I', 'F', ' ');
constexpr DWORD PICTRAIN_FORMAT_TIFF = mmioFOURCC('T', 'I', 'F', 'F');

// DescribeFrame's flags: PICTRAIN_DF_HEADER reads the frame's header only
// (what the format needs to tell its size, depth and colours; no pixels).
// Without it the frame is read as Read would read it (through the cache).
constexpr DWORD PICTRAIN_DF_HEADER = 0x0001;

struct PICTRAINFRAMEINFO {
  DWORD cbSize;                     // set by the caller: sizeof(PICTRAINFRAMEINFO)
  LONG lNumber;                     // the file's own number
  DWORD fccFormat;                  // PICTRAIN_FORMAT_*
  DWORD dwCompression;              // the file's own code (BI_*, PCX encoding byte, TIFF Compression)
  WORD wFileBitCount;               // bits per pixel as the file stores them
  WORD wBitCount;                   // bits per pixel of the frame handed out
  LONG lWidth;
  LONG lHeight;
  HRESULT hrLast;                   // the frame's last failure; S_OK when none
  char szFormat[32];                // "BMP", "BMP RLE8", "PCX", "GIF", "TIFF LZW", ...
  char szFile[PICTRAIN_CCH_NAME];   // the frame's file name
  char szReason[PICTRAIN_CCH_REASON];  // the last failure in plain words; empty when none
};

// Where the stream's rate came from.
constexpr DWORD PICTRAIN_RATE_DEFAULT = 0;  // 15 fps, no sidecar
constexpr DWORD PICTRAIN_RATE_SIDECAR = 1;  // the sequence's sidecar
constexpr DWORD PICTRAIN_RATE_STREAM = 2;   // set by the host that writes (CreateStream)

// What a missing number inside the sequence means.
constexpr DWORD PICTRAIN_GAPS_STOP = 0;   // the sequence ends before it (no sidecar: always)
constexpr DWORD PICTRAIN_GAPS_HOLD = 1;   // the frame before it is shown again
constexpr DWORD PICTRAIN_GAPS_BLANK = 2;  // a black frame of the previous frame's size and depth

struct PICTRAINSEQUENCEINFO {
  DWORD cbSize;          // set by the caller: sizeof(PICTRAINSEQUENCEINFO)
  DWORD dwRate;          // the stream's rate is dwRate / dwScale frames a second
  DWORD dwScale;
  DWORD dwRateSource;    // PICTRAIN_RATE_*
  DWORD dwGaps;          // PICTRAIN_GAPS_*
  LONG lFirstNumber;     // file number of stream position 0
  LONG lLastNumber;      // file number of the last position
  BOOL fSidecar;         // a sidecar was found and used
  BOOL fChecksums;       // it carries per-frame checksums
  char szSidecar[PICTRAIN_CCH_NAME];          // its name (looked for), empty when none applies
  char szSidecarReason[PICTRAIN_CCH_REASON];  // why one found was ignored; empty when used or absent
};

// The writer a frame's name chooses (GetFrameWriter, CheckFrameWriter).
struct PICTRAINWRITERINFO {
  DWORD cbSize;                        // set by the caller: sizeof(PICTRAINWRITERINFO)
  DWORD fccFormat;                     // PICTRAIN_FORMAT_* the name's frames are written in; UNKNOWN for none
  char szFormat[32];                   // "BMP", "PCX", "GIF", "TIFF"; empty for none
  char szExtension[8];                 // the extension that chose it, in lower case: "dib", "tif" (of ".atif")
  char szReason[PICTRAIN_CCH_REASON];  // why the name or the format is refused; empty when taken
};

struct IPictrainSequence : IUnknown {
  // Frame lPos of the stream. pInfo gets the description; lpFormat and
  // lpcbFormat, as IAVIStream::ReadFormat, the frame's BITMAPINFOHEADER and
  // colours (either may be null). An unreadable frame still fills szFile,
  // hrLast and szReason, and the call returns that failure.
  virtual HRESULT DescribeFrame(LONG lPos, DWORD dwFlags, PICTRAINFRAMEINFO* pInfo, LPVOID lpFormat,
                                LONG* lpcbFormat) = 0;
  // The last failure of any call on this object: its code, the stream
  // position it concerns (-1 for none) and its reason in plain words.
  // S_FALSE with *phr = S_OK when nothing has failed.
  virtual HRESULT GetLastReason(HRESULT* phr, LONG* plPos, LPSTR szReason, LONG cchReason) = 0;
  // The sequence as opened (or as being written).
  virtual HRESULT DescribeSequence(PICTRAINSEQUENCEINFO* pInfo) = 0;
  // For a sequence being written: what its sidecar is to say besides the
  // rate given to CreateStream, taken from pInfo's dwGaps (PICTRAIN_GAPS_*).
  // The sidecar is written when the object is released.
  virtual HRESULT SetSequence(const PICTRAINSEQUENCEINFO* pInfo) = 0;
  // The writer a frame named szName gets, by its extension as a write
  // chooses it: S_OK with pInfo's format and extension, or AVIERR_BADFORMAT
  // with the reason (the extensions the writers take). Uses nothing of the
  // object's (any object, opened or not, answers alike) and touches no file.
  virtual HRESULT GetFrameWriter(LPCSTR szName, PICTRAINWRITERINFO* pInfo) = 0;
  // Whether the writer szName gets takes frames of the format at lpFormat
  // (cbFormat bytes: a BITMAPINFOHEADER and its colours, as SetFormat takes
  // them), exactly as a write decides it before it writes a byte: S_OK, or
  // AVIERR_BADFORMAT with the writer's own reason in pInfo (which may be
  // null). Like GetFrameWriter, without the object or the disk.
  virtual HRESULT CheckFrameWriter(LPCSTR szName, LPCVOID lpFormat, LONG cbFormat, PICTRAINWRITERINFO* pInfo) = 0;
  // Frame lPos's pixels into lpBuffer, top row first, each row cbStride
  // bytes after the one above: the bits Read hands out (the frame decoded
  // once into the object's frame cache, which Read and ReadFormat share),
  // turned over in the one copy. Each row's pixel bytes are written
  // ((width x bits + 7) / 8 of them); the rest of a longer stride is left
  // as it was. AVIERR_BADPARAM for a position outside the stream, a null
  // buffer or a stride shorter than a row; AVIERR_BUFFERTOOSMALL when
  // cbBuffer holds fewer than cbStride x rows bytes; AVIERR_BADFORMAT for
  // a compressed frame, whose bits have no rows; else the read's result.
  virtual HRESULT ReadFrameTopDown(LONG lPos, LPVOID lpBuffer, LONG cbBuffer, LONG cbStride) = 0;
  // What Open's count saw past the sequence's end, for a host that tells
  // why it ends: S_OK with *pdwNumber the lowest file number after the
  // first missing one whose name the count's listing of the folder showed
  // (an entry of any kind: the host asks the name itself before it says
  // so); S_FALSE when the listing showed none; AVIERR_UNSUPPORTED when the
  // count listed no folder (a short sequence, asked name by name; a system
  // that lists none; an object not opened to read), and the host looks
  // for itself. AVIERR_BADPARAM for a null pdwNumber.
  virtual HRESULT ListedAfterEnd(DWORD* pdwNumber) = 0;
};
