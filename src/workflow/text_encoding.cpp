#include "workflow/text_encoding.h"

#include <climits>
#include <cstdint>
#include <cwchar>

namespace {

// Decodes one UTF-8 sequence at text[pos]. Returns the code point and advances pos,
// or returns -1 (advancing by one byte) for a malformed, overlong or surrogate
// sequence, so that each bad byte becomes one replacement.
std::int32_t DecodeOne(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra = 0;
    std::int32_t cp = 0;
    std::int32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return -1;
    }
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {  // truncated at the end
        ++pos;
        return -1;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

std::string Utf8ToLocaleCharset(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::int32_t cp = DecodeOne(utf8, pos);
        if (cp >= 0 && cp < 0x80) {
            out.push_back(static_cast<char>(cp));  // ASCII is the same in every charset we accept
            continue;
        }
        if (cp < 0) {
            out.push_back('?');
            continue;
        }
        const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
        if (n == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};  // the state is unspecified after a failure
            out.push_back('?');
        } else {
            out.append(bytes, n);
        }
    }
    return out;
}
