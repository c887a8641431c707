/*
 * Finds a part length in whole intervals of 2^analysisDigit samples: the least common multiple of
 * the power recalculation period and the report period, both counted in intervals, scaled toward
 * targetSamples and capped at maxSamples.
 */
#include "scan/chunk_plan.h"

#include <numeric>

std::uint64_t ChunkSamples(const ChunkPlanInput& input, std::uint64_t targetSamples,
                           std::uint64_t maxSamples) {
    if (input.analysisDigit >= 40 || input.lagsPerReport < 1 || input.lagsPerInterval == 0) {
        return 0;
    }
    const std::uint64_t n = std::uint64_t{1} << input.analysisDigit;
    const std::uint64_t recalc =
        input.powerRecalcRate > 1 ? static_cast<std::uint64_t>(input.powerRecalcRate) : 1;
    // Interval i starts a report when i * lagsPerInterval is a multiple of lagsPerReport.
    const std::uint64_t perReport = static_cast<std::uint64_t>(input.lagsPerReport);
    const std::uint64_t reportStep =
        perReport / std::gcd<std::uint64_t>(input.lagsPerInterval, perReport);
    // With the defaults, gcd(4096, 1024) = 1024 gives reportStep 1 and lcm(100, 1) = 100
    // intervals, so the smallest part is 409600 samples.
    const std::uint64_t intervals = std::lcm(recalc, reportStep);
    // Checked by division, so intervals * n cannot overflow.
    if (intervals > maxSamples / n) return 0;
    const std::uint64_t smallest = intervals * n;
    if (smallest > maxSamples) return 0;
    std::uint64_t repeats = targetSamples / smallest;
    if (repeats == 0) repeats = 1;
    if (repeats > maxSamples / smallest) repeats = maxSamples / smallest;
    return smallest * repeats;
}
