#pragma once
// The detection log file: a run header with the parameters in force at Start and one
// entry per detection. Texts go out in the current C locale's charset with CR LF line
// ends, whatever the platform, so the file reads the same as one written on Windows.
// Every function fails silently: logging never stops detection.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "detector/detector_parameters.h"

// Local wall-clock time of an entry.
struct LocalTimestamp {
    int day = 1;          // 1..31
    int month = 1;        // 1..12
    int year = 1970;      // four digits
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..60
    int millisecond = 0;  // 0..999
};

// The local time now, with milliseconds, by the system's time-zone rules.
LocalTimestamp LocalTimestampNow();

// Opens the log file at path with the C stream mode ("ab" for a header, "a+b" for an
// entry), first creating its folder when that is missing (the default log in the
// user's state folder starts that way). Null when it cannot be opened; errno then
// says why.
std::FILE* OpenLogFile(const std::string& path, const char* mode);

// True when the file at path can be opened and holds at least one byte.
bool LogFileHasContent(const std::string& path);

// Converts text (UTF-8) to the locale's charset, writes every "\n" as CR LF and
// appends the bytes to file. Write errors are ignored; a null file does nothing.
void AppendLogText(std::string_view text, std::FILE* file);

// Writes the run header: two line ends first when the file had content, then
// "Start detection" and one line per parameter, in the parameter table's log order.
// moreSamples: further references looked for in the same run, each named on a line of
// its own, in the reference's form, right after params' reference.
void WriteLogHeaderLines(std::FILE* file, bool hadContent, const DetectorParameters& params,
                         const std::vector<std::string>& moreSamples = {});

// Appends the run header to the file at path: tests it for content, opens it for
// appending, writes the header and closes it. False, with errno saying why, when it
// cannot be opened or written. *opened (when given) tells whether the file opened:
// a header whose write then failed is not written again before the run's first entry.
bool AppendLogHeader(const std::string& path, const DetectorParameters& params,
                     const std::vector<std::string>& moreSamples = {}, bool* opened = nullptr);

// Closes a log file written with WriteLogHeaderLines or WriteLogEntry. False, with
// errno saying why, when a write or the close failed.
bool CloseLogFile(std::FILE* file);

// Writes one detection entry: "Sample was detected:" and a line with the similarity
// (maxSimilarity * 100 truncated toward zero, in percent) and the time.
void WriteLogEntry(std::FILE* file, double maxSimilarity, const LocalTimestamp& time);
