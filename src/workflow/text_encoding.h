#pragma once
// Conversion of the program's UTF-8 text to the 8-bit charset of the current C
// locale (LC_CTYPE), as text files meant for other programs expect it.
#include <string>
#include <string_view>

// Returns utf8 converted to the current C locale's multibyte charset. ASCII comes out
// byte for byte; a character the charset cannot encode becomes one '?', and so does
// each byte at which no valid UTF-8 sequence starts (a truncated three-byte sequence
// gives two). Never fails. Thread-safe (per-call conversion state).
std::string Utf8ToLocaleCharset(std::string_view utf8);
