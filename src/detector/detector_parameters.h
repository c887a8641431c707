#pragma once
// The detector's parameters as the operator sets them, with their defaults, and the
// rules by which the detector accepts them. One record for the window's fields, the
// settings store, the detection log and brimlock-scan; the table that names each
// parameter for those places is workflow/parameter_table.h.
#include <cstdint>
#include <optional>
#include <string>

// Every parameter, in the order the window reads its fields back.
enum class ParameterId {
    SamplesPerPixel,    // lags per report (preview column), >= 1
    AnalysisDigit,      // interval of 2^digit samples
    LowFrequency,       // high-pass corner, Hz
    LowPassFilterSize,  // taps of the reference's anti-alias pre-filter
    PowerRecalcRate,    // full power sum on every n-th interval; 0 acts as 1
    Threshold,          // percent, 1 .. 100 for the detector
    SampleRate,         // detection rate, Hz
    DeviceName,         // capture device description (UTF-8)
    SamplePath,         // reference sound file (UTF-8 path)
};

struct DetectorParameters {
    std::int32_t samplesPerPixel = 1024;
    std::int32_t analysisDigit = 12;
    std::int32_t lowFrequency = 75;
    std::int32_t lowPassFilterSize = 63;
    std::int32_t powerRecalcRate = 100;
    std::int32_t threshold = 65;
    std::int32_t sampleRate = 8000;
    std::string deviceName = "Merrow Output 1 B1";
    std::string samplePath;

    bool operator==(const DetectorParameters&) const = default;
};

// Bytes a run takes at this interval and pre-filter size: the analysis buffers, the
// transform's tables and work arrays, one reference's spectrum (all about 216 bytes
// per interval sample), the reference converter's taps and their window (16 bytes per
// tap), and for each of `references` (>= 1) beyond the first a spectrum of its own (32
// bytes per interval sample). Saturates instead of overflowing.
std::uint64_t DetectorMemoryBytes(std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                                  std::uint32_t references = 1);

// What a run may take: 1 GiB, or half of the machine's physical memory when that is
// less. A larger parameter set is refused before anything is allocated, as the 32-bit
// platform the detector was made for refuses what its address space cannot hold.
std::uint64_t DetectorMemoryBudget();

// The first of SetParameters' rules that the values break, in the order it checks
// them: sampleRate 0, analysisDigit 0, thresholdPercent 0 or above 100, twice
// lowFrequency above sampleRate, lowPassFilterSize 0, then the memory the interval
// (AnalysisDigit) or, with it, the pre-filter (LowPassFilterSize) would take beyond
// DetectorMemoryBudget. Nothing when all hold.
std::optional<ParameterId> FirstBrokenDetectorRule(std::uint32_t sampleRate,
                                                   std::uint32_t analysisDigit,
                                                   std::uint32_t thresholdPercent,
                                                   std::uint32_t lowFrequency,
                                                   std::uint32_t lowPassFilterSize);

// The same rules over the record's signed values, after a first check that none of
// the six numbers is negative (the detector takes unsigned values, so a negative one
// is never valid; PowerRecalcRate has no other rule).
std::optional<ParameterId> FirstBrokenDetectorRule(const DetectorParameters& p);

// True when twice lowFrequency does not exceed sampleRate (computed in 64 bits, so
// saturated values do not wrap): the high-pass corner lies at or below Nyquist.
constexpr bool LowFrequencyFitsRate(std::int64_t lowFrequency, std::int64_t sampleRate) {
    return 2 * lowFrequency <= sampleRate;
}
