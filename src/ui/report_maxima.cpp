#include "ui/report_maxima.h"

#include <algorithm>
#include <cmath>

#include "detector/threshold_rule.h"

void CReportMaxima::Reset(std::size_t capacity) {
    m_levels.clear();
    m_levels.shrink_to_fit();
    m_capacity = std::max<std::size_t>(capacity, 1);
    m_next = 0;
    m_count = 0;
    m_added = 0;
    m_histogram.fill(0);
}

void CReportMaxima::Add(double maxSimilarity) {
    const std::uint8_t level = ThresholdsExceeded(maxSimilarity);
    ++m_added;
    ++m_histogram[level];
    // The ring grows with the run, so a short run costs only its own reports.
    if (m_levels.size() < m_capacity) {
        m_levels.push_back(level);
        ++m_count;
        return;
    }
    --m_histogram[m_levels[m_next]];
    m_levels[m_next] = level;
    m_next = (m_next + 1) % m_capacity;
}

std::size_t CReportMaxima::CountDetecting(int thresholdPercent) const {
    const int t = std::clamp(thresholdPercent, 0, kMaxThresholdPercent);
    std::size_t count = 0;
    for (std::size_t level = static_cast<std::size_t>(t) + 1; level < m_histogram.size(); ++level) {
        count += m_histogram[level];
    }
    return count;
}

std::uint8_t CReportMaxima::ThresholdsExceeded(double maxSimilarity) {
    // The analysis's own rule decides at every threshold, so rounding at a boundary
    // (0.65 against 65 / 100.0) goes the same way; NaN exceeds nothing. The floor only
    // finds where to start looking, t in 0 .. 100.
    if (!DetectsAtThreshold(maxSimilarity, 0)) return 0;
    int t = static_cast<int>(std::min(std::floor(maxSimilarity * 100.0), 100.0));
    while (t > 0 && !DetectsAtThreshold(maxSimilarity, static_cast<std::uint32_t>(t))) --t;
    while (t < kMaxThresholdPercent &&
           DetectsAtThreshold(maxSimilarity, static_cast<std::uint32_t>(t + 1))) {
        ++t;
    }
    return static_cast<std::uint8_t>(t + 1);
}
