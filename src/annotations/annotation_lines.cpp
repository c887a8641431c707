/*
 * Splits an annotation file into numbered, non-blank lines and provides the helpers the format
 * parsers share. ReadAnnotationLines reads the file under a size bound and passes the bytes to
 * SplitAnnotationLines. ReadTruthSpan joins ParseSeconds, SecondsProblem and LineError to fill a
 * row's times or report the first bad one.
 */
#include "annotations/annotation_lines.h"

#include <charconv>
#include <cmath>

#include "base/bounded_file.h"

bool ReadAnnotationLines(const std::string& path, std::vector<AnnotationLine>* lines,
                         std::string* error) {
    lines->clear();
    FileBounds bounds;
    bounds.maxBytes = kMaxAnnotationFileBytes;
    std::string bytes;
    if (!ReadBoundedFile(path, bounds, &bytes, error)) return false;
    return SplitAnnotationLines(bytes, path, lines, error);
}

bool SplitAnnotationLines(std::string_view bytes, const std::string& path,
                          std::vector<AnnotationLine>* lines, std::string* error) {
    lines->clear();
    // A UTF-16 byte order mark in either byte order is refused before anything else; rfind at
    // position 0 tests only the prefix.
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
        *error = path + ": UTF-16 text; save it as UTF-8";
        return false;
    }
    // The UTF-8 mark is dropped before splitting, so it never reaches the first line's text that
    // format sniffing reads.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.remove_prefix(3);
    std::size_t number = 0;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        // A line ends at LF, CR LF or a lone CR (the classic Mac line end some
        // spreadsheets still write).
        std::size_t end = bytes.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = bytes.size();
        // Blank lines are counted too, so numbers match the file even though those lines are left
        // out.
        ++number;
        if (end - begin > kMaxAnnotationLineBytes) {
            *error = LineError(path, number,
                               "longer than " + std::to_string(kMaxAnnotationLineBytes) +
                                   " bytes: not an annotation file");
            return false;
        }
        std::string text(bytes.substr(begin, end - begin));
        if (text.find('\0') != std::string::npos) {
            *error = LineError(path, number, "a NUL byte: not a text file");
            return false;
        }
        if (text.find_first_not_of(" \t") != std::string::npos) {
            lines->push_back(AnnotationLine{number, std::move(text)});
        }
        begin = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && begin < bytes.size() &&
            bytes[begin] == '\n') {
            ++begin;
        }
    }
    return true;
}

// Every separator starts a new field, so "a,,b" gives three fields with an empty middle one, and
// an empty line gives one empty field.
std::vector<std::string> SplitFields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = line.find(separator, begin);
        if (end == std::string_view::npos) {
            fields.emplace_back(line.substr(begin));
            return fields;
        }
        fields.emplace_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<double> ParseSeconds(std::string_view text) {
    const std::string t = Trimmed(text);
    if (t.empty()) return std::nullopt;
    double value = 0.0;
    const char* end = t.data() + t.size();
    const auto [stop, ec] = std::from_chars(t.data(), end, value, std::chars_format::general);
    // The whole trimmed text must be consumed, so '1.5s' and '1,5' fail; infinities, NaN and
    // negatives are refused.
    if (ec != std::errc() || stop != end || !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return value + 0.0;  // -0 becomes 0
}

std::string SecondsProblem(std::string_view what, std::string_view text) {
    const std::string t = Excerpt(Trimmed(text));
    std::string cause = std::string(what) + " '" + t + "' is not a time in seconds";
    // The empty case comes first because t[0] below needs a character. A comma is reported before
    // a minus, so '-1,5' is blamed on the decimal point.
    if (t.empty()) return std::string(what) + " is empty";
    if (t.find(',') != std::string::npos) return cause + " (write '.' as the decimal point)";
    if (t[0] == '-') return std::string(what) + " '" + t + "' is negative";
    return cause;
}

std::string LineError(const std::string& path, std::size_t line, const std::string& cause) {
    return path + ": line " + std::to_string(line) + ": " + cause;
}

std::string ListOf(const std::vector<std::string>& items, std::string_view separator,
                   std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Three items with ', ' and ', or ' give "a, b, or c"; one item gives itself, and none
        // gives an empty string.
        if (i > 0) text += i + 1 == items.size() ? last : separator;
        text += items[i];
    }
    return text;
}

bool ReadTruthSpan(const std::string& path, std::size_t line, std::string_view startText,
                   std::string_view endText, TruthRow* row, std::string* error) {
    const std::optional<double> start = ParseSeconds(startText);
    if (!start) {
        *error = LineError(path, line, SecondsProblem("start", startText));
        return false;
    }
    const std::optional<double> end = ParseSeconds(endText);
    if (!end) {
        *error = LineError(path, line, SecondsProblem("end", endText));
        return false;
    }
    // Equal times pass, so a point annotation is kept.
    if (*end < *start) {
        *error = LineError(path, line,
                           "end " + Excerpt(Trimmed(endText)) + " lies before start " +
                               Excerpt(Trimmed(startText)));
        return false;
    }
    // The row is written only once both times check out, so a failure leaves *row untouched.
    row->start = *start;
    row->end = *end;
    row->line = line;
    return true;
}
