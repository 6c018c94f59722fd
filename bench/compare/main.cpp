// pictrain_compare: our module beside the image libraries users would pick
// instead, on the same files. Every job in the tables below is measured for
// our module (driven through its COM interfaces from a file, as a host
// drives it), for each installed peer (decoding from memory, encoding to
// memory) and for the floors (reading the file, copying the pixels, writing
// the file in one call). Before anything is timed, each peer's pixels are
// compared with ours and each file our writers make is decoded by a peer.
// After the run a table gives every time and the ratios.
//
//   pictrain_compare [--data=DIR] [--module=PATH] [--baseline=PATH] [--summary=FILE]
//                    [--only=TEXT] [benchmark options]
//
// DIR holds images/ made by bench/make_images.py (default: build/bench/bench-data
// in the source tree). --summary also writes the table to FILE; --only
// prepares and measures only the jobs whose name holds TEXT (for a profile,
// with --benchmark_filter picking ours or a peer). --baseline loads another
// build of the module beside ours (a change's before and after in one run):
// each row measures it too, after checking that it reads the same frame or
// writes the same file as ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ourside.h"
#include "peers.h"
#include "pixels.h"

#ifndef PICTRAIN_MODULE_PATH
#define PICTRAIN_MODULE_PATH "libpictrain.so"
#endif
#ifndef PICTRAIN_BENCH_DATA
#define PICTRAIN_BENCH_DATA "build/bench/bench-data"
#endif

namespace {

struct ReadCase {
  const char* szJob;
  const char* szFile;  // under images/
  FileKind kind;
};

// Every variant we read. The last rows are TIFF kinds our reader may not
// take yet: while the module refuses a file, its row shows the refusal and
// the peers alone.
constexpr ReadCase g_rgReadCases[] = {
    {"read BMP 24-bit", "photo-bmp24.bmp", kKindBMP},
    {"read BMP 8-bit", "photo-bmp8.bmp", kKindBMP},
    {"read TIFF 24-bit uncompressed", "photo-tif24.tif", kKindTIFF},
    {"read TIFF 24-bit uncompressed, 16-row strips", "photo-tif24-strips16.tif", kKindTIFF},
    {"read TIFF 24-bit LZW", "photo-tif24-lzw.tif", kKindTIFF},
    {"read TIFF 24-bit LZW, 16-row strips", "photo-tif24-lzw-strips16.tif", kKindTIFF},
    {"read TIFF 8-bit uncompressed", "photo-tif8.tif", kKindTIFF},
    {"read TIFF 8-bit LZW", "photo-tif8-lzw.tif", kKindTIFF},
    {"read TIFF 8-bit LZW, 16-row strips", "photo-tif8-lzw-strips16.tif", kKindTIFF},
    {"read TIFF 8-bit LZW, cartoon", "cartoon-tif8-lzw.tif", kKindTIFF},
    {"read TIFF 8-bit LZW, 16-row strips, cartoon", "cartoon-tif8-lzw-strips16.tif", kKindTIFF},
    {"read TIFF 24-bit LZW, cartoon", "cartoon-tif24-lzw.tif", kKindTIFF},
    {"read PCX 24-bit", "photo-pcx24.pcx", kKindPCX},
    {"read PCX 8-bit", "photo-pcx8.pcx", kKindPCX},
    {"read PCX 24-bit, cartoon", "cartoon-pcx24.pcx", kKindPCX},
    {"read PCX 8-bit, cartoon", "cartoon-pcx8.pcx", kKindPCX},
    {"read GIF", "photo-gif.gif", kKindGIF},
    {"read GIF interlaced", "photo-gif-interlaced.gif", kKindGIF},
    {"read GIF, cartoon", "cartoon-gif.gif", kKindGIF},
    {"read GIF interlaced, cartoon", "cartoon-gif-interlaced.gif", kKindGIF},
    {"read TIFF 24-bit PackBits", "photo-tif24-packbits.tif", kKindTIFF},
    {"read TIFF 8-bit PackBits, cartoon", "cartoon-tif8-packbits.tif", kKindTIFF},
    {"read TIFF 24-bit Deflate", "photo-tif24-deflate.tif", kKindTIFF},
    {"read TIFF 8-bit Deflate, cartoon", "cartoon-tif8-deflate.tif", kKindTIFF},
    {"read TIFF 24-bit LZW, Predictor 2", "photo-tif24-lzw-predictor.tif", kKindTIFF},
    {"read TIFF 24-bit, 256x256 tiles", "photo-tif24-tiles.tif", kKindTIFF},
    {"read TIFF 8-bit, 256x256 tiles", "photo-tif8-tiles.tif", kKindTIFF},
};

struct WriteCase {
  const char* szJob;
  const char* szSource;  // under images/; our reader gives the picture written
  const char* szExtension;
  FileKind kind;
};

constexpr WriteCase g_rgWriteCases[] = {
    {"write BMP 24-bit", "photo-bmp24.bmp", ".bmp", kKindBMP},
    {"write BMP 8-bit", "photo-bmp8.bmp", ".bmp", kKindBMP},
    {"write TIFF 24-bit uncompressed", "photo-bmp24.bmp", ".tif", kKindTIFF},
    {"write TIFF 8-bit uncompressed", "photo-bmp8.bmp", ".tif", kKindTIFF},
    {"write PCX 24-bit", "photo-bmp24.bmp", ".pcx", kKindPCX},
    {"write PCX 8-bit", "photo-bmp8.bmp", ".pcx", kKindPCX},
    {"write PCX 24-bit, cartoon", "cartoon-bmp24.bmp", ".pcx", kKindPCX},
    {"write PCX 8-bit, cartoon", "cartoon-bmp8.bmp", ".pcx", kKindPCX},
    {"write GIF", "photo-bmp8.bmp", ".gif", kKindGIF},
    {"write GIF, cartoon", "cartoon-bmp8.bmp", ".gif", kKindGIF},
};

constexpr const char* g_rgszPeers[] = {"libavcodec", "libtiff", "giflib"};

// One job: what is measured, under which benchmark names, and what the
// pixel checks found.
struct Job {
  std::string strJob;
  bool fWrite = false;
  std::string strOurs;                          // benchmark name, empty if ours refused
  std::string strBaseline;                      // the baseline module's benchmark name, if measured
  std::string strRefusal;                       // why ours was not measured
  std::map<std::string, std::string> peers;     // peer -> benchmark name
  std::map<std::string, std::string> peersFile; // peer -> benchmark name of encoding and writing the file
  std::vector<std::string> floors;              // benchmark names of the floors
  std::string strFloorInOne;                    // a read's floor in one go: the file read, then its pixels copied
  std::vector<std::string> checks;              // "libtiff: same"
  std::vector<std::string> peerFiles;           // where the peers' files are written
  std::string strSizes;                         // bytes each writer made
  // What the measured loops use.
  std::string strPath, strOutPath, strBaselinePath;
  MemoryFile file;
  std::vector<std::uint8_t> format, bits;       // ours: the frame read, or the frame to write
  SourceImage source;                           // the frame to write, for the peers
  Decoders decoders;
  Encoders encoders;
  std::vector<std::uint8_t> scratch, copyFrom, copy;
  std::size_t cbWritten = 0;
};

std::string g_strData = PICTRAIN_BENCH_DATA;
std::string g_strModule = PICTRAIN_MODULE_PATH;
std::string g_strSummary;
std::string g_strOnly;
std::string g_strBaseline;
OurModule g_module;
OurModule g_baseline;  // another build of the module (--baseline), measured beside ours
std::vector<std::unique_ptr<Job>> g_jobs;
std::map<std::string, double> g_msByName;  // filled by the reporter

bool LoadFile(const std::string& strPath, MemoryFile* pfile) {
  std::ifstream in(strPath, std::ios::binary);
  if (!in) return false;
  std::vector<char> v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pfile->cb = v.size();
  pfile->bytes.assign(v.begin(), v.end());
  pfile->bytes.resize(v.size() + kcbPadding, 0);
  return true;
}

// The floor of reading: open, one read of the whole file, close.
bool ReadWholeFile(const std::string& strPath, std::vector<std::uint8_t>* pbuf) {
  const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t cb = read(fd, pbuf->data(), pbuf->size());
  close(fd);
  return cb >= 0;
}

// The floor of writing: create, one write, close.
bool WriteWholeFile(const std::string& strPath, const std::uint8_t* pb, std::size_t cb) {
  const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool f = write(fd, pb, cb) == static_cast<ssize_t>(cb);
  return close(fd) == 0 && f;
}

std::string ScratchName(const char* szWhat, const char* szExtension) {
  // No digits before the dot: the module takes the name as a one-frame sequence.
  return "/dev/shm/pictrain-bench-" + std::to_string(getpid()) + "-" + szWhat + szExtension;
}

template <typename F>
std::string Register(const std::string& strName, F fn) {
  benchmark::RegisterBenchmark(strName.c_str(), [fn](benchmark::State& state) {
    for (auto _ : state) {
      if (!fn()) {
        state.SkipWithError("failed");
        break;
      }
    }
  })->Unit(benchmark::kMillisecond);
  return strName;
}

void AddReadJob(const ReadCase& rc) {
  auto job = std::make_unique<Job>();
  Job* pj = job.get();
  pj->strJob = rc.szJob;
  pj->strPath = g_strData + "/images/" + rc.szFile;
  if (!LoadFile(pj->strPath, &pj->file)) {
    pj->strRefusal = "no file " + pj->strPath;
    g_jobs.push_back(std::move(job));
    return;
  }
  RgbImage ours;
  std::size_t cbPixels = 0;
  const HRESULT hr = g_module.ReadFrame(pj->strPath, &pj->format, &pj->bits);
  if (hr != AVIERR_OK) {
    pj->strRefusal = "ours refuses: " + ResultName(hr);
  } else if (!DibToRgb(pj->format, pj->bits, &ours)) {
    pj->strRefusal = "ours gives a frame that is neither 8 nor 24 bits";
  } else {
    cbPixels = pj->bits.size();
    pj->strOurs = Register(pj->strJob + " | ours", [pj] {
      return g_module.ReadFrame(pj->strPath, &pj->format, &pj->bits) == AVIERR_OK;
    });
    if (!g_strBaseline.empty()) {
      // The baseline must give the same frame, byte for byte.
      auto pformat = std::make_shared<std::vector<std::uint8_t>>();
      auto pbits = std::make_shared<std::vector<std::uint8_t>>();
      const bool fSame = g_baseline.ReadFrame(pj->strPath, pformat.get(), pbits.get()) == AVIERR_OK &&
                         *pformat == pj->format && *pbits == pj->bits;
      pj->checks.push_back(fSame ? "baseline: same" : "baseline: other bytes");
      pj->strBaseline = Register(pj->strJob + " | baseline", [pj, pformat, pbits] {
        return g_baseline.ReadFrame(pj->strPath, pformat.get(), pbits.get()) == AVIERR_OK;
      });
    }
  }
  // Where ours refuses the file, the peers are checked against ours reading
  // the BMP of the same picture and depth.
  if (pj->strOurs.empty()) {
    const std::string strFile = rc.szFile;
    const std::string strReference = strFile.substr(0, strFile.find('-')) +
                                     (strFile.find("24") != std::string::npos ? "-bmp24.bmp" : "-bmp8.bmp");
    std::vector<std::uint8_t> format, bits;
    if (g_module.ReadFrame(g_strData + "/images/" + strReference, &format, &bits) != AVIERR_OK ||
        !DibToRgb(format, bits, &ours))
      ours = RgbImage();
  }
  pj->decoders = PeerDecodersFor(rc.kind);
  struct PEERCHECK {
    PeerDecoder* p;
    std::string strCheck;
    size_t cbPixels;
  };
  std::vector<PEERCHECK> peerChecks;
  bool fSomePeerAgrees = false;
  for (auto& pdec : pj->decoders) {
    PeerDecoder* p = pdec.get();
    RgbImage theirs;
    if (!p->Decode(pj->file) || !p->Pixels(&theirs)) {
      pj->checks.push_back(std::string(p->Name()) + ": refuses the file");
      continue;
    }
    const std::string strCheck = ours.cx != 0 ? ComparePixels(ours, theirs) : "no reference";
    fSomePeerAgrees = fSomePeerAgrees || strCheck == "same";
    peerChecks.push_back({p, strCheck, theirs.rgb.size()});
  }
  for (const PEERCHECK& pc : peerChecks) {
    // A peer that gives other pixels where ours refuses the file, or where
    // another peer gives ours, is wrong (libavcodec's TIFF decoder and
    // tiles): it is not timed.
    if (pc.strCheck != "same" && (pj->strOurs.empty() || fSomePeerAgrees)) {
      pj->checks.push_back(std::string(pc.p->Name()) + ": " + pc.strCheck + " (not timed)");
      continue;
    }
    pj->checks.push_back(std::string(pc.p->Name()) + ": " + pc.strCheck);
    if (cbPixels == 0) cbPixels = pc.cbPixels;
    PeerDecoder* p = pc.p;
    pj->peers[p->Name()] = Register(pj->strJob + " | " + p->Name(), [pj, p] { return p->Decode(pj->file); });
  }
  pj->scratch.resize(pj->file.cb);
  pj->floors.push_back(Register(pj->strJob + " | floor: file read", [pj] { return ReadWholeFile(pj->strPath, &pj->scratch); }));
  if (cbPixels != 0) {
    pj->copyFrom.assign(cbPixels, 0x5A);
    pj->copy.resize(cbPixels);
    pj->floors.push_back(Register(pj->strJob + " | floor: pixel copy", [pj] {
      std::memcpy(pj->copy.data(), pj->copyFrom.data(), pj->copy.size());
      benchmark::ClobberMemory();
      return true;
    }));
    // The two in one go, as a host reading a frame file has them done: the
    // file's bytes, just read, copied on; three buffers (the system's
    // cache, the file's bytes, the copy) pass through the caches together,
    // where each floor above keeps its own two warm. Shown beside the floor.
    if (pj->scratch.size() >= cbPixels)
      pj->strFloorInOne = Register(pj->strJob + " | floor: file read, then pixel copy", [pj] {
        if (!ReadWholeFile(pj->strPath, &pj->scratch)) return false;
        std::memcpy(pj->copy.data(), pj->scratch.data() + (pj->scratch.size() - pj->copy.size()), pj->copy.size());
        benchmark::ClobberMemory();
        return true;
      });
  }
  g_jobs.push_back(std::move(job));
}

void AddWriteJob(const WriteCase& wc) {
  auto job = std::make_unique<Job>();
  Job* pj = job.get();
  pj->strJob = wc.szJob;
  pj->fWrite = true;
  const std::string strSource = g_strData + "/images/" + wc.szSource;
  HRESULT hr = g_module.ReadFrame(strSource, &pj->format, &pj->bits);
  if (hr != AVIERR_OK || !DibToSource(pj->format, pj->bits, &pj->source)) {
    pj->strRefusal = "no source picture: " + strSource + " " + ResultName(hr);
    g_jobs.push_back(std::move(job));
    return;
  }
  const RgbImage want = SourceToRgb(pj->source);
  pj->strOutPath = ScratchName("w", wc.szExtension);
  hr = g_module.WriteFrame(pj->strOutPath, pj->format, pj->bits);
  if (hr != AVIERR_OK) {
    pj->strRefusal = "ours refuses: " + ResultName(hr);
  } else {
    MemoryFile written;
    LoadFile(pj->strOutPath, &written);
    pj->cbWritten = written.cb;
    pj->strSizes = "bytes: ours " + std::to_string(written.cb);
    // Our file, decoded by each peer that reads the format.
    Decoders readers = PeerDecodersFor(wc.kind);
    for (auto& pdec : readers) {
      RgbImage theirs;
      if (!pdec->Decode(written) || !pdec->Pixels(&theirs))
        pj->checks.push_back(std::string(pdec->Name()) + " reading ours: refuses it");
      else
        pj->checks.push_back(std::string(pdec->Name()) + " reading ours: " + ComparePixels(want, theirs));
    }
    pj->strOurs = Register(pj->strJob + " | ours", [pj] {
      return g_module.WriteFrame(pj->strOutPath, pj->format, pj->bits) == AVIERR_OK;
    });
    if (!g_strBaseline.empty()) {
      // The baseline must write the same file, byte for byte.
      pj->strBaselinePath = ScratchName("baseline", wc.szExtension);
      MemoryFile baseline;
      const bool fSame = g_baseline.WriteFrame(pj->strBaselinePath, pj->format, pj->bits) == AVIERR_OK &&
                         LoadFile(pj->strBaselinePath, &baseline) && baseline.bytes == written.bytes;
      pj->checks.push_back(fSame ? "baseline: same" : "baseline: other bytes");
      pj->strBaseline = Register(pj->strJob + " | baseline", [pj] {
        return g_baseline.WriteFrame(pj->strBaselinePath, pj->format, pj->bits) == AVIERR_OK;
      });
    }
  }
  pj->encoders = PeerEncodersFor(wc.kind);
  for (auto& penc : pj->encoders) {
    PeerEncoder* p = penc.get();
    std::vector<std::uint8_t> out;
    if (!p->Encode(pj->source, &out)) {
      pj->checks.push_back(std::string(p->Name()) + ": cannot write it");
      continue;
    }
    // The peer's file, decoded by the first peer that reads the format, must
    // hold the same picture: the peer has done the whole job.
    Decoders readers = PeerDecodersFor(wc.kind);
    if (!readers.empty()) {
      MemoryFile theirs;
      theirs.cb = out.size();
      theirs.bytes = out;
      theirs.bytes.resize(out.size() + kcbPadding, 0);
      RgbImage img;
      const bool fRead = readers[0]->Decode(theirs) && readers[0]->Pixels(&img);
      pj->checks.push_back(std::string(p->Name()) + "'s file in " + readers[0]->Name() + ": " +
                           (fRead ? ComparePixels(want, img) : "refused"));
    }
    pj->strSizes += (pj->strSizes.empty() ? "bytes: " : ", ") + std::string(p->Name()) + " " + std::to_string(out.size());
    if (pj->cbWritten == 0) pj->cbWritten = out.size();
    pj->peers[p->Name()] = Register(pj->strJob + " | " + p->Name(), [pj, p] { return p->Encode(pj->source, nullptr); });
    // The same and the file written from the peer's buffer as the floor
    // writes it (the same tmpfs): the whole job ours does.
    const std::string strPeerFile = ScratchName((std::string("peer-") + p->Name()).c_str(), wc.szExtension);
    pj->peersFile[p->Name()] = Register(pj->strJob + " | " + p->Name() + " + file", [pj, p, strPeerFile] {
      return p->Encode(pj->source, nullptr) && WriteWholeFile(strPeerFile, p->Data(), p->Size());
    });
    pj->peerFiles.push_back(strPeerFile);
  }
  if (pj->cbWritten != 0) {
    pj->scratch.assign(pj->cbWritten, 0x5A);
    const std::string strFloor = ScratchName("floor", wc.szExtension);
    pj->floors.push_back(Register(pj->strJob + " | floor: file write", [pj, strFloor] {
      return WriteWholeFile(strFloor, pj->scratch.data(), pj->scratch.size());
    }));
  }
  g_jobs.push_back(std::move(job));
}

// Keeps each benchmark's time per iteration in milliseconds (the median when
// there are repetitions) as the console shows it.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours on a terminal only, so that a log reads plainly.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const bool fMedian = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !fMedian) continue;
      const std::string& strName = r.run_name.function_name;
      if (fMedian || !m_medians.count(strName)) g_msByName[strName] = r.real_accumulated_time / r.iterations * 1e3;
      if (fMedian) m_medians[strName] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, bool> m_medians;
};

std::string Ms(double ms) {
  char sz[32];
  std::snprintf(sz, sizeof(sz), ms < 10 ? "%.3f" : ms < 100 ? "%.2f" : "%.1f", ms);
  return sz;
}

std::string Ratio(double ours, double other) {
  if (ours <= 0 || other <= 0) return "";
  char sz[48];
  if (ours >= other) std::snprintf(sz, sizeof(sz), "%.2f × slower", ours / other);
  else std::snprintf(sz, sizeof(sz), "%.2f × faster", other / ours);
  return sz;
}

double Time(const std::string& strName) {
  auto it = g_msByName.find(strName);
  return it == g_msByName.end() ? -1 : it->second;
}

std::string Summary() {
  std::ostringstream os;
  const bool fBaseline = !g_strBaseline.empty();
  os << "| job | ours, ms |" << (fBaseline ? " baseline, ms |" : "");
  for (const char* sz : g_rgszPeers) os << " " << sz << ", ms |";
  os << " floor, ms | ours ÷ fastest peer |" << (fBaseline ? " baseline ÷ fastest peer |" : "")
     << " fastest peer + file, ms | ours ÷ it |" << (fBaseline ? " baseline ÷ it |" : "")
     << " ours ÷ floor | pixels |\n|---|---|" << (fBaseline ? "---|" : "");
  for (size_t i = 0; i < std::size(g_rgszPeers); i++) os << "---|";
  os << "---|---|" << (fBaseline ? "---|" : "") << "---|---|" << (fBaseline ? "---|" : "") << "---|---|\n";
  for (const auto& pj : g_jobs) {
    const double ours = pj->strOurs.empty() ? -1 : Time(pj->strOurs);
    os << "| " << pj->strJob << " | " << (ours >= 0 ? Ms(ours) : pj->strRefusal.empty() ? "—" : pj->strRefusal) << " |";
    const double baseline = pj->strBaseline.empty() ? -1 : Time(pj->strBaseline);
    if (fBaseline) os << " " << (baseline >= 0 ? Ms(baseline) : "") << " |";
    double fastest = -1;
    for (const char* sz : g_rgszPeers) {
      auto it = pj->peers.find(sz);
      const double t = it == pj->peers.end() ? -1 : Time(it->second);
      os << " " << (t >= 0 ? Ms(t) : "") << " |";
      if (t >= 0 && (fastest < 0 || t < fastest)) fastest = t;
    }
    // The floor of a read is reading the file and copying the pixels.
    double floor = 0;
    std::string strFloor;
    for (const std::string& s : pj->floors) {
      const double t = Time(s);
      if (t < 0) continue;
      floor += t;
      strFloor += (strFloor.empty() ? "" : " + ") + Ms(t);
    }
    if (pj->floors.size() > 1 && floor > 0) strFloor += " = " + Ms(floor);
    const double floorInOne = pj->strFloorInOne.empty() ? -1 : Time(pj->strFloorInOne);
    if (floorInOne >= 0) strFloor += " (in one go " + Ms(floorInOne) + ")";
    os << " " << strFloor << " | " << Ratio(ours, fastest) << " | ";
    if (fBaseline) os << Ratio(baseline, fastest) << " | ";
    // A writer's peers encode to memory; the same peer writing its file
    // does the job ours does.
    double fastestFile = -1;
    std::string strFastestFile;
    for (const auto& [strPeer, strBench] : pj->peersFile) {
      const double t = Time(strBench);
      if (t >= 0 && (fastestFile < 0 || t < fastestFile)) {
        fastestFile = t;
        strFastestFile = strPeer + " " + Ms(t);
      }
    }
    os << strFastestFile << " | " << Ratio(ours, fastestFile) << " | ";
    if (fBaseline) os << Ratio(baseline, fastestFile) << " | ";
    os << Ratio(ours, floor) << " | ";
    for (size_t i = 0; i < pj->checks.size(); i++) os << (i ? "; " : "") << pj->checks[i];
    if (!pj->strSizes.empty()) os << "; " << pj->strSizes;
    os << " |\n";
  }
  return os.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rgArgs;
  for (int i = 0; i < argc; i++) {
    const std::string s = argv[i];
    if (s.rfind("--data=", 0) == 0) g_strData = s.substr(7);
    else if (s.rfind("--module=", 0) == 0) g_strModule = s.substr(9);
    else if (s.rfind("--summary=", 0) == 0) g_strSummary = s.substr(10);
    else if (s.rfind("--only=", 0) == 0) g_strOnly = s.substr(7);
    else if (s.rfind("--baseline=", 0) == 0) g_strBaseline = s.substr(11);
    else rgArgs.push_back(argv[i]);
  }
  int cArgs = static_cast<int>(rgArgs.size());
  benchmark::Initialize(&cArgs, rgArgs.data());
  if (benchmark::ReportUnrecognizedArguments(cArgs, rgArgs.data())) return 2;

  std::string strError;
  if (!g_module.Load(g_strModule, &strError)) {
    std::fprintf(stderr, "pictrain_compare: %s\n", strError.c_str());
    return 3;
  }
  if (!g_strBaseline.empty() && !g_baseline.Load(g_strBaseline, &strError)) {
    std::fprintf(stderr, "pictrain_compare: %s\n", strError.c_str());
    return 3;
  }
  const auto fWanted = [](const char* szJob) { return std::string(szJob).find(g_strOnly) != std::string::npos; };
  for (const ReadCase& rc : g_rgReadCases)
    if (fWanted(rc.szJob)) AddReadJob(rc);
  for (const WriteCase& wc : g_rgWriteCases)
    if (fWanted(wc.szJob)) AddWriteJob(wc);

  bool fMismatch = false;
  for (const auto& pj : g_jobs)
    for (const std::string& s : pj->checks)
      if (s.find(": same") == std::string::npos && s.find("(not timed)") == std::string::npos) {
        std::fprintf(stderr, "pixel check: %s: %s\n", pj->strJob.c_str(), s.c_str());
        fMismatch = true;
      }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string strSummary = Summary();
  std::printf("\n%s", strSummary.c_str());
  if (!g_strSummary.empty()) std::ofstream(g_strSummary) << strSummary;
  for (const auto& pj : g_jobs)
    for (const std::string& str : {pj->strOutPath, pj->strBaselinePath})
      if (!str.empty()) std::remove(str.c_str());
  for (const WriteCase& wc : g_rgWriteCases) std::remove(ScratchName("floor", wc.szExtension).c_str());
  for (const auto& pj : g_jobs)
    for (const std::string& str : pj->peerFiles) std::remove(str.c_str());
  return fMismatch ? 1 : 0;
}
