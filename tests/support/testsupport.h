// Helpers shared by the test suites: temporary directories, byte files,
// memory-file reads through a reader, fault walks, DIB builders, pixel
// extraction, and the other programs the interoperability tests compare with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "support/bytes.h"

// Resets fault injection before each test and checks after it, pass or
// fail, that no file is open and no block or object is left.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  long m_cBlocks = 0, m_cFiles = 0, m_cObjects = 0;
};

// An environment variable set (value null: unset) for a scope, and put back
// as it was when the scope ends.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* szName, const char* szValue);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string m_strName, m_strOld;
  bool m_fHadOld;
};

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// The names in a directory (hidden ones too), sorted, each ending in '\n'.
std::string ListDirectory(const std::string& path);

// Frame buffers that free themselves.
struct TestFrame : CFrameBuffers {
  TestFrame() { InitFrameBuffers(this); }
  ~TestFrame() { FreeFrameBuffers(this); }
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;
  const BITMAPINFOHEADER& bi() const { return *FrameHeader(this); }
  const BYTE* bits() const { return static_cast<const BYTE*>(lpData); }
  const RGBQUAD* colors() const {
    return reinterpret_cast<const RGBQUAD*>(static_cast<const BYTE*>(lpFormat) + bi().biSize);
  }
};

using ReaderFn = HRESULT (*)(HMMIO, CFrameBuffers*);
using WriterFn = HRESULT (*)(HMMIO, LPVOID, LONG, CFrameBuffers*);

// Runs a reader over bytes as a memory file starting at lOffset; the block
// is freed after the reader closed the file.
HRESULT ReadFromBytes(ReaderFn pfnRead, const Bytes& bytes, CFrameBuffers* pfr, LONG lOffset = 0);
// Runs a reader over a file on disk.
HRESULT ReadFromFile(ReaderFn pfnRead, const std::string& path, CFrameBuffers* pfr);
// Runs a writer into a new file at path and closes it on success (with a
// flush), as WriteFrame does.
HRESULT WriteToFile(WriterFn pfnWrite, const std::string& path, const Bytes& bits, CFrameBuffers* pfr);

// Sets the frame's format to a 40-byte header and the given colours.
void SetFormat(CFrameBuffers* pfr, LONG width, LONG height, WORD bitCount, const std::vector<RGBQUAD>& colors = {});
// Sets the frame's bits.
void SetBits(CFrameBuffers* pfr, const Bytes& bits);

// Calls fn with svc armed to fail its 1st, 2nd, ... call, until a run hits
// no fault. For each failing run, check(n, hr) is called; fn must release
// everything itself (PlatformTest checks the leak counts at each step).
void WalkFaults(PLATFORMSERVICE svc, const std::function<HRESULT()>& fn,
                const std::function<void(long n, HRESULT hr)>& check);

// The header every reader gives a frame, field by field: 40 bytes, one
// plane, BI_RGB, no resolution and no important colours, the image size of
// the width, height and depth (and as many bytes of bits), cColors colours
// after the header (and the format that long).
void ExpectFrameHeader(const CFrameBuffers* pfr, LONG width, LONG height, WORD bitCount, DWORD cColors);

// The frame's pixels as R, G, B triplets, top row first: through the colour
// table for 8 bits and below, 24 and 32-bit frames turned from their stored
// B, G, R order (a 32-bit frame's fourth byte left out).
Bytes FramePixelsRGB(const CFrameBuffers* pfr);
// The frame's pixels as palette indices, top row first (8 bits or fewer).
Bytes FramePixelIndices(const CFrameBuffers* pfr);

// Other programs: whether one is on the path; a command run through the
// shell, true when it exits 0, its standard output stored at *pstdout.
bool HaveProgram(const std::string& name);
bool RunCommand(const std::string& command, std::string* pstdout = nullptr);
// True when /usr/bin/python3 can import PIL.
bool HavePillow();
// Pillow's pixels of an image file (first frame) as RGB, top row first,
// with its width and height.
bool PillowPixelsRGB(const std::string& path, Bytes* ppixels, int* pwidth = nullptr, int* pheight = nullptr);

std::string HexResult(HRESULT hr);

// A bitmap file: 14-byte file header, 40-byte info header, the colours, the
// bits (rows bottom first, as given).
Bytes MakeBMPFile(LONG width, LONG height, WORD bitCount, const std::vector<RGBQUAD>& colors, const Bytes& bits);

// Bits of a DIB whose rows (top first) each hold the given bytes, padded.
Bytes PadRowsBottomUp(const std::vector<Bytes>& rowsTopFirst);
