/*
 * Converts between the UTF-16LE bytes of string data and the UTF-8 used for names and file text.
 * AppendUtf8 encodes one code point and serves both the strict decoder and the lossy one.
 * Validation and UTF-16 encoding go through DecodeUtf8, and a returned length of zero is treated
 * as malformed input.
 */
#include "registry/registry_unicode.h"

#include "base/byte_order.h"
#include "base/utf8.h"

namespace {

// For example, U+00E9 gives 0xC3 0xA9, and U+1F600 gives four bytes starting with 0xF0.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

bool RegistryUtf16LeToUtf8(const std::uint8_t* data, std::size_t size, std::string& out,
                           std::size_t* badOffset) {
    out.clear();
    out.reserve(size / 2);
    // Decode every whole unit first, so that out holds the text before a fault.
    const std::size_t whole = size - size % 2;
    for (std::size_t i = 0; i < whole; i += 2) {
        const char16_t unit = ReadLe16(data + i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a whole low unit after it, in bytes i+2 and i+3. Otherwise
            // the fault is reported at the high surrogate's own offset.
            if (i + 3 < whole) {
                const char16_t low = ReadLe16(data + i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    AppendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00), out);
                    i += 2;
                    continue;
                }
            }
            if (badOffset) *badOffset = i;
            return false;
        }
        // A low surrogate that reaches this point has no high surrogate before it, because a valid
        // pair skips over its low unit.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (badOffset) *badOffset = i;
            return false;
        }
        AppendUtf8(unit, out);
    }
    // With 5 bytes, whole is 4. Both units are decoded into out, and then the odd byte is reported
    // at offset 4.
    if (whole != size) {
        if (badOffset) *badOffset = whole;
        return false;
    }
    return true;
}

bool RegistryIsValidUtf8(std::string_view text, std::size_t* badOffset) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t n = DecodeUtf8(text.substr(i), &c);
        if (n == 0) {
            if (badOffset) *badOffset = i;
            return false;
        }
        i += n;
    }
    return true;
}

bool RegistryAppendUtf16Le(std::string_view text, std::vector<std::uint8_t>& out) {
    // Two bytes per UTF-8 byte is always enough, since no code point takes more UTF-16 bytes than
    // twice its UTF-8 length.
    out.reserve(out.size() + 2 * text.size());
    const auto put = [&](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t n = DecodeUtf8(text.substr(i), &c);
        if (n == 0) return false;
        i += n;
        // For example, U+1F600 becomes 0xD83D 0xDE00, and each unit is written low byte first.
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return true;
}

// A bad unit is replaced one for one with U+FFFD. A lone high surrogate followed by an ordinary
// unit loses only itself.
std::string RegistryUtf16ToUtf8Lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(0xFFFD, out);
        } else {
            AppendUtf8(unit, out);
        }
    }
    return out;
}
