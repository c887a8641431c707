#pragma once
// The pieces every annotation file format shares: the file read as numbered lines,
// fields split at a separator, times in seconds, errors that name the file, the line
// and the cause, and lists in messages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One annotation as a file holds it.
struct TruthRow {
    std::string file;    // the recording it belongs to, as written; empty when the format has none
    double start = 0.0;  // s from the recording's start
    double end = 0.0;    // s, at or after start (a point annotation has end = start)
    std::string label;
    std::size_t line = 0;  // where it is written, for messages
};

struct AnnotationLine {
    std::size_t number = 0;  // 1-based line number in the file
    std::string text;        // without its line end (LF, CR LF or CR)
};

// Annotation files are small: a regular file of at most this many bytes, in lines of
// at most this many bytes, so a device or a runaway file is refused, not read.
constexpr std::size_t kMaxAnnotationFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxAnnotationLineBytes = std::size_t{64} << 10;

// The file's lines, blank ones (nothing but spaces and tabs) left out; a UTF-8 byte
// order mark at the start is dropped; LF, CR LF and a lone CR each end a line. False
// with *error ("path: cause", or "path: line N: cause") when the file cannot be read,
// is not a regular file within kMaxAnnotationFileBytes, has a line longer than
// kMaxAnnotationLineBytes, or is not 8-bit text (UTF-16, or a NUL byte).
bool ReadAnnotationLines(const std::string& path, std::vector<AnnotationLine>* lines,
                         std::string* error);

// The lines of a file's bytes already in memory, by the rules of ReadAnnotationLines;
// path names the file in *error.
bool SplitAnnotationLines(std::string_view bytes, const std::string& path,
                          std::vector<AnnotationLine>* lines, std::string* error);

// The fields of a line between separators, as written (a line without one is one field).
std::vector<std::string> SplitFields(std::string_view line, char separator);

// text without leading and trailing spaces and tabs.
std::string Trimmed(std::string_view text);

// A time in seconds written with '.' as the decimal point (spaces around allowed):
// finite and not negative. Nothing for anything else.
std::optional<double> ParseSeconds(std::string_view text);

// Why text is not a time in seconds, for an error message.
std::string SecondsProblem(std::string_view what, std::string_view text);

// Reads start and end of *row from their texts; false with *error naming the file, the
// line and the cause when either is not a time or the end lies before the start.
bool ReadTruthSpan(const std::string& path, std::size_t line, std::string_view startText,
                   std::string_view endText, TruthRow* row, std::string* error);

// "path: line N: cause".
std::string LineError(const std::string& path, std::size_t line, const std::string& cause);

// items as a list in a sentence: joined by separator, the last one by last
// ("a, b, or c" with ", " and ", or "; "a or b" with " or ").
std::string ListOf(const std::vector<std::string>& items, std::string_view separator,
                   std::string_view last);
