// DecodeUtf8: every length at its limits, and each kind of malformed sequence refused.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Utf8Case {
    std::string_view bytes;
    std::size_t length;  // 0: malformed
    char32_t codePoint;  // when length > 0
};

TEST(DecodeUtf8, DecodesTheFirstSequenceOnly) {
    using namespace std::string_view_literals;
    const Utf8Case cases[] = {
        {"\0"sv, 1, 0x00},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},  // just below the surrogates
        {"\xEE\x80\x80", 3, 0xE000},  // just above them
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xE2\x82\xAC\xFF", 3, 0x20AC},  // what follows the sequence is not looked at
        {"a\x80", 1, 'a'},
    };
    for (const Utf8Case& c : cases) {
        char32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(DecodeUtf8(c.bytes, &cp), c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cp, c.codePoint) << testing::PrintToString(c.bytes);
    }
}

TEST(DecodeUtf8, RefusesMalformedSequences) {
    const std::string_view malformed[] = {
        "",                  // nothing to decode
        "\x80",              // continuation byte as the lead
        "\xBF",              //
        "\xF8\x88\x80\x80",  // five- and six-byte leads
        "\xFC\x84\x80\x80",  //
        "\xFF",              //
        "\xC3",              // cut short by the end
        "\xE2\x82",          //
        "\xF0\x9F\x94",      //
        "\xC3\x28",          // cut short by a byte that is not a continuation
        "\xE2\x28\xA1",      //
        "\xF0\x9F\xC3\xA9",  //
        "\xC0\xAF",          // overlong '/'
        "\xC1\xBF",          //
        "\xE0\x9F\xBF",      // overlong U+07FF
        "\xF0\x8F\xBF\xBF",  // overlong U+FFFF
        "\xED\xA0\x80",      // surrogates U+D800 and U+DFFF
        "\xED\xBF\xBF",      //
        "\xF4\x90\x80\x80",  // U+110000
        "\xF7\xBF\xBF\xBF",  // U+1FFFFF
    };
    for (std::string_view bytes : malformed) {
        char32_t cp = 0;
        EXPECT_EQ(DecodeUtf8(bytes, &cp), 0u) << testing::PrintToString(bytes);
    }
}

}  // namespace
