/*
 * Writes the detection log: a header per run and one entry per detection. Every text passes
 * through AppendLogText, which converts UTF-8 to the locale's charset and turns each line feed
 * into CR LF. AppendLogHeader tests for existing content before it opens the file for appending,
 * so a header that follows earlier runs is preceded by a blank line. CloseLogFile reads the
 * stream's error flag before closing, so a failed write is reported with the errno that the write
 * left.
 */
#include "workflow/detection_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "workflow/parameter_table.h"
#include "workflow/text_encoding.h"

namespace {

// snprintf into a small stack buffer; texts here are short (paths go through
// AppendLogText directly, never through a format).
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return std::string();
    // snprintf returns the length it wanted; when that reaches 256, only the 255 bytes written
    // before the terminating zero are kept.
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer
                                   ? static_cast<std::size_t>(n)
                                   : sizeof buffer - 1);
}

// maxSimilarity * 100 truncated toward zero, kept inside the int range (a similarity
// is 0..1 up to rounding; NaN counts as 0).
int SimilarityPercent(double maxSimilarity) {
    const double percent = std::trunc(maxSimilarity * 100.0);
    // NaN survives both the multiplication and trunc, so it is tested afterwards. For example,
    // 0.876 gives 87 and 1.0 gives 100.
    if (std::isnan(percent)) return 0;
    // Clamped before the cast, because converting a double outside int's range is undefined
    // behaviour.
    if (percent >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (percent <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(percent);
}

}  // namespace

LocalTimestamp LocalTimestampNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Milliseconds come from the same time point as the seconds. The remainder is negative before
    // the epoch, and adding 1000 brings it back into 0..999.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    LocalTimestamp t;
    t.day = local.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, so both are shifted to calendar numbering.
    t.month = local.tm_mon + 1;
    t.year = local.tm_year + 1900;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return t;
}

std::FILE* OpenLogFile(const std::string& path, const char* mode) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;  // a folder that cannot be made shows as a failed open
    // For a bare file name parent_path is empty and nothing is made; otherwise every missing level
    // is made in one call.
    if (!folder.empty() && !std::filesystem::exists(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
    }
    return std::fopen(path.c_str(), mode);
}

bool LogFileHasContent(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // One byte is enough. An empty or unopenable file counts as having no content, so no
    // blank-line separator goes before the header.
    const bool content = std::fgetc(file) != EOF;
    std::fclose(file);
    return content;
}

void AppendLogText(std::string_view text, std::FILE* file) {
    if (file == nullptr) return;
    const std::string converted = Utf8ToLocaleCharset(text);
    std::string bytes;
    bytes.reserve(converted.size() + 8);
    for (const char c : converted) {
        // Each \n is preceded by \r, so "a\nb" becomes "a\r\nb"; a \r already in the text is kept,
        // so "\r\n" becomes "\r\r\n".
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
}

void WriteLogHeaderLines(std::FILE* file, bool hadContent, const DetectorParameters& p,
                         const std::vector<std::string>& moreSamples) {
    if (hadContent) AppendLogText("\n\n", file);
    AppendLogText("Start detection\n", file);
    std::vector<const ParameterDescriptor*> rows;
    // Rows are sorted by logOrder rather than table order, giving samples per pixel, device,
    // sample, sample rate, then the tuning numbers; the logOrders are distinct, so the unstable
    // sort is deterministic.
    for (const ParameterDescriptor& row : ParameterTable()) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(),
              [](const ParameterDescriptor* a, const ParameterDescriptor* b) {
                  return a->logOrder < b->logOrder;
              });
    for (const ParameterDescriptor* row : rows) {
        AppendLogText(row->logLine(p) + "\n", file);
        if (row->id != ParameterId::SamplePath) continue;
        // Each extra sample reuses the sample row's formatter on a copy of p that differs only in
        // samplePath, so it prints as its own Sample: "..." line right after the main one.
        DetectorParameters other = p;
        for (const std::string& sample : moreSamples) {
            other.samplePath = sample;
            AppendLogText(row->logLine(other) + "\n", file);
        }
    }
}

bool AppendLogHeader(const std::string& path, const DetectorParameters& params,
                     const std::vector<std::string>& moreSamples, bool* opened) {
    // Tested before the "ab" open, which would create a missing file, and the result picks whether
    // the separator is written.
    const bool hadContent = LogFileHasContent(path);
    std::FILE* file = OpenLogFile(path, "ab");
    // Set before the null check, so the caller learns about the open even when the header's write
    // later fails.
    if (opened != nullptr) *opened = file != nullptr;
    if (file == nullptr) return false;
    WriteLogHeaderLines(file, hadContent, params, moreSamples);
    return CloseLogFile(file);
}

bool CloseLogFile(std::FILE* file) {
    const bool written = std::ferror(file) == 0;
    // errno is saved before fclose, which may change it, and restored only when the write had
    // failed, so the write's cause wins over the close's.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) errno = writeError;
    return written && closed;
}

void WriteLogEntry(std::FILE* file, double maxSimilarity, const LocalTimestamp& t) {
    AppendLogText("Sample was detected:\n", file);
    AppendLogText(Format("Similarity level: %d%%; ", SimilarityPercent(maxSimilarity)), file);
    // Only month, minute and second are zero-padded; milliseconds are not, so 5 ms prints as ".5".
    // A space comes before the line end.
    AppendLogText(Format("Time: %d.%02d.%d %d:%02d:%02d.%d \n", t.day, t.month, t.year, t.hour,
                         t.minute, t.second, t.millisecond),
                  file);
}
