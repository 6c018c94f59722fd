// The progress line on a terminal: frames, frames per second, elapsed time
// and the time left. Nothing at all when standard error is no terminal or
// under -q.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
 public:
  explicit Progress(std::uint64_t cTotal);
  // cDone frames are done; redrawn at most ten times a second, and always
  // for the last frame.
  void Show(std::uint64_t cDone);
  // Ends the line, so that a message can follow on its own line.
  void Finish();

 private:
  std::uint64_t m_cTotal;
  bool m_fShown = false;
  bool m_fOn;
  std::chrono::steady_clock::time_point m_tStart;
  std::chrono::steady_clock::time_point m_tDrawn;
};
