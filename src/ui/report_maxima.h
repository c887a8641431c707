#pragma once
// The largest similarity of every report of a run, kept in one byte each so that the
// window can tell, after the run, how many reports would have detected at another
// threshold. Only the newest reports are kept, up to a capacity the caller derives
// from a span of audio (24 hours at the run's report rate).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CReportMaxima {
public:
    // Highest threshold percent the window takes.
    static constexpr int kMaxThresholdPercent = 100;

    // Forgets every report and keeps at most `capacity` (at least 1) from now on.
    void Reset(std::size_t capacity);
    // Adds a report's largest similarity (-1.0: nothing was evaluated, never detects).
    // When full, the oldest report kept makes way.
    void Add(double maxSimilarity);

    // Reports kept (at most the capacity).
    std::size_t Count() const { return m_count; }
    // Reports added since Reset, those that made way included.
    std::uint64_t Added() const { return m_added; }
    // Kept reports that would have detected at thresholdPercent (clamped to 0 .. 100):
    // those whose largest similarity is strictly above thresholdPercent / 100, as the
    // analysis compares.
    std::size_t CountDetecting(int thresholdPercent) const;

    // How many of the thresholds 0, 1, .. 100 percent a similarity exceeds (0 .. 101):
    // the report detects at threshold t exactly when t is below this.
    static std::uint8_t ThresholdsExceeded(double maxSimilarity);

private:
    std::vector<std::uint8_t> m_levels;  // ThresholdsExceeded per report, a ring once full
    std::size_t m_capacity = 1;
    std::size_t m_next = 0;   // ring slot the next report goes to once full
    std::size_t m_count = 0;  // reports kept
    std::uint64_t m_added = 0;
    // Reports kept per ThresholdsExceeded value, so a count costs 101 additions.
    std::array<std::size_t, kMaxThresholdPercent + 2> m_histogram{};
};
