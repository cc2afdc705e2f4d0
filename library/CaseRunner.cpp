/*
 * Runs one library test case against an entry and turns the result into report text.
 * CaseRunner::run calls replace or search on the shared ExpressionRunner, grades the first match
 * against the case's expectation, and fills a CaseOutcome with the pass flag, what came out and
 * where it differs. The free helpers quote texts and group lists as capped JSON strings, compare
 * texts character by character, and read group lists back from that JSON form. Positions in the
 * reports count code points from 1, while the engine's match offsets are bytes.
 */
#include "library/CaseRunner.h"

#include "engines/FlavorWords.h"
#include "text/Utf8Check.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nimra::library {
namespace {

engines::RunSettings settingsOf(const Entry& entry, bool global)
{
    engines::RunSettings settings;
    // When flavorFromWord returns nothing, the flavor is left empty instead of failing.
    settings.flavor = engines::flavorFromWord(entry.flavor).value_or(std::nullopt);
    settings.global = global;
    settings.multiline = entry.multiline();
    settings.ignoreCase = entry.ignoreCase();
    return settings;
}

// Groups are read from 1, group 0 being the whole match. Only a view with a null data pointer
// becomes nullopt; any other view, even an empty one, is kept as a string.
std::vector<std::optional<std::string>> groupsOf(const regex::MatchSet& set, std::size_t i)
{
    std::vector<std::optional<std::string>> groups;
    for (std::size_t j = 1; j <= set.groupCount(); ++j) {
        const std::string_view g = set.group(i, j);
        groups.push_back(g.data() ? std::optional<std::string>(std::string(g)) : std::nullopt);
    }
    return groups;
}

} // namespace

std::optional<std::vector<std::optional<std::string>>> parseGroupsText(std::string_view text)
{
    // With exceptions off, bad JSON parses to a discarded value that is not an array, so it
    // returns nothing. Any element other than null or a string rejects the whole list.
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    for (const auto& g : list) {
        if (g.is_null())
            groups.emplace_back();
        else if (g.is_string())
            groups.emplace_back(g.get<std::string>());
        else
            return std::nullopt;
    }
    return groups;
}

std::string groupDifference(const std::vector<std::optional<std::string>>& expected,
                            const std::vector<std::optional<std::string>>& actual)
{
    const auto said = [](const std::optional<std::string>& g) { return g ? quotedText(*g, 20) : std::string("null"); };
    // Runs to the longer length, so extra or missing groups are reported. Example: expected ["a"]
    // and actual ["a","b"] stop at k = 1 with 多出第 2 组："b". Equal lists return an empty string.
    for (std::size_t k = 0; k < std::max(expected.size(), actual.size()); ++k) {
        if (k >= expected.size())
            return "多出第 " + std::to_string(k + 1) + " 组：" + said(actual[k]);
        if (k >= actual.size())
            return "缺少第 " + std::to_string(k + 1) + " 组：应为 " + said(expected[k]);
        if (expected[k] != actual[k]) {
            std::string text = "第 " + std::to_string(k + 1) + " 组不同：";
            // Two present strings get a character-level difference; otherwise one side is null and
            // both are shown.
            if (expected[k] && actual[k])
                return text + differenceText(*expected[k], *actual[k]);
            return text + "应为 " + said(expected[k]) + "，实为 " + said(actual[k]);
        }
    }
    return {};
}

std::string quotedText(std::string_view text, std::size_t maxCharacters)
{
    std::string shown(text);
    const std::size_t characters = regex::codePointCount(text);
    // Example: a 25-character text with maxCharacters 20 is cut after the bytes of 20 code points,
    // then gets …（共 25 个字符）. The replace handler turns invalid UTF-8 into U+FFFD instead of
    // throwing.
    if (characters > maxCharacters) {
        std::size_t cut = 0;
        for (std::size_t k = 0; k < maxCharacters; ++k)
            cut += regex::utf8CharLengthAt(text, cut);
        shown.resize(cut);
    }
    std::string quoted =
        nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (characters > maxCharacters)
        quoted += "…（共 " + std::to_string(characters) + " 个字符）";
    return quoted;
}

std::string groupsText(const std::vector<std::optional<std::string>>& groups)
{
    nlohmann::json list = nlohmann::json::array();
    // Null groups are written as JSON null, which parseGroupsText reads back as nullopt.
    for (const auto& g : groups)
        list.push_back(g ? nlohmann::json(*g) : nlohmann::json(nullptr));
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::size_t> firstDifference(std::string_view expected, std::string_view actual)
{
    std::size_t at = 0, characters = 0;
    // One byte offset serves both texts because every character before it was equal. Example:
    // "abc" against "abd" gives 2. A text that is a prefix of the other gives its own character
    // count, so "ab" against "abc" also gives 2.
    while (at < expected.size() && at < actual.size()) {
        const std::size_t a = regex::utf8CharLengthAt(expected, at), b = regex::utf8CharLengthAt(actual, at);
        if (a != b || expected.substr(at, a) != actual.substr(at, b))
            return characters;
        at += a;
        ++characters;
    }
    if (expected.size() == actual.size())
        return std::nullopt;
    return characters;
}

std::string differenceText(std::string_view expected, std::string_view actual)
{
    const std::optional<std::size_t> at = firstDifference(expected, actual);
    if (!at)
        return {};
    // Walks each text to the byte of the first differing character, stopping at its end. Example:
    // "ab" against "abc" shows （结束） for the expected side and "c" for the actual one.
    const auto from = [&](std::string_view text) {
        std::size_t byte = 0;
        for (std::size_t k = 0; k < *at && byte < text.size(); ++k)
            byte += regex::utf8CharLengthAt(text, byte);
        const std::string_view rest = text.substr(byte);
        return rest.empty() ? std::string("（结束）") : quotedText(rest, 20);
    };
    return "第 " + std::to_string(*at + 1) + " 个字符起不同：应为 " + from(expected) + "，实为 " + from(actual);
}

std::string kindName(const TestCase& test)
{
    switch (test.expect) {
    // A match case that lists groups is reported as 分组. The empty return after the switch covers
    // values outside the enum.
    case Expect::Match: return test.groups ? "分组" : "匹配";
    case Expect::NoMatch: return "不匹配";
    case Expect::FullMatch: return "完全匹配";
    case Expect::Replace: return "替换";
    }
    return {};
}

std::string CaseRunner::expectation(const TestCase& test)
{
    switch (test.expect) {
    case Expect::Match: return test.groups ? "匹配，分组为 " + groupsText(*test.groups) : "匹配";
    case Expect::NoMatch: return "不匹配";
    case Expect::FullMatch: return "完全匹配";
    case Expect::Replace: return "替换结果为 " + quotedText(test.output);
    }
    return {};
}

CaseOutcome CaseRunner::run(const Entry& entry, const TestCase& test)
{
    auto subject = std::make_shared<const std::string>(test.input);
    engines::RunProblem problem;
    CaseOutcome outcome;
    // Replace honours the entry's global flag. The search below always runs non-global.
    if (test.expect == Expect::Replace) {
        const auto replaced = m_runner.replace(entry.pattern, subject, entry.replacement,
                                               settingsOf(entry, entry.global()), problem);
        if (!replaced) {
            // The problem's pointText is preferred, with its message as the fallback.
            outcome.got = problem.pointText.empty() ? problem.message : problem.pointText;
            outcome.runFailed = true;
            return outcome;
        }
        outcome.passed = *replaced == test.output;
        outcome.got = "替换结果为 " + quotedText(*replaced);
        // Computed even on a pass, when differenceText returns an empty string because the texts
        // are equal.
        outcome.difference = differenceText(test.output, *replaced);
        return outcome;
    }
    // The first match decides every other kind.
    const auto set = m_runner.search(entry.pattern, subject, settingsOf(entry, false), problem);
    if (!set) {
        outcome.got = problem.pointText.empty() ? problem.message : problem.pointText;
        outcome.runFailed = true;
        return outcome;
    }
    if (set->count() == 0) {
        // Only a NoMatch case passes on an empty match set.
        outcome.passed = test.expect == Expect::NoMatch;
        outcome.got = "没有匹配";
        return outcome;
    }
    const std::string_view match = set->match(0);
    // start(0) is a byte offset; counting the code points before it gives the 0-based character
    // position shown as from + 1.
    const std::size_t from = regex::codePointCount(std::string_view(test.input).substr(0, set->start(0)));
    outcome.got = "匹配了 " + quotedText(match) + "（从第 " + std::to_string(from + 1) + " 个字符起，共 " +
                  std::to_string(regex::codePointCount(match)) + " 个字符）";
    switch (test.expect) {
    // A match found for a NoMatch case fails, with got describing that match.
    case Expect::NoMatch: return outcome;
    case Expect::FullMatch:
        outcome.passed = set->start(0) == 0 && set->end(0) == test.input.size();
        if (!outcome.passed)
            outcome.difference = set->start(0) > 0
                                     ? "匹配从第 " + std::to_string(from + 1) + " 个字符开始，不是从头"
                                     : differenceText(test.input, match);
        return outcome;
    case Expect::Match: {
        // Without expected groups, any match passes.
        if (!test.groups) {
            outcome.passed = true;
            return outcome;
        }
        const auto groups = groupsOf(*set, 0);
        outcome.passed = groups == *test.groups;
        outcome.got += "，分组为 " + groupsText(groups);
        if (!outcome.passed)
            outcome.difference = groupDifference(*test.groups, groups);
        return outcome;
    }
    // Replace cases returned earlier and never reach this point.
    case Expect::Replace: break;
    }
    return outcome;
}

} // namespace nimra::library
