// Drawing the progress line over itself on standard error.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
// The terminal's columns; 80 when it does not say.
int TerminalWidth() {
  struct winsize ws {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
  return ws.ws_col;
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
  const std::string strEta = dblFps > 0 ? Clock(static_cast<double>(m_cTotal - cDone) / dblFps) : "-";
  char szText[160];
  std::snprintf(szText, sizeof(szText), "%llu/%llu frames  %.1f fps  %s elapsed  ETA %s",
                static_cast<unsigned long long>(cDone), static_cast<unsigned long long>(m_cTotal), dblFps,
                Clock(dblElapsed).c_str(), strEta.c_str());
  // The line fits the terminal as it is now (asked at each redraw, so a
  // resize is followed): the bar shrinks first, then the text is cut. A
  // line one column short of the width never wraps, and the rest of the
  // old line is cleared.
  const int cchWidth = TerminalWidth();
  const int cchText = static_cast<int>(std::strlen(szText));
  const int cchBar = std::min(30, cchWidth - 1 - cchText - 3);
  std::string strLine;
  if (cchBar >= 5) {
    const int cchDone = m_cTotal != 0 ? static_cast<int>(cDone * static_cast<std::uint64_t>(cchBar) / m_cTotal) : cchBar;
    strLine.push_back('[');
    strLine.append(static_cast<std::size_t>(cchDone), '#');
    strLine.append(static_cast<std::size_t>(cchBar - cchDone), '.');
    strLine.append("] ");
  }
  strLine += szText;
  if (static_cast<int>(strLine.size()) > cchWidth - 1) strLine.resize(static_cast<std::size_t>(std::max(cchWidth - 1, 0)));
  std::fprintf(stderr, "\r%s\x1b[K", strLine.c_str());
  std::fflush(stderr);
  m_fShown = true;
}

void Progress::Finish() {
  if (m_fShown) std::fputc('\n', stderr);
  m_fShown = false;
}
