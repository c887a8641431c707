#pragma once
// Strict UTF-8 / UTF-16 conversions for the registry file. Names and text in the
// registry tree are UTF-8; string data are UTF-16LE bytes as the registry holds
// them. The strict forms fail on malformed input so a file is never silently
// altered; the lossy form is for showing text only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decodes UTF-16LE bytes to UTF-8. False on an odd byte count or an unpaired
// surrogate; then *badOffset (if given) is the byte offset of the fault and out
// holds the text before it.
bool RegistryUtf16LeToUtf8(const std::uint8_t* data, std::size_t size, std::string& out,
                           std::size_t* badOffset = nullptr);

// Validates UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// False on malformed input; *badOffset is then the offset of the bad sequence.
bool RegistryIsValidUtf8(std::string_view text, std::size_t* badOffset = nullptr);

// Appends the UTF-16LE encoding of valid UTF-8 text to out. False (out partly
// filled) when the text is not valid UTF-8.
bool RegistryAppendUtf16Le(std::string_view text, std::vector<std::uint8_t>& out);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD. Never fails.
std::string RegistryUtf16ToUtf8Lossy(std::u16string_view text);
