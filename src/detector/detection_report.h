#pragma once
// One record per preview column: what the analysis saw over m_lagsPerReport lags.
#include <cstdint>

struct DetectionReport {
    double minSimilarity =
        -1.0;  // smallest evaluated similarity (0 .. 1); -1.0 when none was evaluated
    double maxSimilarity =
        -1.0;  // largest evaluated similarity (0 .. 1); -1.0 when none was evaluated
    std::int32_t detected = 0;  // 1 when a similarity was strictly above the threshold fraction
    std::int32_t weak = 0;      // 1 when a lag fell on live signal at or below the power floor
};
