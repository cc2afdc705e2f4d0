#pragma once

#include <string_view>

// Text operations that look at ASCII only: header names, INI keys and URL schemes are ASCII, and
// a byte of a multi-byte character (GBK or UTF-8) is never taken for a letter or a blank here,
// whatever the locale says.
namespace nimra::text {

char foldAsciiCase(char c);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// The text without the given blanks at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

} // namespace nimra::text
