#pragma once
// Text, JSON and CSV renderings of what brimlock-scan found.
#include <cstdint>
#include <ctime>
#include <string>

#include "cli/detection_events.h"

// Seconds as hh:mm:ss.mmm, rounded down to the millisecond (negative clamps to 0).
std::string FormatPosition(double seconds);

// Local calendar time of ms since the epoch (before 1970 too); *millis gets 0 .. 999.
std::tm LocalTimeParts(std::int64_t ms, int* millis);

// Local wall-clock time (ms since epoch) as YYYY-MM-DD hh:mm:ss.mmm.
std::string FormatLocalTime(std::int64_t ms);

// One event as a text line (no line end): position, peak similarity in percent and
// report count; `source` (a file name, or empty) is prefixed when given.
std::string FormatEventText(const DetectionEvent& e, const std::string& source, bool live);

// One event as a JSON object on one line (no line end).
std::string FormatEventJson(const DetectionEvent& e, const std::string& source, bool live);

// JSON string literal with the necessary escapes; bytes of UTF-8 pass through.
std::string JsonQuote(const std::string& text);

// The CSV header and one row per report.
std::string CsvHeader();
std::string FormatCsvRow(const std::string& source, std::uint64_t index, double positionSeconds,
                         double minSimilarity, double maxSimilarity, int detected, int weak);
