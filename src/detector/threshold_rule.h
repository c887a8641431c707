#pragma once
// The threshold rule: a report is detected when its similarity is strictly greater than
// Threshold / 100, Threshold being a whole percent (1 .. 100 in a run; the sweep and the
// window's counts also ask at 0). The analysis defines it; every other place that asks
// whether a similarity detects at a threshold asks here, so a similarity on a boundary
// (0.65 against 65 / 100.0) goes the same way everywhere.
#include <cstdint>

// Threshold / 100 as the analysis holds it: the unsigned percent converted to double
// (exact) and divided by 100.0 in double precision.
inline double ThresholdFraction(std::uint32_t thresholdPercent) {
    return thresholdPercent / 100.0;
}

// True when a similarity (-1 .. 1; -1 when no lag was evaluated) detects against a
// threshold fraction: strictly above it. Equal does not detect; NaN never does.
inline bool ExceedsThreshold(double similarity, double thresholdFraction) {
    return similarity > thresholdFraction;
}

// The rule for a threshold given as a percent.
inline bool DetectsAtThreshold(double similarity, std::uint32_t thresholdPercent) {
    return ExceedsThreshold(similarity, ThresholdFraction(thresholdPercent));
}
