#pragma once
// Numbers of the tuning reports as text: one formatting for the scores table, the
// recommendations and the grid, so the same measure reads alike everywhere.
#include <optional>
#include <string>

// One number as the printf format writes it (at most 63 characters, as the text and
// the JSON have always shown it).
std::string Printf(const char* format, double value);

// A measure for people: three decimals (or the format given), "-" when undefined.
std::string Brief(const std::optional<double>& value, const char* format = "%.3f");
