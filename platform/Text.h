#pragma once
// Conversions between wide texts and 8-bit texts. The 8-bit code page is UTF-8.
#include <string>
#include <string_view>

namespace platform {

std::string toUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD; never throws.
std::wstring fromUtf8(std::string_view text);

// ASCII-only case folding for keys and names.
std::string asciiLower(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

std::string_view trimView(std::string_view text, std::string_view blanks = " \t\r\n");

}  // namespace platform
