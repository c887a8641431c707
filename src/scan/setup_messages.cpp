/*
 * Turns a failed setup into one-line texts: a string-table message cut at its first newline, and
 * the refused detector parameter with either its allowed values or the run's memory need against
 * the budget.
 */
#include "scan/setup_messages.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "workflow/app_strings.h"
#include "workflow/parameter_table.h"

namespace {

// Bytes as "1.5 GiB".
std::string GiB(std::uint64_t bytes) {
    char text[32];
    // Divides by 2^30, so 1610612736 bytes gives "1.5 GiB".
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

}  // namespace

std::string MessageLine(int id) {
    const std::string text = LoadAppString(id);
    // With no newline, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

std::string RefusedParameter(const DetectorParameters& p, std::uint32_t references) {
    const std::optional<ParameterId> broken = FirstBrokenDetectorRule(p);
    // Every rule holds, yet the buffers could not be had: the interval is too long.
    const ParameterDescriptor& row = Describe(broken.value_or(ParameterId::AnalysisDigit));
    // The memory text is chosen when no rule fails, or when the refused parameter sizes the run
    // and its value is positive; otherwise the row's allowed text is quoted.
    const bool tooLarge = !broken || (row.sizesTheRun && NumberOf(p, row) > 0);
    std::string allowed;
    if (tooLarge) {
        allowed = "a run";
        if (references > 1) allowed += " with " + std::to_string(references) + " references";
        allowed += " would need ";
        allowed +=
            GiB(DetectorMemoryBytes(static_cast<std::uint32_t>(p.analysisDigit),
                                    static_cast<std::uint32_t>(p.lowPassFilterSize), references));
        allowed += ", more than the " + GiB(DetectorMemoryBudget()) + " it may take";
    } else {
        allowed = row.allowed;
        if (row.bound == NumberBound::HalfTheSampleRate) {
            allowed += ", " + std::to_string(std::max(p.sampleRate, 0) / 2);
        }
    }
    return std::string(row.option) + " " + std::to_string(NumberOf(p, row)) + ": " + allowed;
}
