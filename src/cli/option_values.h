#pragma once
// Reading an option's value, and the message that refuses one, for every row of the
// option table.
#include <optional>
#include <string>

#include "cli/scan_option_table.h"

// A whole argument as a number (strtod's forms, "nan" and "inf" among them); nullopt
// when anything is left over or there is no number at all.
std::optional<double> ParseNumber(const std::string& text);

// "--jobs 0: expected 1 to 256": how a value that does not fit is refused.
std::optional<std::string> Refuse(const ScanOptionRow& row, const std::string& value,
                                  const char* expected);

// True when path ends in extension (".png"), in any case, after at least one character.
bool EndsWith(const std::string& path, const std::string& extension);
