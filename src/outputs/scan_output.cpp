/*
 * Renders what a scan found as text lines, JSON objects and CSV rows. Event and gap renderings
 * have no line end, while CsvHeader and FormatCsvRow end in one. The live flag picks between
 * recording positions from FormatPosition and wall-clock times from FormatLocalTime, which rests
 * on LocalTimeParts. Names pass through OnOneLine or CsvField so a record never spans two lines,
 * and onsets come from OnsetOf with the caller's rates.
 */
#include "outputs/scan_output.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

std::string FormatPosition(double seconds) {
    // The negated test also catches NaN, so NaN and negative seconds both print as 00:00:00.000.
    if (!(seconds > 0.0)) seconds = 0.0;
    // Flooring to whole ms: 3725.4567 s gives 3725456 ms, printed as 01:02:05.456; hours are not
    // wrapped and simply take more digits past 99.
    const auto totalMs = static_cast<std::uint64_t>(std::floor(seconds * 1000.0));
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                  totalMs / 3600000, totalMs / 60000 % 60, totalMs / 1000 % 60, totalMs % 1000);
    return text;
}

std::tm LocalTimeParts(std::int64_t ms, int* millis) {
    // Floor division, so a time before the epoch keeps a millisecond part of 0 .. 999.
    std::int64_t seconds = ms / 1000;
    // C++ division truncates toward zero: -1500 ms gives -1 s and -500, adjusted below to -2 s and
    // 500 ms.
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    *millis = static_cast<int>(rest);
    return tm;
}

std::string FormatLocalTime(std::int64_t ms) {
    int millis = 0;
    const std::tm tm = LocalTimeParts(ms, &millis);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return text;
}

namespace {

// Similarity as a whole percentage, truncated like the detection log's entries.
int Percent(double similarity) {
    // The cast truncates toward zero: 0.875 gives 87.5 and then 87.
    return static_cast<int>(similarity * 100.0);
}

// A file or reference name on a text line: control characters (a line end in a file
// name would split the event's line in two) as C escapes, everything else as it is.
std::string OnOneLine(const std::string& name) {
    std::string text;
    for (const char ch : name) {
        // Taken as unsigned so bytes from 0x80 up, such as UTF-8 sequences, are not negative and
        // pass through unescaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else {
            text += ch;
        }
    }
    return text;
}

}  // namespace

std::string FormatEventText(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates, const std::string& reference) {
    std::string line;
    if (!source.empty()) line += OnOneLine(source) + ": ";
    // Live runs give the wall-clock time of the event, file scans its position in the recording.
    line += live ? FormatLocalTime(e.wallClockMs) : FormatPosition(e.positionSeconds);
    char rest[96];
    std::snprintf(rest, sizeof rest, "  similarity %d%%  reports %" PRIu64,
                  Percent(e.peakSimilarity), e.reportCount);
    line += rest;
    // A negative onset lag means the event has no onset, so the field is left out.
    if (e.onsetLag >= 0) {
        if (live) {
            line += "  onset " + FormatLocalTime(e.onsetWallClockMs);
        } else {
            // OnsetOf decides the precision: its decimals drive the %.*f width.
            const Onset onset = OnsetOf(e.onsetLag, rates);
            char text[64];
            std::snprintf(text, sizeof text, "  onset %.*f s", onset.decimals, onset.seconds);
            line += text;
        }
    }
    if (!reference.empty()) {
        line += "  reference ";
        line += OnOneLine(reference);
    }
    return line;
}

std::string FormatEventJson(const DetectionEvent& e, const std::string& source, bool live,
                            const OnsetRates& rates, const std::string& reference) {
    CJsonText json;
    json.BeginObject();
    // An empty source or reference leaves its key out entirely.
    if (!source.empty()) json.Key("file").String(source);
    if (!reference.empty()) json.Key("reference").String(reference);
    json.Key("position_seconds").Fixed(e.positionSeconds, 3);
    json.Key("position").String(FormatPosition(e.positionSeconds));
    json.Key("peak_similarity").Fixed(e.peakSimilarity, 6);
    json.Key("percent").Number(Percent(e.peakSimilarity));
    json.Key("reports").Number(e.reportCount);
    json.Key("first_report").Number(e.firstReport);
    if (live) json.Key("time").String(FormatLocalTime(e.wallClockMs));
    // Unlike the text line, the onset seconds and sample appear even when live, with the local
    // onset time added.
    if (e.onsetLag >= 0) {
        const Onset onset = OnsetOf(e.onsetLag, rates);
        json.Key("onset_seconds").Fixed(onset.seconds, onset.decimals);
        json.Key("onset_sample").Number(onset.sourceSample);
        if (live) json.Key("onset_time").String(FormatLocalTime(e.onsetWallClockMs));
    }
    return json.EndObject().Text();
}

namespace {

std::string GapSeconds(const ScanGap& gap) {
    char text[32];
    // Clamped at zero when the end precedes the start; start 1000 and end 3500 give 2.500.
    std::snprintf(text, sizeof text, "%.3f",
                  static_cast<double>(std::max<std::int64_t>(0, gap.endMs - gap.startMs)) / 1000.0);
    return text;
}

}  // namespace

std::string FormatGapText(const ScanGap& gap, const std::string& device) {
    // ended picks the wording: a gap that closed reads as from .. to, one still open at the end as
    // until the end at.
    return "gap " + OnOneLine(device) + " from " + FormatLocalTime(gap.startMs) +
           (gap.ended ? " to " : " until the end at ") + FormatLocalTime(gap.endMs) + " (" +
           GapSeconds(gap) + " s): the sound server or the device was gone";
}

std::string FormatGapJson(const ScanGap& gap, const std::string& device) {
    CJsonText json;
    json.BeginObject().Key("gap").BeginObject();
    json.Key("device").String(device);
    json.Key("start").String(FormatLocalTime(gap.startMs));
    json.Key("end").String(FormatLocalTime(gap.endMs));
    json.Key("seconds").Number(GapSeconds(gap));
    // Passed to Number rather than String so the flag is written unquoted, as a JSON boolean.
    json.Key("ended").Number(gap.ended ? "true" : "false");
    return json.EndObject().EndObject().Text();
}

std::string CsvHeader(bool referenceColumn) {
    std::string header =
        "file,report,position_seconds,min_similarity,max_similarity,detected,weak,"
        "onset_seconds,onset_sample";
    // Rows must agree: pass reference to FormatCsvRow exactly when this column is requested.
    if (referenceColumn) header += ",reference";
    header += "\n";
    return header;
}

namespace {

// A CSV field: quoted, with its quotes doubled, when it holds a comma, quote or line end.
std::string CsvField(const std::string& text) {
    // Example: a"b,c becomes "a""b,c"; text without a comma, quote or line end is returned as is.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string FormatCsvRow(const std::string& source, std::uint64_t index, double positionSeconds,
                         double minSimilarity, double maxSimilarity, int detected, int weak,
                         std::int64_t peakLag, const OnsetRates& rates,
                         const std::string* reference) {
    const std::string file = CsvField(source);
    char row[192];
    // The row text starts with the comma after the file field and ends with the comma before
    // onset_seconds.
    std::snprintf(row, sizeof row, ",%" PRIu64 ",%.6f,%.6f,%.6f,%d,%d,", index, positionSeconds,
                  minSimilarity, maxSimilarity, detected, weak);
    std::string out = file + row;
    if (peakLag >= 0) {
        const Onset onset = OnsetOf(peakLag, rates);
        char text[64];
        std::snprintf(text, sizeof text, "%.*f,%" PRId64, onset.decimals, onset.seconds,
                      onset.sourceSample);
        out += text;
    } else {
        // No onset: a single comma leaves both onset_seconds and onset_sample empty.
        out += ",";
    }
    if (reference != nullptr) {
        out += ",";
        out += CsvField(*reference);
    }
    return out + "\n";
}
