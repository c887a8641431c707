#include "workflow/parameter_table.h"

#include <array>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "workflow/analysis_interval.h"

namespace {

// printf of one int into a short line (the log's lines are short; paths never go
// through a format).
std::string Line(const char* format, std::int32_t value) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return n < 0 ? std::string() : std::string(text);
}

std::string SamplesPerPixelLine(const DetectorParameters& p) {
    return Line("Samples per pixel: %d", p.samplesPerPixel);
}
std::string DeviceNameLine(const DetectorParameters& p) {
    return "Device name: " + p.deviceName;
}
std::string SampleLine(const DetectorParameters& p) {
    return "Sample: \"" + p.samplePath + "\"";
}
std::string SampleRateLine(const DetectorParameters& p) {
    return Line("Sample rate: %d Hz", p.sampleRate);
}
std::string AnalysisDigitLine(const DetectorParameters& p) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Analysis digit: %d; Analysis interval: 2^%d samples => %.2f ms",
                  static_cast<int>(p.analysisDigit), static_cast<int>(p.analysisDigit),
                  AnalysisIntervalMs(p.analysisDigit, p.sampleRate));
    return text;
}
std::string LowFrequencyLine(const DetectorParameters& p) {
    return Line("Low frequency: %d Hz", p.lowFrequency);
}
std::string LowPassFilterSizeLine(const DetectorParameters& p) {
    return Line("Low pass filter size: %d samples", p.lowPassFilterSize);
}
std::string PowerRecalcRateLine(const DetectorParameters& p) {
    return Line("Power recalc rate: on every %d analysis interval", p.powerRecalcRate);
}
std::string ThresholdLine(const DetectorParameters& p) {
    return Line("Threshold: %d %%", p.threshold);
}

using P = DetectorParameters;

// Edit ids of the window's template (ui/dialog_template.h checks them against its own).
constexpr std::array<ParameterDescriptor, 9> kTable{{
    {ParameterId::SamplesPerPixel, "Samples per pixel", &P::samplesPerPixel, nullptr, 100, INT_MAX,
     nullptr, false, false, 0, "--samples-per-pixel", "N", "positions per report", 1001, 1,
     SamplesPerPixelLine},
    {ParameterId::AnalysisDigit, "Analysis digit", &P::analysisDigit, nullptr, 1, INT_MAX,
     "AnalysisDigit", false, false, 1, "--analysis-digit", "N", "analysis interval of 2^N samples",
     1008, 5, AnalysisDigitLine},
    {ParameterId::LowFrequency, "Low frequency", &P::lowFrequency, nullptr, 0, INT_MAX,
     "LowFrequency", false, false, 3, "--low-frequency", "HZ", "high-pass corner", 1009, 6,
     LowFrequencyLine},
    {ParameterId::LowPassFilterSize, "Low pass filter size", &P::lowPassFilterSize, nullptr, 1,
     INT_MAX, "LowPassFilterSize", false, false, 4, "--low-pass-filter-size", "N",
     "taps of the reference's anti-alias filter", 1010, 7, LowPassFilterSizeLine},
    {ParameterId::PowerRecalcRate, "Power recalc rate", &P::powerRecalcRate, nullptr, 1, INT_MAX,
     "PowerRecalcRate", false, false, 5, "--power-recalc-rate", "N",
     "full power sum on every N-th interval", 1011, 8, PowerRecalcRateLine},
    {ParameterId::Threshold, "Threshold", &P::threshold, nullptr, 0, 100, "Threshold", false, false,
     6, "--threshold", "PERCENT", "detection threshold, 1 to 100", 1012, 9, ThresholdLine},
    {ParameterId::SampleRate, "Sample rate", &P::sampleRate, nullptr, 1, INT_MAX, "SampleRate",
     false, false, 2, "--sample-rate", "HZ", "detection rate", 1007, 4, SampleRateLine},
    {ParameterId::DeviceName, "Device name", nullptr, &P::deviceName, 0, 0, "DeviceName", true,
     false, 0, "--device", "DESCRIPTION", "scan live input from this capture device", 1005, 2,
     DeviceNameLine},
    {ParameterId::SamplePath, "Sample", nullptr, &P::samplePath, 0, 0, "Sample0", true, true, 0,
     "--reference", "FILE", "a reference sound; give it again for each further one", 1006, 3,
     SampleLine},
}};

constexpr bool RowsFollowTheIds() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    }
    return true;
}
static_assert(RowsFollowTheIds(), "the table's rows are in ParameterId order");

}  // namespace

std::span<const ParameterDescriptor> ParameterTable() {
    return kTable;
}

const ParameterDescriptor& Describe(ParameterId id) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= kTable.size()) throw std::invalid_argument("Describe: unknown parameter");
    return kTable[index];
}

std::int32_t SaturatedLowFrequency(std::int32_t lowFrequency, std::int32_t sampleRate) {
    if (!LowFrequencyFitsRate(lowFrequency, sampleRate)) return sampleRate / 2;
    return lowFrequency < 0 ? 0 : lowFrequency;
}
