#include "MatchListing.h"

#include <algorithm>

namespace nimra::runs {
namespace {

using namespace listing;

std::size_t decimalDigits(std::uint64_t n)
{
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

std::size_t matchListingSize(const regex::MatchSet& matches, bool withGroups)
{
    const std::size_t count = matches.count();
    const std::size_t groups = withGroups ? matches.groupCount() : 0;
    std::size_t groupNumbers = 0;
    for (std::size_t j = 1; j <= groups; ++j)
        groupNumbers += decimalDigits(j);
    const std::size_t fixedPerMatch = kMatchHead.size() + kSeparator.size() + kMatchTail.size() +
                                      groups * (kGroupHead.size() + kSeparator.size() + kGroupTail.size()) +
                                      groupNumbers;
    std::size_t size = count * fixedPerMatch;
    // Match numbers: every power of ten adds a digit to all the numbers from it on.
    for (std::uint64_t from = 1; from <= count; from *= 10)
        size += count - from + 1;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j <= groups; ++j)
            size += matches.group(i, j).size();
    return size;
}

void appendMatchListing(std::string& out, const regex::MatchSet& matches, bool withGroups, std::size_t first,
                        std::size_t last)
{
    appendListingLines(out, withGroups ? matches.groupCount() : 0, first, std::min(last, matches.count()),
                       [&](std::size_t i, std::size_t j) { return matches.group(i, j); });
}

std::string buildMatchListing(const regex::MatchSet& matches, bool withGroups)
{
    std::string out;
    out.reserve(matchListingSize(matches, withGroups));
    appendMatchListing(out, matches, withGroups, 0, matches.count());
    return out;
}

std::string matchFinishedStatus(std::size_t rows, int groups, std::uint32_t elapsedMs)
{
    std::string out = "匹配完毕，捕获数量：";
    appendNumber(out, rows);
    out += "   子匹配数：";
    appendNumber(out, static_cast<std::uint64_t>(groups));
    out += "   耗时：";
    appendNumber(out, elapsedMs);
    out += "ms";
    return out;
}

} // namespace nimra::runs
