// JSON text: escapes in strings, and CJsonText's commas through nested objects and
// arrays, empty ones included; numbers keep the digits they are given.
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

TEST(JsonText, QuoteEscapesWhatJsonRequires) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a \"b\" c", "\"a \\\"b\\\" c\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"line\nreturn\rtab\t", "\"line\\nreturn\\rtab\\t\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x7f/\xc3\xa9", "\"\x7f/\xc3\xa9\""},  // DEL, solidus and UTF-8 pass through
        // Bytes that are no UTF-8 character (Latin-1 "é", a cut sequence, a stray
        // continuation, an overlong "/") become U+FFFD, one each; the rest stays.
        {"caf\xe9.wav", "\"caf\\ufffd.wav\""},
        {"a\xe2\x82", "\"a\\ufffd\\ufffd\""},
        {"\x80\xf0\x9f\x94\x94", "\"\\ufffd\xf0\x9f\x94\x94\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.quoted;
}

TEST(JsonText, WriterPutsCommasBetweenMembersAndElementsOnly) {
    const struct {
        const char* what;
        std::function<void(CJsonText&)> write;
        const char* text;
    } cases[] = {
        {"empty object", [](CJsonText& j) { j.BeginObject().EndObject(); }, "{}"},
        {"empty array", [](CJsonText& j) { j.BeginArray().EndArray(); }, "[]"},
        {"members of every kind",
         [](CJsonText& j) {
             // Number given a string writes it unquoted and unchanged, so "0.500" keeps its
             // trailing zeros.
             j.BeginObject().Key("s").String("x\"y").Key("n").Number("0.500");
             j.Key("i").Number(std::int64_t{-42}).Key("u").Number(UINT64_MAX);
             // Fixed prints the given count of decimals: 2/3 with 4 becomes 0.6667.
             j.Key("f").Fixed(2.0 / 3.0, 4).Key("z").Null().EndObject();
         },
         "{\"s\":\"x\\\"y\",\"n\":0.500,\"i\":-42,\"u\":18446744073709551615,"
         "\"f\":0.6667,\"z\":null}"},
        {"nesting, empty containers as members and elements",
         [](CJsonText& j) {
             // Inside the array, the object after Number(1) and the array after that object each
             // get a comma, because a value came before them.
             j.BeginObject().Key("a").BeginArray().Number(1).BeginObject().Key("b").Null();
             j.EndObject().BeginArray().EndArray().EndArray();
             j.Key("c").BeginObject().EndObject().Key("d").BeginArray().EndArray().EndObject();
         },
         "{\"a\":[1,{\"b\":null},[]],\"c\":{},\"d\":[]}"},
        {"an array of objects and strings",
         [](CJsonText& j) {
             j.BeginArray().BeginObject().Key("k").Number(1).EndObject();
             j.BeginObject().EndObject().String("t").EndArray();
         },
         "[{\"k\":1},{},\"t\"]"},
        {"keys are escaped",
         [](CJsonText& j) { j.BeginObject().Key("a\tb").Number(0).EndObject(); }, "{\"a\\tb\":0}"},
        {"fixed decimals round as printf does",
         [](CJsonText& j) {
             // Two edge cases: 7.5 with no decimals gives 8, and -0.0 keeps its minus sign as
             // -0.00.
             j.BeginArray().Fixed(1234.5675, 3).Fixed(-0.0, 2).Fixed(7.5, 0).EndArray();
         },
         "[1234.568,-0.00,8]"},
    };
    // A fresh writer per case, so no comma state from one case can leak into the next.
    for (const auto& c : cases) {
        CJsonText json;
        c.write(json);
        EXPECT_EQ(json.Text(), c.text) << c.what;
    }
}

}  // namespace
