// Drawing the progress line over itself on standard error.
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "text.h"

namespace {
std::string Clock(double dblSeconds) {
  const auto c = static_cast<unsigned long long>(dblSeconds + 0.5);
  char sz[32];
  if (c >= 3600)
    std::snprintf(sz, sizeof(sz), "%llu:%02llu:%02llu", c / 3600, c / 60 % 60, c % 60);
  else
    std::snprintf(sz, sizeof(sz), "%llu:%02llu", c / 60, c % 60);
  return sz;
}
}  // namespace

Progress::Progress(std::uint64_t cTotal)
    : m_cTotal(cTotal), m_fOn(isatty(STDERR_FILENO) != 0 && !IsQuiet()), m_tStart(std::chrono::steady_clock::now()) {}

void Progress::Show(std::uint64_t cDone) {
  if (!m_fOn) return;
  const auto tNow = std::chrono::steady_clock::now();
  if (m_fShown && cDone != m_cTotal && tNow - m_tDrawn < std::chrono::milliseconds(100)) return;
  m_tDrawn = tNow;
  const double dblElapsed = std::chrono::duration<double>(tNow - m_tStart).count();
  const double dblFps = dblElapsed > 0 ? static_cast<double>(cDone) / dblElapsed : 0.0;
  constexpr int kcchBar = 30;
  const int cchDone = m_cTotal != 0 ? static_cast<int>(cDone * kcchBar / m_cTotal) : kcchBar;
  std::string strBar(static_cast<std::size_t>(cchDone), '#');
  strBar.append(static_cast<std::size_t>(kcchBar - cchDone), '.');
  const std::string strEta = dblFps > 0 ? Clock(static_cast<double>(m_cTotal - cDone) / dblFps) : "-";
  std::fprintf(stderr, "\r[%s] %llu/%llu frames  %.1f fps  %s elapsed  ETA %s ", strBar.c_str(),
               static_cast<unsigned long long>(cDone), static_cast<unsigned long long>(m_cTotal), dblFps,
               Clock(dblElapsed).c_str(), strEta.c_str());
  std::fflush(stderr);
  m_fShown = true;
}

void Progress::Finish() {
  if (m_fShown) std::fputc('\n', stderr);
  m_fShown = false;
}
