/*
 * Draws a 30-column bar on standard error, redrawing in place with a carriage return and skipping
 * a draw within 100 ms of the last; Clear erases only after something was drawn.
 */
#include "scan/scan_progress.h"

#include <cstdio>

void CScanProgress::Show(const std::string& name, double fraction) {
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    const int width = 30;
    // A fraction of 0.5 gives 15 '#' and 50%.
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(stderr, "\r[%-*s] %3d%% %s", width,
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 static_cast<int>(fraction * 100.0), name.c_str());
    m_shown = true;
}

void CScanProgress::Clear() {
    if (m_shown) std::fprintf(stderr, "\r\033[K");
    m_shown = false;
}
