#include "workflow/text_encoding.h"

#include <climits>
#include <cwchar>

#include "base/utf8.h"

std::string Utf8ToLocaleCharset(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        const std::size_t length = DecodeUtf8(utf8.substr(pos), &cp);
        if (length == 0) {
            // One '?' for the byte that starts a malformed sequence; decoding resumes at
            // the next byte, so each byte of a bad sequence gets its own.
            out.push_back('?');
            ++pos;
            continue;
        }
        pos += length;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));  // ASCII is the same in every charset we accept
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
