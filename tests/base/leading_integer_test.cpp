// Integers at the start of a text, as the settings store, the window and the command
// line read them.
#include "base/leading_integer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected result fields. end is the index just past the last digit read, and it is 0 whenever no
// digit was found, even after whitespace or a sign.
struct Case {
    const char* text;
    std::int32_t value;
    bool hasDigits;
    bool saturated;
    std::size_t end;
};

// Out-of-range input clamps to the 32-bit limits and sets saturated, yet end still covers every
// digit, as the 23-digit case shows. A sign must touch its digits, so "- 5" reads nothing.
TEST(LeadingInteger, ReadsAsTheLongConversionOfA32BitLong) {
    const Case cases[] = {
        {"12", 12, true, false, 2},
        {"  \t\n\v\f\r-7x", -7, true, false, 9},
        {"+0042 ", 42, true, false, 5},
        {"12abc", 12, true, false, 2},
        {"", 0, false, false, 0},
        {"abc", 0, false, false, 0},
        {"-", 0, false, false, 0},
        {" +x", 0, false, false, 0},
        {"2147483647", 2147483647, true, false, 10},
        {"-2147483648", -2147483647 - 1, true, false, 11},
        {"2147483648", 2147483647, true, true, 10},
        {"-2147483649", -2147483647 - 1, true, true, 11},
        {"99999999999999999999999", 2147483647, true, true, 23},
        {"- 5", 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LeadingInteger r = ReadLeadingInteger(std::string_view(c.text));
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.hasDigits, c.hasDigits);
        EXPECT_EQ(r.saturated, c.saturated);
        EXPECT_EQ(r.end, c.end);
    }
}

// The UTF-16 overload skips leading whitespace the same way and accepts only ASCII digits.
TEST(LeadingInteger, ReadsUtf16UnitsTheSameWay) {
    EXPECT_EQ(ReadLeadingInteger(std::u16string_view(u" -305 Hz")).value, -305);
    // A full-width digit is no digit.
    EXPECT_FALSE(ReadLeadingInteger(std::u16string_view(u"\uFF11")).hasDigits);
}

}  // namespace
