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
    // Input level: the largest |input value| (0 .. 1 of full scale, before the high-pass;
    // a 16-bit -32768 gives 1.0) in the new input of the intervals from the one in which
    // the previous report ended to the one in which this report ended (the values that
    // completed each interval). -1.0 when not measured.
    double inputPeak = -1.0;
    // Where the reference's first value lies in the input at the lag of maxSimilarity
    // (the first such lag): values at the detection rate counted from the run's first
    // (0 ..). -1 when none was evaluated.
    std::int64_t peakLag = -1;
};
