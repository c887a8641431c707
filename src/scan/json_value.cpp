/*
 * Parses JSON by recursive descent over one string_view and one cursor, m_at. Value looks at the
 * first character and hands over to Object, Array, String, Number or a literal word, and each step
 * moves the cursor past what it took. Any failure returns false up the chain, and Document then
 * gives nullopt, so a partly parsed value is never returned. Strings are unescaped into UTF-8 and
 * numbers kept as the text they matched. Member and StringMember search an object's members in
 * their written order.
 */
#include "scan/json_value.h"

#include <cstdint>

JsonValue::JsonValue() = default;
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

namespace {

// Value refuses depth 64, so the outermost value is depth 0 and the deepest allowed is 63; this
// bounds the recursion on deeply nested input.
constexpr int kMaxDepth = 64;

class CJsonParser {
public:
    explicit CJsonParser(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> Document() {
        JsonValue value;
        if (!Value(value, 0)) return std::nullopt;
        SkipSpace();
        // Anything but white space after the value, such as a second value, makes the text no
        // document.
        if (m_at != m_text.size()) return std::nullopt;
        return value;
    }

private:
    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Compares exact bytes without skipping white space, which Value has already done; "tru" at
    // the end of the text fails because substr gives a shorter view.
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        if (depth >= kMaxDepth) return false;  // depth counts from 0
        SkipSpace();
        if (m_at >= m_text.size()) return false;
        switch (m_text[m_at]) {
            case '{':
                value.type = JsonValue::Type::Object;
                return Object(value, depth);
            case '[':
                value.type = JsonValue::Type::Array;
                return Array(value, depth);
            case '"':
                value.type = JsonValue::Type::String;
                return String(value.text);
            case 't':
                value.type = JsonValue::Type::Boolean;
                value.boolean = true;
                return Word("true");
            case 'f':
                value.type = JsonValue::Type::Boolean;
                return Word("false");
            // null keeps the default type Null, and false keeps boolean's default false; every
            // caller passes a freshly made value.
            case 'n':
                return Word("null");
            // Anything else is tried as a number; a stray character fails there because Number
            // needs a digit.
            default:
                value.type = JsonValue::Type::Number;
                return Number(value.text);
        }
    }

    bool Object(JsonValue& value, int depth) {
        ++m_at;  // '{'
        // Take skips white space first, so "{ }" is an empty object.
        if (Take('}')) return true;
        do {
            // String does not skip white space itself, so it is skipped here before the name.
            SkipSpace();
            std::string name;
            if (!String(name) || !Take(':')) return false;
            JsonValue member;
            if (!Value(member, depth + 1)) return false;
            // Repeated names are all kept in order; Member finds the first.
            value.members.emplace_back(std::move(name), std::move(member));
        } while (Take(','));
        return Take('}');
    }

    bool Array(JsonValue& value, int depth) {
        ++m_at;  // '['
        if (Take(']')) return true;
        do {
            JsonValue element;
            if (!Value(element, depth + 1)) return false;
            value.elements.push_back(std::move(element));
        } while (Take(','));
        return Take(']');
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number(std::string& digits) {
        const std::size_t start = m_at;
        auto isDigit = [&](std::size_t i) {
            return i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9';
        };
        auto digitRun = [&] {
            const std::size_t from = m_at;
            while (isDigit(m_at)) ++m_at;
            return m_at > from;
        };
        // "-0" is accepted; in "012" only "0" is taken, and the "12" left over then fails the
        // caller's next step.
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        if (m_at < m_text.size() && m_text[m_at] == '0') {
            ++m_at;
        } else if (!digitRun()) {
            return false;
        }
        // A dot or an exponent needs digits after it, so "1." and "1e" fail.
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (!digitRun()) return false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (!digitRun()) return false;
        }
        // The text is kept as written; "-1.5e+3" stays those seven characters.
        digits.assign(m_text.substr(start, m_at - start));
        return true;
    }

    bool Hex4(std::uint32_t* value) {
        // Needs four characters left, each a hex digit; 16 marks a character that is not one.
        if (m_at + 4 > m_text.size()) return false;
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const std::uint32_t d =
                c >= '0' && c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<std::uint32_t>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                       : 16u;
            if (d > 15) return false;
            *value = *value * 16 + d;
        }
        return true;
    }

    // Surrogate pairs combine to at most 0x10FFFF, so four bytes suffice; U+00E9 takes the
    // two-byte branch and gives 0xC3 0xA9.
    static void AppendUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool String(std::string& out) {
        if (m_at >= m_text.size() || m_text[m_at] != '"') return false;
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;  // a raw control character
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t c1 = 0;
                    if (!Hex4(&c1)) return false;
                    // A high surrogate takes the low one after it; a lone half becomes
                    // the replacement character.
                    if (c1 >= 0xD800 && c1 < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                        const std::size_t back = m_at;
                        m_at += 2;
                        std::uint32_t c2 = 0;
                        if (!Hex4(&c2)) return false;
                        if (c2 >= 0xDC00 && c2 < 0xE000) {
                            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                        } else {
                            // Not a low half: the second escape is read again as its own
                            // character, and the lone high half becomes U+FFFD below.
                            m_at = back;
                        }
                    }
                    if (c1 >= 0xD800 && c1 < 0xE000) c1 = 0xFFFD;
                    AppendUtf8(out, c1);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;  // no closing quote: cut short
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

const JsonValue* JsonValue::Member(std::string_view name) const {
    if (type != Type::Object) return nullptr;
    // A linear search that returns the first member with that name.
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::optional<std::string> JsonValue::StringMember(std::string_view name) const {
    const JsonValue* member = Member(name);
    if (member == nullptr || member->type != Type::String) return std::nullopt;
    return member->text;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
    return CJsonParser(text).Document();
}
