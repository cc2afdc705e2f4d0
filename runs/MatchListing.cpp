#include "MatchListing.h"

#include <charconv>

namespace nimra::runs {
namespace {

void appendNumber(std::string& out, std::uint64_t n)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

constexpr std::string_view kMatchHead = "捕获文本[";
constexpr std::string_view kGroupHead = "    匹配文本[";
constexpr std::string_view kSeparator = "]： ";
constexpr std::string_view kMatchTail = "     \r\n";

} // namespace

std::size_t matchListingSize(const regex::MatchSet& matches, bool withGroups)
{
    const std::size_t count = matches.count();
    const std::size_t groups = withGroups ? matches.groupCount() : 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        size += kMatchHead.size() + 20 + kSeparator.size() + matches.match(i).size() + kMatchTail.size();
        for (std::size_t j = 1; j <= groups; ++j)
            size += kGroupHead.size() + 20 + kSeparator.size() + matches.group(i, j).size() + 2;
    }
    return size;
}

std::string buildMatchListing(const regex::MatchSet& matches, bool withGroups)
{
    const std::size_t count = matches.count();
    const std::size_t groups = withGroups ? matches.groupCount() : 0;
    std::string out;
    out.reserve(matchListingSize(matches, withGroups));
    for (std::size_t i = 0; i < count; ++i) {
        out += kMatchHead;
        appendNumber(out, i + 1);
        out += kSeparator;
        out += matches.match(i);
        out += kMatchTail;
        for (std::size_t j = 1; j <= groups; ++j) {
            out += kGroupHead;
            appendNumber(out, j);
            out += kSeparator;
            out += matches.group(i, j);
            out += "\r\n";
        }
    }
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
