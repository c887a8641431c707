#include "detector/detector_parameters.h"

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
    return std::nullopt;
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
        if (value < 0) return id;
    }
    return FirstBrokenDetectorRule(
        static_cast<std::uint32_t>(p.sampleRate), static_cast<std::uint32_t>(p.analysisDigit),
        static_cast<std::uint32_t>(p.threshold), static_cast<std::uint32_t>(p.lowFrequency),
        static_cast<std::uint32_t>(p.lowPassFilterSize));
}
