/*
 * Holds one constexpr table describing each detector parameter, indexed by ParameterId, and the
 * per-row functions it points to: log-line formatters and the sample-rate afterEdit hook. Describe
 * indexes the array directly, which a static_assert makes valid by requiring row i to carry
 * ParameterId i. KeepEditedNumber keeps an edited number by its row's bound and then runs
 * afterEdit. Editing the sample rate therefore pulls the low frequency down through
 * PullHalfRateRowsDown, which walks the table again to find the rows bound by half the rate.
 */
#include "workflow/parameter_table.h"

#include <algorithm>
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
    // A longer line is cut at 95 characters plus the zero, and std::string(text) stops at that
    // zero, so an over-long format is shortened rather than overflowing.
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
    // The path is appended rather than formatted, so it has no length limit; the quotes keep
    // leading or trailing spaces visible.
    return "Sample: \"" + p.samplePath + "\"";
}
std::string SampleRateLine(const DetectorParameters& p) {
    return Line("Sample rate: %d Hz", p.sampleRate);
}
std::string AnalysisDigitLine(const DetectorParameters& p) {
    char text[128];
    // The digit appears twice, once as the digit and once as the power of two. The interval from
    // AnalysisIntervalMs is printed with two decimals, all within a 128-byte buffer.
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
    // %% prints a single percent sign, giving for example "Threshold: 75 %".
    return Line("Threshold: %d %%", p.threshold);
}

// A new sample rate pulls every number bound by half the sample rate down to that half.
void PullHalfRateRowsDown(DetectorParameters& p) {
    for (const ParameterDescriptor& row : ParameterTable()) {
        // Only rows with the HalfTheSampleRate bound are touched. For example, with sample rate
        // 8000, a low frequency of 5000 becomes 4000, while 3000 stays.
        if (row.bound == NumberBound::HalfTheSampleRate &&
            !LowFrequencyFitsRate(NumberOf(p, row), p.sampleRate)) {
            NumberOf(p, row) = p.sampleRate / 2;
        }
    }
}

using P = DetectorParameters;

// Edit ids of the window's template (tests/workflow/parameter_table_test.cpp checks them
// against it).
constexpr std::array<ParameterDescriptor, 9> kTable{{
    {.id = ParameterId::SamplesPerPixel,
     .label = "Samples per pixel",
     .number = &P::samplesPerPixel,
     .minimum = 100,
     .maximum = INT_MAX,
     .option = "--samples-per-pixel",
     .optionValue = "N",
     .optionHelp = "positions per report",
     .allowed = "at least 1",
     .dialogControl = 1001,
     .logOrder = 1,
     .logLine = SamplesPerPixelLine},
    {.id = ParameterId::AnalysisDigit,
     .label = "Analysis digit",
     .number = &P::analysisDigit,
     .minimum = 1,
     .maximum = INT_MAX,
     .registryName = "AnalysisDigit",
     .writeOrder = 1,
     .option = "--analysis-digit",
     .optionValue = "N",
     .optionHelp = "analysis interval of 2^N samples",
     .allowed = "at least 1",
     .sizesTheRun = true,
     .dialogControl = 1008,
     .logOrder = 5,
     .logLine = AnalysisDigitLine},
    {.id = ParameterId::LowFrequency,
     .label = "Low frequency",
     .number = &P::lowFrequency,
     .minimum = 0,
     .maximum = INT_MAX,
     .registryName = "LowFrequency",
     .writeOrder = 3,
     .option = "--low-frequency",
     .optionValue = "HZ",
     .optionHelp = "high-pass corner",
     .allowed = "0 to half the sample rate",
     .dialogControl = 1009,
     .bound = NumberBound::HalfTheSampleRate,
     .logOrder = 6,
     .logLine = LowFrequencyLine},
    {.id = ParameterId::LowPassFilterSize,
     .label = "Low pass filter size",
     .number = &P::lowPassFilterSize,
     .minimum = 1,
     .maximum = INT_MAX,
     .registryName = "LowPassFilterSize",
     .writeOrder = 4,
     .option = "--low-pass-filter-size",
     .optionValue = "N",
     .optionHelp = "taps of the reference's anti-alias filter",
     .allowed = "at least 1",
     .sizesTheRun = true,
     .dialogControl = 1010,
     .logOrder = 7,
     .logLine = LowPassFilterSizeLine},
    {.id = ParameterId::PowerRecalcRate,
     .label = "Power recalc rate",
     .number = &P::powerRecalcRate,
     .minimum = 1,
     .maximum = INT_MAX,
     .registryName = "PowerRecalcRate",
     .writeOrder = 5,
     .option = "--power-recalc-rate",
     .optionValue = "N",
     .optionHelp = "full power sum on every N-th interval",
     .allowed = "at least 0",
     .dialogControl = 1011,
     .logOrder = 8,
     .logLine = PowerRecalcRateLine},
    {.id = ParameterId::Threshold,
     .label = "Threshold",
     .number = &P::threshold,
     .minimum = 0,
     .maximum = 100,
     .registryName = "Threshold",
     .writeOrder = 6,
     .option = "--threshold",
     .optionValue = "PERCENT",
     .optionHelp = "detection threshold, 1 to 100",
     .allowed = "1 to 100",
     .dialogControl = 1012,
     .logOrder = 9,
     .logLine = ThresholdLine},
    {.id = ParameterId::SampleRate,
     .label = "Sample rate",
     .number = &P::sampleRate,
     .minimum = 1,
     .maximum = INT_MAX,
     .registryName = "SampleRate",
     .writeOrder = 2,
     .option = "--sample-rate",
     .optionValue = "HZ",
     .optionHelp = "detection rate",
     .allowed = "at least 1",
     .dialogControl = 1007,
     .afterEdit = PullHalfRateRowsDown,
     .logOrder = 4,
     .logLine = SampleRateLine},
    {.id = ParameterId::DeviceName,
     .label = "Device name",
     .text = &P::deviceName,
     .registryName = "DeviceName",
     .inTriggerKey = true,
     .option = "--device",
     .optionValue = "DESCRIPTION",
     .optionHelp = "scan live input from this capture device",
     .dialogControl = 1005,
     .logOrder = 2,
     .logLine = DeviceNameLine},
    {.id = ParameterId::SamplePath,
     .label = "Sample",
     .text = &P::samplePath,
     .registryName = "Sample0",
     .inTriggerKey = true,
     .requiredOnLoad = true,
     .option = "--reference",
     .optionValue = "FILE",
     .optionHelp = "a reference sound; give it again for each further one",
     .dialogControl = 1006,
     .logOrder = 3,
     .logLine = SampleLine},
}};

// Checked at compile time: row i must hold ParameterId value i, which lets Describe index kTable
// by the id. A row inserted out of order stops the build.
constexpr bool RowsFollowTheIds() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    }
    return true;
}
static_assert(RowsFollowTheIds(), "the table's rows are in ParameterId order");

}  // namespace

// The span covers the static array, so it stays valid for the program's lifetime; rows come in id
// order, not log or write order.
std::span<const ParameterDescriptor> ParameterTable() {
    return kTable;
}

const ParameterDescriptor& Describe(ParameterId id) {
    const auto index = static_cast<std::size_t>(id);
    // An id past the last row throws instead of reading outside the array. A negative id converts
    // to a huge index and is refused the same way.
    if (index >= kTable.size()) throw std::invalid_argument("Describe: unknown parameter");
    return kTable[index];
}

std::int32_t SaturatedLowFrequency(std::int32_t lowFrequency, std::int32_t sampleRate) {
    // The upper bound is checked first, then the lower. With rate 8000, 5000 gives 4000, -20 gives
    // 0 and 3000 stays 3000; an odd rate rounds down, 44101 giving 22050.
    if (!LowFrequencyFitsRate(lowFrequency, sampleRate)) return sampleRate / 2;
    return lowFrequency < 0 ? 0 : lowFrequency;
}

void KeepEditedNumber(DetectorParameters& p, const ParameterDescriptor& row) {
    // This is a reference into p, so the adjustment below writes straight back into the record;
    // the row must be a number row.
    std::int32_t& value = NumberOf(p, row);
    switch (row.bound) {
        case NumberBound::Range:
            // For example, the threshold row's range is 0..100, so 150 becomes 100 and -5 becomes
            // 0.
            value = std::clamp(value, row.minimum, row.maximum);
            break;
        case NumberBound::HalfTheSampleRate:
            value = SaturatedLowFrequency(value, p.sampleRate);
            break;
    }
    // Runs after the clamp, so the sample-rate hook pulls the low frequency to half of the rate
    // already kept at 1 or more.
    if (row.afterEdit != nullptr) row.afterEdit(p);
}
