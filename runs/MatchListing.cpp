/*
 * Builds the text listing of a match run and the status line shown when it finishes. The size and
 * append functions go through the header's templates with the same group accessor, so the reserved
 * size equals the bytes appended. Without groups, the group count passed is 0 and only whole-match
 * lines are listed.
 */
#include "MatchListing.h"

#include <algorithm>

namespace nimra::runs {

using listing::appendNumber;

std::size_t matchListingSize(const regex::MatchSet& matches, bool withGroups)
{
    return listingLinesSize(withGroups ? matches.groupCount() : 0, 0, matches.count(),
                            [&](std::size_t i, std::size_t j) { return matches.group(i, j); });
}

void appendMatchListing(std::string& out, const regex::MatchSet& matches, bool withGroups, std::size_t first,
                        std::size_t last)
{
    // last is clamped to the match count: a last past the end stops at the final match, and a
    // first at or past it appends nothing.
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
