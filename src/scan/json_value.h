#pragma once
// One JSON value read from text (RFC 8259), for reading back the lines this program
// writes: a manifest line is one object. Numbers are kept as their text, so nothing is
// lost or rounded; strings are decoded to UTF-8.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text;                 // a String's value, or a Number's digits as written
    std::vector<JsonValue> elements;  // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in order

    // Out of line: the members' types are complete only after the class.
    JsonValue();
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;

    // The member called `name` of an Object; null when there is none (or this is none).
    const JsonValue* Member(std::string_view name) const;
    // The member's string; nullopt when it is missing or not a String.
    std::optional<std::string> StringMember(std::string_view name) const;
};

// The value `text` holds, with nothing but white space around it; nullopt when it is
// not exactly one JSON value (a line cut short among them). Nesting deeper than 64
// levels is refused.
std::optional<JsonValue> ParseJson(std::string_view text);
