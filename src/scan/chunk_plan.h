#pragma once
// Where a recording may be cut so that its parts, each analysed from a fresh start,
// give exactly the reports of analysing it whole. A part must start where the power of
// the window is summed in full (every PowerRecalcRate-th interval: the sliding sums
// carry rounding from one interval to the next until then) and where a report begins
// (so no report spans two parts). The high-pass runs through the whole recording, so
// its state at the cut comes from filtering everything before it, which is cheap.
#include <cstdint>

struct ChunkPlanInput {
    std::uint32_t analysisDigit = 12;      // intervals of N = 2^digit samples
    std::int32_t powerRecalcRate = 100;    // full power sum every R-th interval; 0 acts as 1
    std::int32_t lagsPerReport = 1024;     // samples per pixel, at least 1
    std::uint32_t lagsPerInterval = 4096;  // lags counted per interval: N for each sample
};

// A part's length in samples: the smallest run of whole intervals that ends at a
// full power sum and a report boundary, repeated up to about targetSamples; 0 when that
// smallest run is longer than maxSamples (the recording is then analysed whole).
std::uint64_t ChunkSamples(const ChunkPlanInput& input, std::uint64_t targetSamples,
                           std::uint64_t maxSamples);
