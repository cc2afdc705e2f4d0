#pragma once

#include "regex/RegexObject.h"

#include <charconv>
#include <string>
#include <string_view>

namespace nimra::runs {

// The text listing of a match run (UTF-8), one "捕获文本[i]： …" line per match and, with
// groups, one "    匹配文本[j]： …" line per group; every line ends with CRLF.
std::string buildMatchListing(const regex::MatchSet& matches, bool withGroups);
// The same listing in parts: its exact byte size, and the lines of matches [first, last)
// appended to out, so a long listing can be handed on a slice at a time.
std::size_t matchListingSize(const regex::MatchSet& matches, bool withGroups);
void appendMatchListing(std::string& out, const regex::MatchSet& matches, bool withGroups, std::size_t first,
                        std::size_t last);
// The lines of matches [first, last) from any store of them: text(i, j) is group j of match i
// (0 the whole match, empty when unset) and groups the number of groups listed.
template <typename GroupText>
void appendListingLines(std::string& out, std::size_t groups, std::size_t first, std::size_t last,
                        const GroupText& text);
// Their exact size in bytes, worked out without writing them.
template <typename GroupText>
std::size_t listingLinesSize(std::size_t groups, std::size_t first, std::size_t last, const GroupText& text);

// "匹配完毕，捕获数量：…   子匹配数：…   耗时：…ms"
std::string matchFinishedStatus(std::size_t rows, int groups, std::uint32_t elapsedMs);

} // namespace nimra::runs

namespace nimra::runs {
namespace listing {
inline constexpr std::string_view kMatchHead = "捕获文本[";
inline constexpr std::string_view kGroupHead = "    匹配文本[";
inline constexpr std::string_view kSeparator = "]： ";
inline constexpr std::string_view kMatchTail = "     \r\n";
inline constexpr std::string_view kGroupTail = "\r\n";

inline void appendNumber(std::string& out, std::uint64_t n)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

inline std::size_t decimalDigits(std::uint64_t n)
{
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}
} // namespace listing

template <typename GroupText>
std::size_t listingLinesSize(std::size_t groups, std::size_t first, std::size_t last, const GroupText& text)
{
    using namespace listing;
    if (first >= last)
        return 0;
    std::size_t groupNumbers = 0;
    for (std::size_t j = 1; j <= groups; ++j)
        groupNumbers += decimalDigits(j);
    const std::size_t fixedPerMatch = kMatchHead.size() + kSeparator.size() + kMatchTail.size() +
                                      groups * (kGroupHead.size() + kSeparator.size() + kGroupTail.size()) +
                                      groupNumbers;
    std::size_t size = (last - first) * fixedPerMatch;
    // Match numbers first + 1 .. last: every power of ten adds a digit to all the numbers from it on.
    for (std::uint64_t from = 1; from <= last; from *= 10)
        size += last - std::max<std::uint64_t>(from - 1, first);
    for (std::size_t i = first; i < last; ++i)
        for (std::size_t j = 0; j <= groups; ++j)
            size += text(i, j).size();
    return size;
}

template <typename GroupText>
void appendListingLines(std::string& out, std::size_t groups, std::size_t first, std::size_t last,
                        const GroupText& text)
{
    using namespace listing;
    for (std::size_t i = first; i < last; ++i) {
        out += kMatchHead;
        appendNumber(out, i + 1);
        out += kSeparator;
        out += text(i, 0);
        out += kMatchTail;
        for (std::size_t j = 1; j <= groups; ++j) {
            out += kGroupHead;
            appendNumber(out, j);
            out += kSeparator;
            out += text(i, j);
            out += kGroupTail;
        }
    }
}

} // namespace nimra::runs
