/*
 * Decodes one UTF-8 sequence: the lead byte gives the length and its payload bits, each
 * continuation byte adds six more bits, and the value is refused when it is overlong, a surrogate
 * or above U+10FFFF.
 */
#include "base/utf8.h"

std::size_t DecodeUtf8(std::string_view text, char32_t* codePoint) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t minimum;  // smallest value that needs this many bytes
    char32_t c;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the two-byte minimum of 0x80, so this overlong form
    // returns 0.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *codePoint = c;
    return length;
}
