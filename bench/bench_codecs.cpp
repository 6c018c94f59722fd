// The codecs on one photograph-like frame (640 x 480): each written to a
// file by our writer, then read back by our reader; where giflib or libtiff
// are installed, the same files are decoded by them too, for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcxline.h"
#include "codecs/tiff/tiff.h"
#include "frames/fileio.h"
#include "formats/formats.h"

#include "compare/peers.h"

#ifdef PICTRAIN_HAVE_GIFLIB
#include <gif_lib.h>
#endif
#ifdef PICTRAIN_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

// At 24 bits a row is 640 x 3 = 1,920 bytes and at 8 bits 640, both multiples of four, so neither
// depth has row padding. The byte rates of the giflib and libtiff benchmarks below are worked out
// from width and height alone and rely on this.
constexpr LONG kWidth = 640, kHeight = 480;

// A frame of 8 or 24 bits: smooth shading with some noise, like a photograph.
void MakeFrame(CFrameBuffers* pfr, WORD wBitCount, std::vector<BYTE>* pbits) {
  // The format block is the 40-byte header and then the palette: 40 + 4 * 256 = 1,064 bytes at 8
  // bits, 40 at 24. The buffer is grown to that size before anything is copied into it.
  const DWORD cColors = wBitCount == 8 ? 256 : 0;
  DWORD stride, image;
  DIBSizes(kWidth, kHeight, wBitCount, &stride, &image);
  GrowFrameBuffer(&pfr->lpFormat, &pfr->cbFormatBuffer, 40 + 4 * cColors);
  pfr->cbFormat = 40 + 4 * cColors;
  BITMAPINFOHEADER bi{40, kWidth, kHeight, 1, wBitCount, BI_RGB, image, 0, 0, cColors, 0};
  std::memcpy(pfr->lpFormat, &bi, 40);
  BYTE* pbColors = static_cast<BYTE*>(pfr->lpFormat) + 40;
  // Entries are stored blue, green, red, zero. The sums wrap in a byte: entry 100 becomes 100,
  // 155, 44 (300 - 256). Blue is the index itself, so no two entries are the same colour.
  for (DWORD i = 0; i < cColors; i++) {
    pbColors[4 * i] = BYTE(i);
    pbColors[4 * i + 1] = BYTE(255 - i);
    pbColors[4 * i + 2] = BYTE(i * 3);
    pbColors[4 * i + 3] = 0;
  }
  pbits->assign(image, 0);
  // A fixed seed makes every call give the same picture, so the writers and readers are compared
  // on equal data from run to run.
  unsigned seed = 1;
  for (LONG y = 0; y < kHeight; y++)
    for (LONG x = 0; x < kWidth; x++) {
      // Unsigned arithmetic wraps by definition, which this generator needs. The noise is taken
      // from the upper bits.
      seed = seed * 1103515245 + 12345;
      // The shading stays within 28 to 228 and the noise adds 0 to 4, so v fits a byte. At 24 bits
      // the second and third channels add 40 and 80 and may wrap: v = 220 is stored as 220, 4, 44.
      int v = static_cast<int>(128 + 100 * std::sin(x / 40.0) * std::cos(y / 30.0)) + static_cast<int>((seed >> 16) % 5);
      BYTE* p = pbits->data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * (wBitCount / 8);
      for (int c = 0; c < wBitCount / 8; c++) p[c] = BYTE(v + 40 * c);
    }
}

// Makes the input file for the read benchmarks, outside their timed loops. The name is built from
// process, depth and extension, so a second call with the same depth and extension reuses the
// file. The path is returned whatever the outcome, and the caller removes the file.
std::string WriteFile(FRAMEWRITER pfnWrite, const char* szExt, WORD wBitCount) {
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  std::vector<BYTE> bits;
  MakeFrame(&fr, wBitCount, &bits);
  std::string path = std::string("/tmp/pictrain-bench-") + std::to_string(getpid()) + "-" + std::to_string(wBitCount) + szExt;
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
  if (pfnWrite(h, bits.data(), static_cast<LONG>(bits.size()), &fr) == AVIERR_OK) mmioClose(h, 0);
  FreeFrameBuffers(&fr);
  return path;
}

// The frame is made once before the loop. Opening, encoding and closing are all timed, and each
// pass creates the file anew under the same name.
void BM_Write(benchmark::State& state, FRAMEWRITER pfnWrite, WORD wBitCount) {
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  std::vector<BYTE> bits;
  MakeFrame(&fr, wBitCount, &bits);
  std::string path = "/tmp/pictrain-bench-write-" + std::to_string(getpid());
  for (auto _ : state) {
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
    if (pfnWrite(h, bits.data(), static_cast<LONG>(bits.size()), &fr) != AVIERR_OK) {
      state.SkipWithError("write failed");
      break;
    }
    mmioClose(h, 0);
  }
  // The rate counts the uncompressed pixel bytes, not the bytes of the file, so formats that pack
  // differently can be compared. An 8-bit pass counts 307,200 bytes and a 24-bit pass 921,600.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bits.size()));
  std::remove(path.c_str());
  FreeFrameBuffers(&fr);
}

// The writer is only a means of making the input: it runs once, untimed. One set of frame buffers
// serves all the passes, so what a read leaves in it is carried into the next.
void BM_Read(benchmark::State& state, FRAMEWRITER pfnWrite, const char* szExt, WORD wBitCount) {
  std::string path = WriteFile(pfnWrite, szExt, wBitCount);
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  for (auto _ : state) {
    // The handle goes to ReadFrameFile and is not touched again here, so there is no mmioClose in
    // this loop.
    HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (h == nullptr || ReadFrameFile(h, &fr) != AVIERR_OK) {
      state.SkipWithError("read failed");
      break;
    }
  }
  // cbData is the decoded size left by the last read, so it has to be taken before the buffers are
  // freed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fr.cbData));
  FreeFrameBuffers(&fr);
  std::remove(path.c_str());
}

BENCHMARK_CAPTURE(BM_Write, pcx_8, WritePCX, 8);
BENCHMARK_CAPTURE(BM_Write, pcx_24, WritePCX, 24);
// GIF pixels are indices into a palette of at most 256 colours, so GIF has no 24-bit row.
BENCHMARK_CAPTURE(BM_Write, gif_8, WriteGIF, 8);
BENCHMARK_CAPTURE(BM_Write, tiff_8, WriteTIFF, 8);
BENCHMARK_CAPTURE(BM_Write, tiff_24, WriteTIFF, 24);
BENCHMARK_CAPTURE(BM_Read, pcx_8, WritePCX, ".pcx", 8);
BENCHMARK_CAPTURE(BM_Read, pcx_24, WritePCX, ".pcx", 24);
BENCHMARK_CAPTURE(BM_Read, gif_8, WriteGIF, ".gif", 8);
BENCHMARK_CAPTURE(BM_Read, tiff_8, WriteTIFF, ".tif", 8);
BENCHMARK_CAPTURE(BM_Read, tiff_24, WriteTIFF, ".tif", 24);

// The writers' kernels on the pictures pictrain_compare uses
// (bench/make_images.py), in memory: ours writing over a tmpfs file it
// wrote before (opened without truncating: its pages exist, so a write is
// a copy into them, not a page to allocate and clear), beside libavcodec's
// encoder of the same picture to memory. pictrain_compare's rows are the
// whole job (a new file on tmpfs each time), with the peer's file written too.
struct KernelFrame {
  CFrameBuffers fr{};
  // Tells a cached picture that loaded from a cached failure; both have an entry in the map.
  bool fLoaded = false;
  // The same picture as fr, converted for the peers' encoders, so that both sides encode equal
  // pixels.
  SourceImage src;
};

// Loads a picture on first request and keeps it until the process ends, as several benchmarks
// share one file. The map owns the result, so callers must not free it. Null means that the
// picture could not be loaded.
KernelFrame* LoadKernelFrame(const char* szFile) {
  static std::map<std::string, std::unique_ptr<KernelFrame>> s_frames;
  // Indexing inserts an empty pointer for a new name, and the reference lets the code below fill
  // that slot in place.
  auto& pkf = s_frames[szFile];
  if (pkf) return pkf->fLoaded ? pkf.get() : nullptr;
  // The entry is stored before loading starts. If a step below fails, fLoaded stays false, and
  // later requests return null at once without trying the file again.
  pkf = std::make_unique<KernelFrame>();
  InitFrameBuffers(&pkf->fr);
  const std::string strPath = std::string(PICTRAIN_BENCH_DATA) + "/images/" + szFile;
  HMMIO h = mmioOpen(strPath.c_str(), nullptr, MMIO_READ);
  if (h == nullptr || ReadFrameFile(h, &pkf->fr) != AVIERR_OK) return nullptr;
  const BYTE* pbFormat = static_cast<const BYTE*>(pkf->fr.lpFormat);
  const BYTE* pbBits = static_cast<const BYTE*>(pkf->fr.lpData);
  if (!DibToSource(std::vector<std::uint8_t>(pbFormat, pbFormat + pkf->fr.cbFormat),
                   std::vector<std::uint8_t>(pbBits, pbBits + pkf->fr.cbData), &pkf->src))
    return nullptr;
  pkf->fLoaded = true;
  return pkf.get();
}

void BM_WriteKernel(benchmark::State& state, FRAMEWRITER pfnWrite, const char* szFile) {
  KernelFrame* pkf = LoadKernelFrame(szFile);
  if (pkf == nullptr) {
    state.SkipWithError("no picture: run bench/make_images.py");
    return;
  }
  // /dev/shm is held in memory on Linux, so no disk speed enters the figure.
  const std::string strPath = "/dev/shm/pictrain-bench-kernel-" + std::to_string(getpid());
  // Once untimed, to make the file; then over it.
  auto write = [&](DWORD dwFlags) {
    HMMIO h = mmioOpen(strPath.c_str(), nullptr, dwFlags);
    if (h == nullptr) return false;
    if (pfnWrite(h, pkf->fr.lpData, static_cast<LONG>(pkf->fr.cbData), &pkf->fr) != AVIERR_OK) return false;
    // Closing is part of the timed write, and its result counts, since buffered data may reach the
    // file only then.
    return mmioClose(h, 0) == 0;
  };
  // An error set before the loop keeps the range-for from running any pass, so control falls
  // through to the removal of the file without a return here.
  if (!write(MMIO_CREATE | MMIO_WRITE)) state.SkipWithError("write failed");
  for (auto _ : state) {
    if (!write(MMIO_WRITE)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  std::remove(strPath.c_str());
}
BENCHMARK_CAPTURE(BM_WriteKernel, pcx24_photo, WritePCX, "photo-bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteKernel, pcx8_photo, WritePCX, "photo-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteKernel, pcx24_cartoon, WritePCX, "cartoon-bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteKernel, pcx8_cartoon, WritePCX, "cartoon-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteKernel, gif_photo, WriteGIF, "photo-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteKernel, gif_cartoon, WriteGIF, "cartoon-bmp8.bmp")->Unit(benchmark::kMillisecond);

// The PCX line encoders alone on the 24-bit photograph's plane lines, split
// from its rows once, untimed: every line encoded into one buffer in memory,
// no file. The writer's kernel above less this is its plane split and file.
enum PCXENCODERKIND { kEncodePortable, kEncodeSSSE3, kEncodeAVX512 };

void BM_PcxLineKernel(benchmark::State& state, PCXENCODERKIND kind) {
  KernelFrame* pkf = LoadKernelFrame("photo-bmp24.bmp");
  // The two processor-specific encoders come from functions that may give null, which is reported
  // below as not being available on this processor. The portable one is named directly.
  const PCXLINEENCODER pfn = kind == kEncodePortable ? EncodePCXLineMostlySingles
                             : kind == kEncodeSSSE3  ? PCXLineEncoderSSSE3()
                                                     : PCXLineEncoderAVX512();
  if (pkf == nullptr || pfn == nullptr) {
    state.SkipWithError(pkf == nullptr ? "no picture: run bench/make_images.py" : "not on this processor");
    return;
  }
  const auto* pbi = static_cast<const BITMAPINFOHEADER*>(pkf->fr.lpFormat);
  // A DIB stored top-down has a negative height, so the row count is its absolute value. The order
  // of the rows does not matter here, since each line is encoded by itself.
  const DWORD cx = static_cast<DWORD>(pbi->biWidth), cy = static_cast<DWORD>(std::abs(pbi->biHeight));
  // Rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes and gives (15 + 3) &
  // ~3 = 16.
  const DWORD cbStride = (3 * cx + 3) & ~DWORD{3};
  const BYTE* pbBits = static_cast<const BYTE*>(pkf->fr.lpData);
  std::vector<BYTE> planes(std::size_t{3} * cx * cy);
  // Each row becomes three lines in the order red, green, blue, while the DIB stores blue first,
  // hence the 2 - k. With cx = 4, the first red byte of row 1 goes from offset 12 + 2 = 14 to
  // index (3 + 0) * 4 = 12. The planes have no padding.
  for (DWORD y = 0; y < cy; y++)
    for (DWORD k = 0; k < 3; k++)
      for (DWORD x = 0; x < cx; x++) planes[(std::size_t{3} * y + k) * cx + x] = pbBits[y * cbStride + 3 * x + 2 - k];
  // PCX needs at most two bytes for one: a value with both top bits set must follow a count byte
  // even when it stands alone. Doubling covers that worst case, and the encoder's slack is added
  // on top.
  std::vector<BYTE> out(2 * planes.size() + kPCXLineSlack);
  std::size_t cbOut = 0;
  for (auto _ : state) {
    // Every pass starts again at the front of the buffer. Without this reset the offset would grow
    // from pass to pass and run past its end.
    cbOut = 0;
    // Stepping by cx hands over one plane line at a time, so no run crosses from one line into the
    // next. The returned length places the next line's output directly behind.
    for (std::size_t i = 0; i < planes.size(); i += cx)
      cbOut += pfn(planes.data() + i, static_cast<UINT>(cx), out.data() + cbOut);
    benchmark::DoNotOptimize(out.data());
  }
  // The encoded size of the last pass, shown so that the encoders' output sizes can be compared
  // beside their times.
  state.counters["bytes"] = static_cast<double>(cbOut);
}
BENCHMARK_CAPTURE(BM_PcxLineKernel, portable, kEncodePortable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PcxLineKernel, ssse3, kEncodeSSSE3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PcxLineKernel, avx512, kEncodeAVX512)->Unit(benchmark::kMillisecond);

#ifdef PICTRAIN_HAVE_LIBAV
// The encoder list is built before the loop, so that work is not timed. Only the first encoder is
// used.
void BM_LibavEncodeKernel(benchmark::State& state, FileKind kind, const char* szFile) {
  KernelFrame* pkf = LoadKernelFrame(szFile);
  Encoders encoders;
  AddLibavEncoders(kind, &encoders);
  if (pkf == nullptr || encoders.empty()) {
    state.SkipWithError(pkf == nullptr ? "no picture: run bench/make_images.py" : "no libavcodec encoder");
    return;
  }
  for (auto _ : state) {
    // With a null destination no copy of the encoded bytes is asked for, so the time is that of
    // encoding to memory.
    if (!encoders[0]->Encode(pkf->src, nullptr)) {
      state.SkipWithError("libavcodec failed");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, pcx24_photo, kKindPCX, "photo-bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, pcx8_photo, kKindPCX, "photo-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, pcx24_cartoon, kKindPCX, "cartoon-bmp24.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, pcx8_cartoon, kKindPCX, "cartoon-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, gif_photo, kKindGIF, "photo-bmp8.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibavEncodeKernel, gif_cartoon, kKindGIF, "cartoon-bmp8.bmp")->Unit(benchmark::kMillisecond);
#endif

#ifdef PICTRAIN_HAVE_GIFLIB
// giflib decoding the GIF our writer made.
void BM_GiflibRead(benchmark::State& state) {
  std::string path = WriteFile(WriteGIF, ".gif", 8);
  for (auto _ : state) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    // DGifSlurp decodes the whole file into SavedImages, so opening, decoding and closing are all
    // inside the timed pass.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib failed");
      break;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
    DGifCloseFile(gif, &err);
  }
  // One byte per pixel, as giflib gives palette indices: 307,200 bytes a pass.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  std::remove(path.c_str());
}
BENCHMARK(BM_GiflibRead);
#endif

#ifdef PICTRAIN_HAVE_LIBTIFF
// libtiff decoding the TIFF our writer made, and an LZW copy of it made by
// libtiff, which our reader decodes too.
void TiffRead(benchmark::State& state, const std::string& path, tsize_t cbImage) {
  // One buffer for the whole decoded image, allocated once so that its allocation is not timed.
  std::vector<BYTE> buf(static_cast<size_t>(cbImage));
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
      state.SkipWithError("libtiff failed");
      break;
    }
    tsize_t off = 0;
    // Strips are decoded one behind another. The space left is passed as the limit, so a strip
    // cannot write past the buffer, and the returned count moves the offset on.
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); s++) {
      tsize_t n = TIFFReadEncodedStrip(tif, s, buf.data() + off, cbImage - off);
      if (n < 0) break;
      off += n;
    }
    TIFFClose(tif);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cbImage);
}

// Runs tiffcp to rewrite the file with LZW in strips of 16 rows, which makes 480 / 16 = 30 strips.
// An empty string means that the command failed, for instance because it is not installed. The
// caller removes both files.
std::string LzwCopy(const std::string& path) {
  std::string lzw = path + ".lzw.tif";
  std::string cmd = "tiffcp -c lzw -r 16 '" + path + "' '" + lzw + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0 ? lzw : std::string();
}

void BM_LibtiffReadUncompressed(benchmark::State& state) {
  // This setting holds for the whole process and keeps libtiff's warnings out of the benchmark's
  // output.
  TIFFSetWarningHandler(nullptr);
  std::string path = WriteFile(WriteTIFF, ".tif", 24);
  TiffRead(state, path, kWidth * kHeight * 3);
  std::remove(path.c_str());
}
BENCHMARK(BM_LibtiffReadUncompressed);

void BM_LibtiffReadLZW(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  std::string path = WriteFile(WriteTIFF, ".tif", 24);
  std::string lzw = LzwCopy(path);
  if (lzw.empty()) state.SkipWithError("tiffcp missing");
  else TiffRead(state, lzw, kWidth * kHeight * 3);
  std::remove(path.c_str());
  std::remove(lzw.c_str());
}
BENCHMARK(BM_LibtiffReadLZW);

// Our reader on the same kind of LZW copy that BM_LibtiffReadLZW decodes, so the two rows can be
// set side by side.
void BM_ReadLZWTiff(benchmark::State& state) {
  std::string path = WriteFile(WriteTIFF, ".tif", 24);
  std::string lzw = LzwCopy(path);
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  for (auto _ : state) {
    // A missing copy becomes a null handle, so it takes the same error path as a file that does
    // not open.
    HMMIO h = lzw.empty() ? nullptr : mmioOpen(lzw.c_str(), nullptr, MMIO_READ);
    if (h == nullptr || ReadFrameFile(h, &fr) != AVIERR_OK) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
  FreeFrameBuffers(&fr);
  std::remove(path.c_str());
  std::remove(lzw.c_str());
}
BENCHMARK(BM_ReadLZWTiff);
#endif

}  // namespace

#ifdef PICTRAIN_HAVE_LIBTIFF
// A scanned A4 page at 300 dpi (2,480 x 3,508), text-like: lines of words
// of 5 x 7 glyphs 4 pixels a dot, written as an uncompressed bilevel TIFF
// (WhiteIsZero, one strip) and turned into T.6 by tiffcp, as scanners
// write black-and-white pages. Our reader (to the 1-bit frame; and through
// the frame dispatch, widened to 8 bits) beside libtiff's strip decoding.
constexpr DWORD kPageWidth = 2480, kPageHeight = 3508;

std::string WriteG4Page() {
  // 2,480 pixels take 310 bytes, and the page 310 x 3,508 = 1,087,480. All bits start at 0, which
  // is white here.
  const DWORD cbRow = (kPageWidth + 7) / 8;
  std::vector<BYTE> rows(size_t{cbRow} * kPageHeight, 0);
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  // A text line is 7 dots of 4 pixels, 28 rows, followed by 32 blank ones. The bounds keep a
  // margin of 300 rows at top and bottom.
  for (DWORD y0 = 300; y0 + 28 < kPageHeight - 300; y0 += 60) {
    for (DWORD x = 250; x + 24 < kPageWidth - 250;) {
      // Words have 3 to 9 letters. A letter is 20 pixels wide in a 24-pixel cell, and 24 more
      // pixels part the words.
      const DWORD cLetters = 3 + next() % 7;
      for (DWORD i = 0; i < cLetters && x + 24 < kPageWidth - 250; i++, x += 24)
        for (DWORD gy = 0; gy < 7; gy++)
          for (DWORD gx = 0; gx < 5; gx++) {
            // Four dots in ten are black on average; the others stay white.
            if (next() % 10 >= 4) continue;
            for (DWORD dy = 0; dy < 4; dy++)
              for (DWORD dx = 0; dx < 4; dx++) {
                const DWORD px = x + gx * 4 + dx, py = y0 + gy * 4 + dy;
                // The leftmost pixel is the highest bit of its byte: px = 10 sets 0x80 >> 2 = 0x20
                // in byte 1.
                rows[size_t{py} * cbRow + px / 8] |= BYTE(0x80 >> (px % 8));
              }
          }
      x += 24;
    }
  }
  // Header, the rows, then a directory of ten entries.
  std::vector<BYTE> file = {'I', 'I', 42, 0};
  auto u16 = [&file](DWORD v) { file.insert(file.end(), {BYTE(v), BYTE(v >> 8)}); };
  auto u32 = [&file](DWORD v) { file.insert(file.end(), {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}); };
  // The directory follows the 8-byte header and the rows, at offset 1,087,488. That is even, as
  // TIFF asks of a directory's offset.
  u32(8 + static_cast<DWORD>(rows.size()));
  file.insert(file.end(), rows.begin(), rows.end());
  // Each triple is tag, type and value, with type 3 for 16 bits and 4 for 32. TIFF wants the tags
  // in ascending order, so a new one must go in its place. The strip's offset, 8, is the length of
  // the header.
  const DWORD entries[][3] = {{256, 4, kPageWidth}, {257, 4, kPageHeight}, {258, 3, 1},  {259, 3, 1},
                              {262, 3, 0},          {273, 4, 8},           {277, 3, 1},  {278, 4, kPageHeight},
                              {279, 4, static_cast<DWORD>(rows.size())},  {284, 3, 1}};
  // This count must agree with the number of entries in the table above.
  u16(10);
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(1);
    // The value field is always four bytes. A 16-bit value fills the first two and is padded with
    // zeros, which keeps each entry at 12 bytes.
    if (e[1] == 3) {
      u16(e[2]);
      u16(0);
    } else {
      u32(e[2]);
    }
  }
  u32(0);
  const std::string raw = "/tmp/pictrain-bench-page-" + std::to_string(getpid()) + ".tif";
  FILE* f = std::fopen(raw.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  const std::string g4 = raw + ".g4.tif";
  // Setting the rows per strip to the page height keeps the page in one strip after compression.
  const std::string cmd = "tiffcp -c g4 -r " + std::to_string(kPageHeight) + " '" + raw + "' '" + g4 + "' 2>/dev/null";
  const bool fMade = std::system(cmd.c_str()) == 0;
  // The uncompressed file is removed here whether or not tiffcp succeeded; the caller only has the
  // compressed one to remove.
  std::remove(raw.c_str());
  return fMade ? g4 : std::string();
}

void BM_ReadG4Page(benchmark::State& state, bool fDispatch) {
  const std::string path = WriteG4Page();
  CFrameBuffers fr;
  InitFrameBuffers(&fr);
  for (auto _ : state) {
    HMMIO h = path.empty() ? nullptr : mmioOpen(path.c_str(), nullptr, MMIO_READ);
    if (h == nullptr || (fDispatch ? ReadFrameFile(h, &fr) : ReadTIFF(h, &fr)) != AVIERR_OK) {
      state.SkipWithError("read failed");
      break;
    }
  }
  // Items are pixels, 8,699,840 a page, so the 1-bit and 8-bit results share a rate although their
  // frames differ in size.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPageWidth * kPageHeight);
  FreeFrameBuffers(&fr);
  std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_ReadG4Page, frame_1bit, false);
BENCHMARK_CAPTURE(BM_ReadG4Page, dispatch_8bit, true);

void BM_LibtiffReadG4Page(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  const std::string path = WriteG4Page();
  if (path.empty()) state.SkipWithError("tiffcp missing");
  else TiffRead(state, path, (kPageWidth + 7) / 8 * kPageHeight);
  // TiffRead has already set the byte rate. The pixel rate is added so that this row compares with
  // BM_ReadG4Page.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPageWidth * kPageHeight);
  std::remove(path.c_str());
}
BENCHMARK(BM_LibtiffReadG4Page);
#endif
