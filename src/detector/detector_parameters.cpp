/*
 * Checks detector parameters against the rules SetParameters applies and estimates the memory a
 * run would take. The record overload first refuses negative values, which the casts would turn
 * into huge unsigned numbers, then passes on to the unsigned overload. That overload checks the
 * cheap rules first, then compares DetectorMemoryBytes with DetectorMemoryBudget. It blames
 * AnalysisDigit when the interval alone, with a single tap, is too large, and LowPassFilterSize
 * only when the filter's taps tip it over.
 */
#include "detector/detector_parameters.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

std::optional<ParameterId> FirstBrokenDetectorRule(std::uint32_t sampleRate,
                                                   std::uint32_t analysisDigit,
                                                   std::uint32_t thresholdPercent,
                                                   std::uint32_t lowFrequency,
                                                   std::uint32_t lowPassFilterSize) {
    if (sampleRate == 0) return ParameterId::SampleRate;
    if (analysisDigit == 0) return ParameterId::AnalysisDigit;
    if (thresholdPercent == 0 || thresholdPercent > 100) return ParameterId::Threshold;
    if (!LowFrequencyFitsRate(lowFrequency, sampleRate)) return ParameterId::LowFrequency;
    if (lowPassFilterSize == 0) return ParameterId::LowPassFilterSize;
    const std::uint64_t budget = DetectorMemoryBudget();
    // E.g. digit 22: 4,194,304 × 216 + 16 = 905,969,680 bytes, under 1 GiB; digit 23 takes
    // 1,811,939,344 and is refused.
    if (DetectorMemoryBytes(analysisDigit, 1) > budget) return ParameterId::AnalysisDigit;
    if (DetectorMemoryBytes(analysisDigit, lowPassFilterSize) > budget) {
        return ParameterId::LowPassFilterSize;
    }
    return std::nullopt;
}

std::uint64_t DetectorMemoryBytes(std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                                  std::uint32_t references) {
    // 2^digit samples: window 2N, correlation N and window power N doubles (32N bytes);
    // for the 2N-point transform the twiddle table (16N), the per-stage twiddles (64N),
    // the bit-reversal swaps (8N) and two complex work arrays (64N); the reference's
    // 2N-value spectrum (32N).
    constexpr std::uint64_t kBytesPerIntervalSample = 216;
    constexpr std::uint64_t kBytesPerTap = 16;
    constexpr std::uint64_t kSpectrumBytesPerIntervalSample = 32;
    // Digits of 48 and above saturate at once, which also keeps the shift below 64.
    if (analysisDigit >= 48) return UINT64_MAX;
    const std::uint64_t further = references > 1 ? references - 1u : 0u;
    const std::uint64_t perSample =
        kBytesPerIntervalSample + further * kSpectrumBytesPerIntervalSample;     // < 2^38
    const std::uint64_t taps = std::uint64_t{lowPassFilterSize} * kBytesPerTap;  // < 2^37
    // The same as checking 2^digit × perSample + taps ≤ UINT64_MAX, but without the multiplication
    // overflowing.
    if (perSample > (UINT64_MAX - taps) >> analysisDigit) return UINT64_MAX;
    // With the defaults (digit 12, 63 taps, one reference): 4096 × 216 + 1008 = 885,744 bytes.
    return (std::uint64_t{1} << analysisDigit) * perSample + taps;
}

std::uint64_t DetectorMemoryBudget() {
    constexpr std::uint64_t kBudget = std::uint64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 when the value is unavailable; the fixed 1 GiB is then the budget.
    if (pages <= 0 || pageSize <= 0) return kBudget;
    const std::uint64_t half =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
    // E.g. 1 GiB of physical memory gives a 512 MiB budget; 16 GiB gives 1 GiB.
    return std::min(kBudget, half);
}

std::optional<ParameterId> FirstBrokenDetectorRule(const DetectorParameters& p) {
    const std::pair<std::int32_t, ParameterId> values[] = {
        {p.sampleRate, ParameterId::SampleRate},
        {p.analysisDigit, ParameterId::AnalysisDigit},
        {p.threshold, ParameterId::Threshold},
        {p.lowFrequency, ParameterId::LowFrequency},
        {p.lowPassFilterSize, ParameterId::LowPassFilterSize},
        {p.powerRecalcRate, ParameterId::PowerRecalcRate},
    };
    for (const auto& [value, id] : values) {
        // Checked before the casts below, where -1 would become 4294967295 and could pass rules
        // such as threshold ≤ 100 wrongly in either direction.
        if (value < 0) return id;
    }
    return FirstBrokenDetectorRule(
        static_cast<std::uint32_t>(p.sampleRate), static_cast<std::uint32_t>(p.analysisDigit),
        static_cast<std::uint32_t>(p.threshold), static_cast<std::uint32_t>(p.lowFrequency),
        static_cast<std::uint32_t>(p.lowPassFilterSize));
}
