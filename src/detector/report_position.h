#pragma once
#include <cstdint>

// Position in the input of report `index` (0, 1, 2, ... within a source and reference),
// in seconds: report i ends at input position (i + 1) * lagsPerReport - 1 (one
// reference, or each with reports of its own).
inline double ReportPositionSeconds(std::uint64_t index, std::int32_t lagsPerReport,
                                    std::int32_t sampleRate) {
    const double lastLag =
        static_cast<double>((index + 1) * static_cast<std::uint64_t>(lagsPerReport) - 1);
    return lastLag / static_cast<double>(sampleRate);
}
