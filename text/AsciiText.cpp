/*
 * Case-insensitive comparison rests on foldAsciiCase, which lowers only A to Z. Prefix matching
 * compares just the first prefix.size() bytes, and trimming returns a view into the caller's text.
 */
#include "text/AsciiText.h"

#include <algorithm>

namespace nimra::text {

char foldAsciiCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldAsciiCase(x) == foldAsciiCase(y);
           });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Example: trimmed("  ab ") finds first = 2 and last = 3 and returns length 2, "ab". All-blank
    // text returns an empty view.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace nimra::text
