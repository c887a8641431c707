#pragma once
// Strict UTF-8 decoding, one code point at a time, for the callers that walk text and
// decide themselves what a malformed sequence means (refuse it, or replace it).
#include <cstddef>
#include <string_view>

// Decodes the sequence at the start of text: returns its length in bytes (1 to 4) and
// sets *codePoint (U+0000 .. U+10FFFF, surrogates excluded). Returns 0 and leaves
// *codePoint unspecified for empty text and for a malformed sequence: a continuation
// byte or a byte 0xF8 .. 0xFF as the lead, a sequence cut short by the end of text or
// by a byte that is not a continuation, an overlong form, a surrogate (U+D800 .. U+DFFF)
// or a value above U+10FFFF. Bytes after the sequence are not looked at.
std::size_t DecodeUtf8(std::string_view text, char32_t* codePoint);
