#pragma once
// Text, JSON and CSV renderings of what brimlock-scan found.
#include <cstdint>
#include <ctime>
#include <string>

#include "scan/detection_events.h"

// Seconds as hh:mm:ss.mmm, rounded down to the millisecond (negative clamps to 0).
std::string FormatPosition(double seconds);

// Local calendar time of ms since the epoch (before 1970 too); *millis gets 0 .. 999.
std::tm LocalTimeParts(std::int64_t ms, int* millis);

// Local wall-clock time (ms since epoch) as YYYY-MM-DD hh:mm:ss.mmm.
std::string FormatLocalTime(std::int64_t ms);

// How a peak lag becomes a place in the recording: the detection rate the lag counts in
// (Hz, at least 1), the recording's own rate (Hz; 0 means the detection rate), where
// the delivered audio's first value lies in the recording (CRecordingStream::
// SourceOrigin, recording samples) and where the reference's first value lies in its
// prepared values (CSoundSample::m_startLag, detection-rate samples).
struct OnsetRates {
    std::int32_t detection = 8000;
    std::uint32_t source = 0;
    double origin = 0.0;
    double startLag = 0.0;
};

// Where the reference's first value lies when it matches at `lag`: on the recording's
// own clock as the nearest sample index at its rate, in seconds (that index over the
// rate), with the decimals that tell one of its samples apart (the smallest d with
// 10^d >= its rate: 4 at 8000 Hz, 5 at 44100 Hz); and at the detection rate, in samples
// from the start (for times of live input).
struct Onset {
    double seconds = 0.0;
    std::int64_t sourceSample = 0;
    int decimals = 0;
    double detectionSamples = 0.0;
};
Onset OnsetOf(std::int64_t lag, const OnsetRates& rates);

// One event as a text line (no line end): position, peak similarity in percent, report
// count and onset (seconds on the recording's clock; live: local time to the ms);
// `source` (a file name, or empty) is prefixed when given, and `reference` (the
// reference found, or empty) is named at the end when given.
std::string FormatEventText(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates = {}, const std::string& reference = {});

// One event as a JSON object on one line (no line end); the onset as seconds and as the
// sample index at the recording's rate (live: also its local time); "reference" when
// `reference` is given.
std::string FormatEventJson(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates = {}, const std::string& reference = {});

// JSON string literal with the necessary escapes; bytes of UTF-8 pass through.
std::string JsonQuote(const std::string& text);

// The CSV header and one row per report; after the flags come the onset of the
// report's peak lag (seconds, sample index at the recording's rate), empty when the
// report has none. With referenceColumn (several references) the header ends in a
// "reference" column, and each row gives `*reference` there.
std::string CsvHeader(bool referenceColumn = false);
std::string FormatCsvRow(const std::string& source, std::uint64_t index, double positionSeconds,
                         double minSimilarity, double maxSimilarity, int detected, int weak,
                         std::int64_t peakLag = -1, const OnsetRates& rates = {},
                         const std::string* reference = nullptr);
