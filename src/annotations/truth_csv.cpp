/*
 * Reads annotation rows from a CSV file whose first line names the columns. SplitCsv breaks each
 * line into fields, handling quotes. The header is scanned case-insensitively for the file, start,
 * end and optional label columns. Every later line must have as many fields as the header and a
 * nonempty file. Its span is then read through ReadTruthSpan.
 */
#include "annotations/truth_csv.h"

#include <cctype>
#include <optional>

#include "base/bounded_file.h"

namespace {

// The fields of one CSV line; false with *cause when a quote is not closed or is
// followed by something other than a comma.
bool SplitCsv(const std::string& line, std::vector<std::string>* fields, std::string* cause) {
    fields->clear();
    std::string field;
    std::size_t i = 0;
    while (true) {
        field.clear();
        // A quoted field runs to the closing quote, and "" inside it yields one quote: "a ""b""",x
        // gives a "b" and x.
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) {
                    *cause = "a quoted field is not closed on its line";
                    return false;
                }
                if (line[i] != '"') {
                    field += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            // After a closing quote only a comma or the line's end may follow.
            if (i < line.size() && line[i] != ',') {
                *cause =
                    "text after a closing quote (field " + std::to_string(fields->size() + 1) + ")";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ',') field += line[i++];
        }
        fields->push_back(field);
        // A trailing comma yields one more empty field: "a," gives "a" and "".
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A tab anywhere rules out CSV, so Raven headers never match here.
bool IsCsvHeader(const AnnotationLine& header) {
    return header.text.find(',') != std::string::npos &&
           header.text.find('\t') == std::string::npos;
}

bool ParseTruthCsv(const std::string& path, const std::vector<AnnotationLine>& lines,
                   std::vector<TruthRow>* rows, bool* namesFiles, std::string* error) {
    *namesFiles = true;
    std::vector<std::string> header;
    std::string cause;
    if (!SplitCsv(lines.at(0).text, &header, &cause)) {
        *error = LineError(path, lines[0].number, cause);
        return false;
    }
    std::optional<std::size_t> file, start, end, label;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Names are trimmed and lowercased, so " Start " matches start.
        const std::string name = Lower(Trimmed(header[i]));
        std::optional<std::size_t>* column = name == "file"    ? &file
                                             : name == "start" ? &start
                                             : name == "end"   ? &end
                                             : name == "label" ? &label
                                                               : nullptr;
        if (column == nullptr) continue;
        // A second column with a known name is rejected rather than overriding the first.
        if (column->has_value()) {
            *error = LineError(path, lines[0].number, "the header names column " + name + " twice");
            return false;
        }
        *column = i;
    }
    // Label is optional; without it each row keeps the default label.
    if (!file || !start || !end) {
        *error = LineError(path, lines[0].number,
                           "the header needs the columns file, start and end (found '" +
                               Excerpt(lines[0].text) + "')");
        return false;
    }
    std::vector<std::string> fields;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const AnnotationLine& line = lines[i];
        if (!SplitCsv(line.text, &fields, &cause)) {
            *error = LineError(path, line.number, cause);
            return false;
        }
        if (fields.size() != header.size()) {
            *error = LineError(path, line.number,
                               std::to_string(fields.size()) + " fields, the header has " +
                                   std::to_string(header.size()));
            return false;
        }
        TruthRow row;
        row.file = Trimmed(fields[*file]);
        if (row.file.empty()) {
            *error = LineError(path, line.number, "the file column is empty");
            return false;
        }
        if (!ReadTruthSpan(path, line.number, fields[*start], fields[*end], &row, error)) {
            return false;
        }
        // The label is kept as written, untrimmed.
        if (label) row.label = fields[*label];
        rows->push_back(std::move(row));
    }
    return true;
}
