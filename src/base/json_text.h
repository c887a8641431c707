#pragma once
// Text for JSON outputs.
#include <string>

// JSON string literal with the necessary escapes; bytes of UTF-8 pass through.
std::string JsonQuote(const std::string& text);
