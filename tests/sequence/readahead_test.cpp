// Frames read ahead for a host reading in order: every call gives the same
// code, bytes and reason as with reading ahead off, whatever happens to the
// files between the calls and whatever fails in the worker; the worker's
// frame is taken when nothing changed; the last Release waits for it.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "sequence/readahead.h"
#include "sequence/sequence_fixture.h"

namespace {

// What one call gave the host: its code, the bytes it wrote and counted,
// and the object's last failure as GetLastReason tells it after the call.
struct Outcome {
  HRESULT hr;
  LONG cb, cSamples;
  Bytes bytes;
  HRESULT hrLast;
  LONG lLastPos;
  std::string strReason;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << HexResult(o.hr) << " cb " << o.cb << " samples " << o.cSamples << " bytes " << o.bytes.size()
            << " last " << HexResult(o.hrLast) << " at " << o.lLastPos << " '" << o.strReason << "'";
}

constexpr LONG kcx = 64, kcy = 48;
constexpr int kcFrames = 10;

}  // namespace

class ReadAheadTest : public SequenceTest {
 protected:
  std::string Name(int i) { return m_dir / ("R0" + std::to_string(i) + ".BMP"); }
  // A 24-bit frame kcx x kcy whose bytes are all v.
  Bytes Frame(BYTE v) { return MakeBMPFile(kcx, kcy, 24, {}, Bytes(static_cast<size_t>(kcx * 3 * kcy), v)); }
  // Puts the file's times a minute back: a frame file as a player meets it,
  // long written (one written just now is never taken from the worker).
  void Age(const std::string& path) {
    struct timespec rgts[2] = {};
    clock_gettime(CLOCK_REALTIME, &rgts[0]);
    rgts[0].tv_sec -= 60;
    rgts[1] = rgts[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), rgts, 0), 0);
  }
  // Ten frames, frame i filled with 10 i; frame iBad, when given, a bitmap
  // cut short.
  void WriteFrames(int iBad = -1) {
    for (int i = 0; i < kcFrames; i++) {
      WriteBytes(Name(i), i == iBad ? Bytes{'B', 'M', 1, 2, 3, 4, 5, 6} : Frame(BYTE(10 * i)));
      Age(Name(i));
    }
  }

  // The host's calls, each recorded.
  Outcome Last(HRESULT hr, LONG cb, LONG cSamples, Bytes bytes) {
    Outcome o{hr, cb, cSamples, std::move(bytes), S_OK, -1, {}};
    char sz[kcchFailReason] = {};
    Object()->m_Pictrain.GetLastReason(&o.hrLast, &o.lLastPos, sz, sizeof(sz));
    o.strReason = sz;
    return o;
  }
  Outcome Read(LONG lPos) {
    Bytes bits(static_cast<size_t>(kcx * 3 * kcy) + 16, 0xEE);
    LONG cb = -1, cSamples = -1;
    HRESULT hr = Stream()->Read(lPos, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, &cSamples);
    return Last(hr, cb, cSamples, bits);
  }
  Outcome SizeQuery(LONG lPos) {
    LONG cb = -1, cSamples = -1;
    HRESULT hr = Stream()->Read(lPos, 1, nullptr, 0, &cb, &cSamples);
    return Last(hr, cb, cSamples, {});
  }
  Outcome ReadFormat(LONG lPos) {
    Bytes format(64, 0xEE);
    LONG cb = static_cast<LONG>(format.size());
    HRESULT hr = Stream()->ReadFormat(lPos, format.data(), &cb);
    return Last(hr, cb, 0, format);
  }
  Outcome TopDown(LONG lPos) {
    Bytes rows(static_cast<size_t>(kcx * 3 * kcy), 0xEE);
    HRESULT hr = Object()->m_Pictrain.ReadFrameTopDown(lPos, rows.data(), static_cast<LONG>(rows.size()), kcx * 3);
    return Last(hr, 0, 0, rows);
  }

  // A script of the host's: calls, each giving an outcome, and changes to
  // the files between them (giving none).
  using Step = std::function<void(std::vector<Outcome>*)>;
  Step R(LONG lPos) {
    return [this, lPos](std::vector<Outcome>* p) { p->push_back(Read(lPos)); };
  }
  Step Q(LONG lPos) {
    return [this, lPos](std::vector<Outcome>* p) { p->push_back(SizeQuery(lPos)); };
  }
  Step F(LONG lPos) {
    return [this, lPos](std::vector<Outcome>* p) { p->push_back(ReadFormat(lPos)); };
  }
  Step T(LONG lPos) {
    return [this, lPos](std::vector<Outcome>* p) { p->push_back(TopDown(lPos)); };
  }
  // Another file moved over frame i (aged as the one it replaces).
  Step Replace(int i) {
    return [this, i](std::vector<Outcome>*) {
      const std::string strNew = m_dir / "new.tmp";
      WriteBytes(strNew, Frame(0x77));
      Age(strNew);
      ASSERT_EQ(std::rename(strNew.c_str(), Name(i).c_str()), 0);
    };
  }
  // Frame i rewritten in place with bytes of the same length, its times put
  // back to what they were: only the file's change time tells.
  Step Rewrite(int i) {
    return [this, i](std::vector<Outcome>*) {
      struct stat st;
      ASSERT_EQ(stat(Name(i).c_str(), &st), 0);
      WriteBytes(Name(i), Frame(0x55));
      struct timespec rgts[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, Name(i).c_str(), rgts, 0), 0);
    };
  }
  Step Delete(int i) {
    return [this, i](std::vector<Outcome>*) { ASSERT_EQ(std::remove(Name(i).c_str()), 0); };
  }
  // Waits, as a host working on a frame does (and long enough for the
  // worker to have read its frame before the files change).
  Step Work(int ms) {
    return [ms](std::vector<Outcome>*) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }

  // Plays the script over fresh frame files with PICTRAIN_READAHEAD set to
  // szMode; the outcomes, and the opens made on the host's thread in
  // *pcOpens (a worker's opens are its own).
  std::vector<Outcome> Play(const char* szMode, const std::vector<Step>& steps, int iBad = -1,
                            long* pcOpens = nullptr) {
    ScopedEnvironment mode(kszReadAheadVariable, szMode);
    WriteFrames(iBad);
    std::vector<Outcome> outcomes;
    EXPECT_EQ(Open(Name(0)), AVIERR_OK);
    const long cOpens = PlatformCallCount(SVC_OPEN);
    for (const Step& step : steps) step(&outcomes);
    if (pcOpens != nullptr) *pcOpens = PlatformCallCount(SVC_OPEN) - cOpens;
    Close();
    return outcomes;
  }

  std::vector<Step> InOrder(int cFrames = kcFrames) {
    std::vector<Step> steps;
    for (int i = 0; i < cFrames; i++) steps.push_back(R(i));
    return steps;
  }
};

TEST_F(ReadAheadTest, EveryScriptGivesWhatItGivesWithoutReadingAhead) {
  struct Row {
    const char* szName;
    std::vector<Step> steps;
    int iBad;
  } rows[] = {
      {"in order", InOrder(), -1},
      {"a frame that fails to read in the middle", InOrder(), 5},
      {"a frame replaced by another file", {R(0), R(1), R(2), Work(30), Replace(3), R(3), R(4)}, -1},
      {"a frame rewritten in place, its times put back", {R(0), R(1), R(2), Work(30), Rewrite(3), R(3), R(4)}, -1},
      {"a frame deleted", {R(0), R(1), R(2), Work(30), Delete(3), R(3), R(4), R(5)}, -1},
      {"a seek backwards", {R(0), R(1), R(2), R(3), R(4), R(1), R(2), R(3)}, -1},
      {"ReadFormat between Reads", {R(0), F(1), R(1), F(2), R(2), F(5), R(3), R(4), F(5), R(5)}, -1},
      {"size queries, the same frame twice and top-down reads", {Q(0), R(0), Q(1), R(1), R(1), T(2), T(3), R(4)}, -1},
      {"past the end", {R(7), R(8), R(9), R(10), R(9)}, -1},
  };
  for (const Row& r : rows) {
    long cOpensOff = 0, cOpensOn = 0;
    const std::vector<Outcome> off = Play("0", r.steps, r.iBad, &cOpensOff);
    const std::vector<Outcome> on = Play("1", r.steps, r.iBad, &cOpensOn);
    ASSERT_EQ(on.size(), off.size()) << r.szName;
    for (size_t i = 0; i < on.size(); i++) EXPECT_EQ(on[i], off[i]) << r.szName << ", call " << i;
    // The worker did read: the host opened fewer files itself.
    EXPECT_LT(cOpensOn, cOpensOff) << r.szName;
  }
}

TEST_F(ReadAheadTest, InOrderReadsTakeTheWorkersFrames) {
  long cOpens = 0;
  const std::vector<Outcome> on = Play("1", InOrder(), -1, &cOpens);
  // Frame 0 came with Open and frame 1 was read by the host (a run needs
  // two reads in order); every frame after came from the worker.
  EXPECT_EQ(cOpens, 1);
  for (int i = 0; i < kcFrames; i++) EXPECT_EQ(on[i].bytes[0], BYTE(10 * i)) << i;
}

TEST_F(ReadAheadTest, AFrameWrittenJustNowIsReadAgain) {
  // Its time cannot vouch for it: a rewrite within the clock's tick would
  // keep it. Each frame is read in the call, as without a worker.
  ScopedEnvironment mode(kszReadAheadVariable, "1");
  for (int i = 0; i < kcFrames; i++) WriteBytes(Name(i), Frame(BYTE(10 * i)));
  ASSERT_EQ(Open(Name(0)), AVIERR_OK);
  const long cStart = PlatformCallCount(SVC_OPEN);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Read(i).bytes[0], BYTE(10 * i));
  EXPECT_EQ(PlatformCallCount(SVC_OPEN) - cStart, 3);
  // Gone (its worker joined) before the environment is put back.
  Close();
}

TEST_F(ReadAheadTest, OnlyAHostThatWorksOnEachFrameHasFramesReadAhead) {
  // Left to the host's pace: reads one after another at once are all the
  // host's own; with a few milliseconds of work after each, the worker's.
  long cOpensWorking = 0;
  std::vector<Step> steps;
  for (int i = 0; i < kcFrames; i++) {
    steps.push_back(R(i));
    steps.push_back(Work(3));
  }
  Play(nullptr, steps, -1, &cOpensWorking);
  EXPECT_LT(cOpensWorking, kcFrames - 3);
}

TEST_F(ReadAheadTest, WhateverFailsInTheWorkerIsNotReported) {
  long cOpensOff = 0;
  const std::vector<Outcome> off = Play("0", InOrder(6), -1, &cOpensOff);
  for (PLATFORMSERVICE svc : {SVC_ALLOC, SVC_OPEN, SVC_READ, SVC_SEEK}) {
    // Each of the worker's first calls of the service failing in turn (a
    // frame of this size makes fewer than 12 of each).
    for (long n = 1; n <= 12; n++) {
      PlatformResetFaults();
      PlatformFailNthInWorkers(svc, n);
      const std::vector<Outcome> on = Play("1", InOrder(6));
      ASSERT_EQ(on.size(), off.size());
      for (size_t i = 0; i < on.size(); i++) EXPECT_EQ(on[i], off[i]) << svc << " " << n << ", call " << i;
    }
  }
  // No thread to be had: no read-ahead, no error.
  for (long n = 1; n <= 3; n++) {
    PlatformResetFaults();
    PlatformFailNth(SVC_THREAD, n);
    const std::vector<Outcome> on = Play("1", InOrder(6));
    for (size_t i = 0; i < on.size(); i++) EXPECT_EQ(on[i], off[i]) << "thread " << n << ", call " << i;
  }
}

TEST_F(ReadAheadTest, TheLastReleaseWaitsForTheWorker) {
  // Frames large enough that the worker is still reading when the object
  // goes; the fixture checks that no file, block or object is left.
  ScopedEnvironment mode(kszReadAheadVariable, "1");
  const LONG cx = 1600, cy = 1200;
  const Bytes big = MakeBMPFile(cx, cy, 24, {}, Bytes(static_cast<size_t>(cx * 3 * cy), 9));
  for (int i = 0; i < 4; i++) {
    WriteBytes(Name(i), big);
    Age(Name(i));
  }
  Bytes bits(static_cast<size_t>(cx * 3 * cy));
  for (int iRound = 0; iRound < 5; iRound++) {
    ASSERT_EQ(Open(Name(0)), AVIERR_OK);
    LONG cb = 0;
    ASSERT_EQ(Stream()->Read(0, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK);
    ASSERT_EQ(Stream()->Read(1, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK);
    Close();
  }
  // And a new Open on the same object while the worker reads.
  ASSERT_EQ(Open(Name(0)), AVIERR_OK);
  LONG cb = 0;
  ASSERT_EQ(Stream()->Read(0, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK);
  ASSERT_EQ(Stream()->Read(1, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK);
  ASSERT_EQ(m_pfile->Open(Name(1).c_str(), OF_READ), AVIERR_OK);
  ASSERT_EQ(Stream()->Read(0, 1, bits.data(), static_cast<LONG>(bits.size()), &cb, nullptr), AVIERR_OK);
  Close();
}
