#pragma once
// Base-10 integers at the start of a text, read as the C library's long conversion on
// a 32-bit long reads them: leading white space skipped, one optional sign, digits up
// to the first other character; values beyond the 32-bit range saturate at its limits.
// The settings store, the window's fields and brimlock-scan's options all read their
// numbers with it, each with its own rule for what may follow.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

struct LeadingInteger {
    std::int32_t value = 0;  // 0 when there are no digits
    bool hasDigits = false;  // at least one digit followed the sign
    bool saturated = false;  // the digits were beyond the 32-bit range
    std::size_t end = 0;     // index of the first character not read
};

// CharT: char (UTF-8 or ASCII bytes) or char16_t (UTF-16 units). White space is
// ' ' and '\t' .. '\r'.
template <typename CharT>
constexpr LeadingInteger ReadLeadingInteger(std::basic_string_view<CharT> text) {
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    LeadingInteger result;
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == CharT(' ') || (text[i] >= CharT('\t') && text[i] <= CharT('\r')))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == CharT('+') || text[i] == CharT('-'))) {
        negative = text[i] == CharT('-');
        ++i;
    }
    // Accumulated in 64 bits and held just past the range of either sign once beyond it.
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= CharT('0') && text[i] <= CharT('9'); ++i) {
        result.hasDigits = true;
        magnitude = magnitude * 10 + (text[i] - CharT('0'));
        if (magnitude > kLimit) magnitude = kLimit + 1;
    }
    result.end = result.hasDigits ? i : 0;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        result.value = std::numeric_limits<std::int32_t>::max();
        result.saturated = true;
    } else if (signedValue < std::numeric_limits<std::int32_t>::min()) {
        result.value = std::numeric_limits<std::int32_t>::min();
        result.saturated = true;
    } else {
        result.value = static_cast<std::int32_t>(signedValue);
    }
    return result;
}
