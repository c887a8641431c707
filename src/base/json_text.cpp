/*
 * Builds JSON text step by step, places commas itself, and quotes strings. m_hasElement holds one
 * flag per open object or array that tells whether it already has an element, and Separate writes
 * a comma before every element but the first. Key writes the name and the colon, then sets
 * m_afterKey so the value that follows adds no comma of its own. End calls must match Begin calls,
 * since each End pops the flag that its Begin pushed.
 */
#include "base/json_text.h"

#include <cstdio>

#include "base/utf8.h"

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // Whole UTF-8 characters pass through; a byte that is not part of one (a
            // file name or label in another charset) becomes U+FFFD, so every line
            // stays valid JSON.
            char32_t codePoint = 0;
            const std::size_t length = DecodeUtf8(std::string_view(text).substr(i), &codePoint);
            if (length == 0) {
                out += "\\ufffd";
            } else {
                out.append(text, i, length);
                // Skips the rest of the character, because the loop's ++i moves past its last
                // byte. For é (two bytes) length is 2, so i moves by 1 here and then 1 more.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

void CJsonText::Separate() {
    // With no container open (top level), no comma is written.
    if (m_hasElement.empty()) return;
    if (m_hasElement.back()) m_text += ',';
    m_hasElement.back() = true;
}

void CJsonText::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
    } else {
        Separate();
    }
}

CJsonText& CJsonText::BeginObject() {
    BeforeValue();
    m_text += '{';
    m_hasElement.push_back(false);
    return *this;
}

CJsonText& CJsonText::EndObject() {
    m_text += '}';
    m_hasElement.pop_back();
    return *this;
}

CJsonText& CJsonText::BeginArray() {
    BeforeValue();
    m_text += '[';
    m_hasElement.push_back(false);
    return *this;
}

CJsonText& CJsonText::EndArray() {
    m_text += ']';
    m_hasElement.pop_back();
    return *this;
}

CJsonText& CJsonText::Key(std::string_view name) {
    Separate();
    m_text += JsonQuote(std::string(name));
    m_text += ':';
    m_afterKey = true;
    return *this;
}

CJsonText& CJsonText::String(const std::string& text) {
    BeforeValue();
    m_text += JsonQuote(text);
    return *this;
}

// The digits are copied unchecked, so the caller must pass a valid JSON number.
CJsonText& CJsonText::Number(std::string_view digits) {
    BeforeValue();
    m_text += digits;
    return *this;
}

// Gives decimals digits after the point: 2.5 with 2 decimals is 2.50. The point character comes
// from the LC_NUMERIC locale.
CJsonText& CJsonText::Fixed(double value, int decimals) {
    char text[336];  // the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return Number(text);
}

CJsonText& CJsonText::Null() {
    BeforeValue();
    m_text += "null";
    return *this;
}
