#pragma once
// A progress bar on standard error for long scans of recordings, redrawn at most ten
// times a second and wiped when done.
#include <chrono>
#include <string>

class CScanProgress {
public:
    // enabled: draw at all (standard error is a terminal and there is enough to scan).
    explicit CScanProgress(bool enabled) : m_enabled(enabled) {}
    ~CScanProgress() { Clear(); }
    CScanProgress(const CScanProgress&) = delete;
    CScanProgress& operator=(const CScanProgress&) = delete;

    // Shows `name` at fraction (0 .. 1) done, unless the last drawing is under 100 ms old.
    void Show(const std::string& name, double fraction);
    // Wipes the bar from the line, so messages start on a clean line.
    void Clear();

private:
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};
