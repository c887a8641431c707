/*
 * Formats one value through a printf format into a 64-byte buffer; Brief writes "-" for a missing
 * value.
 */
#include "tuning/number_text.h"

#include <cstdio>

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Brief(const std::optional<double>& value, const char* format) {
    return value ? Printf(format, *value) : "-";
}
