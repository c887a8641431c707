#include "ui/report_maxima.h"

#include <algorithm>
#include <cmath>

namespace {

// The analysis's threshold fraction for a percent: Threshold / 100 in double precision.
double Fraction(int percent) {
    return static_cast<double>(percent) / 100.0;
}

}  // namespace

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
    // The comparisons are made as the analysis makes them, so rounding at a boundary
    // (0.65 against 65 / 100.0) goes the same way; NaN exceeds nothing.
    if (!(maxSimilarity > Fraction(0))) return 0;
    int t = static_cast<int>(std::min(std::floor(maxSimilarity * 100.0), 100.0));
    while (t > 0 && !(maxSimilarity > Fraction(t))) --t;
    while (t < kMaxThresholdPercent && maxSimilarity > Fraction(t + 1)) ++t;
    return static_cast<std::uint8_t>(t + 1);
}
