/*
 * Checks option values: ParseNumber accepts text only when strtod consumes all of it, Refuse joins
 * the row's name, the value and what was expected, and EndsWith compares a suffix regardless of
 * the path's case.
 */
#include "cli/option_values.h"

#include <cctype>
#include <cstdlib>

std::optional<double> ParseNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

std::optional<std::string> Refuse(const ScanOptionRow& row, const std::string& value,
                                  const char* expected) {
    return std::string(row.name) + " " + value + ": " + expected;
}

bool EndsWith(const std::string& path, const std::string& extension) {
    if (path.size() <= extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = path[path.size() - extension.size() + i];
        // Only the path's character is lowered, so the extension must be passed in lower case;
        // ".PNG" would never match.
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}
