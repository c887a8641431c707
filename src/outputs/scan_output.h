#pragma once
// Text, JSON and CSV renderings of what brimlock-scan found.
#include <cstdint>
#include <ctime>
#include <string>

#include "base/json_text.h"
#include "detector/detection_event.h"
#include "scan/onset.h"
#include "scan/scan_sink.h"

// Seconds as hh:mm:ss.mmm, rounded down to the millisecond (negative clamps to 0).
std::string FormatPosition(double seconds);

// Local calendar time of ms since the epoch (before 1970 too); *millis gets 0 .. 999.
std::tm LocalTimeParts(std::int64_t ms, int* millis);

// Local wall-clock time (ms since epoch) as YYYY-MM-DD hh:mm:ss.mmm.
std::string FormatLocalTime(std::int64_t ms);

// One event as a text line (no line end): position, peak similarity in percent, report
// count and onset (seconds on the recording's clock; live: local time to the ms);
// `source` (a file name, or empty) is prefixed when given, and `reference` (the
// reference found, or empty) is named at the end when given; control characters in
// either are written as C escapes (\n, \x01), so an event is always one line.
std::string FormatEventText(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates = {}, const std::string& reference = {});

// One event as a JSON object on one line (no line end); the onset as seconds and as the
// sample index at the recording's rate (live: also its local time); "reference" when
// `reference` is given.
std::string FormatEventJson(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates = {}, const std::string& reference = {});

// A live run's gap as a text line (no line end): "gap DEVICE from LOCAL TIME to LOCAL
// TIME (S.mmm s)", "... until the end" when capture did not come back.
std::string FormatGapText(const ScanGap& gap, const std::string& device);

// The same as one JSON object on one line: {"gap":{"device":..,"start":..,"end":..,
// "seconds":..,"ended":true|false}}, times as local time to the millisecond.
std::string FormatGapJson(const ScanGap& gap, const std::string& device);

// The CSV header and one row per report; after the flags come the onset of the
// report's peak lag (seconds, sample index at the recording's rate), empty when the
// report has none. With referenceColumn (several references) the header ends in a
// "reference" column, and each row gives `*reference` there.
std::string CsvHeader(bool referenceColumn = false);
std::string FormatCsvRow(const std::string& source, std::uint64_t index, double positionSeconds,
                         double minSimilarity, double maxSimilarity, int detected, int weak,
                         std::int64_t peakLag = -1, const OnsetRates& rates = {},
                         const std::string* reference = nullptr);
