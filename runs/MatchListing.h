#pragma once

#include "regex/RegexObject.h"

#include <string>

namespace nimra::runs {

// The text listing of a match run (UTF-8), one "捕获文本[i]： …" line per match and, with
// groups, one "    匹配文本[j]： …" line per group; every line ends with CRLF.
std::string buildMatchListing(const regex::MatchSet& matches, bool withGroups);
// The same listing in parts: its exact byte size, and the lines of matches [first, last)
// appended to out, so a long listing can be handed on a slice at a time.
std::size_t matchListingSize(const regex::MatchSet& matches, bool withGroups);
void appendMatchListing(std::string& out, const regex::MatchSet& matches, bool withGroups, std::size_t first,
                        std::size_t last);

// "匹配完毕，捕获数量：…   子匹配数：…   耗时：…ms"
std::string matchFinishedStatus(std::size_t rows, int groups, std::uint32_t elapsedMs);

} // namespace nimra::runs
