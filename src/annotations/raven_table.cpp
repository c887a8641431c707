/*
 * Turns the lines of a Raven selection table into annotation rows. The header line is searched by
 * column name for the begin, end, and optional Selection, Begin File and File Offset columns. Each
 * later line is checked against the header's width, its span is read, then its file and offset are
 * applied. Repeated selections are then folded by a per-call map keyed by Selection number, or by
 * times and file when that column is absent.
 */
#include "annotations/raven_table.h"

#include <cstdio>
#include <map>
#include <optional>

#include "base/bounded_file.h"

namespace {

// Header fields are matched after trimming, exactly and case-sensitively, so "begin time (s)" is
// not found.
constexpr char kBegin[] = "Begin Time (s)";
constexpr char kEnd[] = "End Time (s)";
constexpr char kSelection[] = "Selection";
constexpr char kFile[] = "Begin File";
constexpr char kOffset[] = "File Offset (s)";

// Index of the column named name, if the header has it.
std::optional<std::size_t> Column(const std::vector<std::string>& header, const char* name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        // The first matching column wins when a header repeats a name.
        if (Trimmed(header[i]) == name) return i;
    }
    return std::nullopt;
}

// Where a selection was first read, to tell its other views from a contradiction.
struct FirstSeen {
    std::size_t line;
    double start;
    double end;
    std::string file;
};

// A row without a Selection number is told from its other views by its times and file.
std::string SpanKey(const TruthRow& row) {
    char text[64];
    // %.17g prints enough digits that two different doubles never give the same text, so key
    // equality is exact equality; e.g. 1.5, 2.25 and a.wav give "1.5\t2.25\ta.wav".
    std::snprintf(text, sizeof text, "%.17g\t%.17g\t", row.start, row.end);
    return text + row.file;
}

}  // namespace

bool IsRavenHeader(const AnnotationLine& header) {
    const std::vector<std::string> fields = SplitFields(header.text, '\t');
    return Column(fields, kBegin).has_value() && Column(fields, kEnd).has_value();
}

bool ParseRavenTable(const std::string& path, const std::vector<AnnotationLine>& lines,
                     std::vector<TruthRow>* rows, bool* namesFiles, std::string* error) {
    const std::vector<std::string> header = SplitFields(lines.at(0).text, '\t');
    // Precondition: the header passed IsRavenHeader, so both columns exist.
    const std::size_t begin = *Column(header, kBegin);
    const std::size_t end = *Column(header, kEnd);
    const std::optional<std::size_t> selection = Column(header, kSelection);
    const std::optional<std::size_t> file = Column(header, kFile);
    const std::optional<std::size_t> offset = Column(header, kOffset);
    *namesFiles = file.has_value();

    std::map<std::string, FirstSeen> seen;  // by Selection number, or by times and file
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const AnnotationLine& line = lines[i];
        const std::vector<std::string> fields = SplitFields(line.text, '\t');
        // A line with fewer or more tabs than the header is rejected rather than padded.
        if (fields.size() != header.size()) {
            *error = LineError(
                path, line.number,
                std::to_string(fields.size()) + " tab-separated fields, the header (line " +
                    std::to_string(lines[0].number) + ") has " + std::to_string(header.size()));
            return false;
        }
        TruthRow row;
        if (!ReadTruthSpan(path, line.number, fields[begin], fields[end], &row, error)) {
            return false;
        }
        if (file) {
            row.file = Trimmed(fields[*file]);
            if (row.file.empty()) {
                *error = LineError(path, line.number, "the Begin File column is empty");
                return false;
            }
        }
        if (offset) {
            const std::optional<double> at = ParseSeconds(fields[*offset]);
            if (!at) {
                *error =
                    LineError(path, line.number, SecondsProblem("File Offset", fields[*offset]));
                return false;
            }
            // Within the file the selection starts at its offset and lasts as long.
            if (*at != row.start) {
                row.end = *at + (row.end - row.start);
                row.start = *at;
            }
        }
        // The key uses the span after the offset is applied, so two views agree only on their
        // in-file times.
        const std::string key = selection ? Trimmed(fields[*selection]) : SpanKey(row);
        if (key.empty()) {
            *error = LineError(path, line.number, "the Selection column is empty");
            return false;
        }
        // try_emplace stores only the first view; later ones are compared against it.
        const auto [it, first] =
            seen.try_emplace(key, FirstSeen{line.number, row.start, row.end, row.file});
        if (!first) {
            const FirstSeen& was = it->second;
            // Times are compared exactly as doubles, so views must carry the same text-derived
            // values.
            if (was.start != row.start || was.end != row.end || was.file != row.file) {
                *error = LineError(path, line.number,
                                   "selection " + Excerpt(key) +
                                       " repeats with other times or file than on line " +
                                       std::to_string(was.line));
                return false;
            }
            continue;  // the same selection in another view
        }
        rows->push_back(std::move(row));
    }
    return true;
}
