// The literal-first search against the plain loop: for any expression, subject and options,
// both give the same matches and groups, or both fail the same way. A runaway search may end
// in one and not the other (the engine's limits count work, and the two do different work).
// The literal finder on its own is held against a brute-force search.
#include "FuzzInput.h"

#include "regex/LiteralPrefilter.h"
#include "regex/RegexObject.h"

using nimra::fuzz::check;
namespace rx = nimra::regex;

namespace {

std::vector<std::size_t> outcome(rx::RegexObject& re, const std::string& pattern, const std::string& subject,
                                 bool caseSensitive, bool multiline, bool global)
{
    if (!re.Search(pattern, subject, caseSensitive, multiline, global))
        return {static_cast<std::size_t>(-1), static_cast<std::size_t>(re.lastError())};
    const auto set = re.matches();
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < set->count(); ++i)
        for (std::size_t j = 0; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            offsets.push_back(g.data() ? static_cast<std::size_t>(g.data() - set->subject().data()) : 0);
            offsets.push_back(g.size());
        }
    return offsets;
}

bool asciiFoldEqual(char a, char b, bool caseless)
{
    auto fold = [&](char c) { return caseless && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? char(c | 0x20) : c; };
    return fold(a) == fold(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    const std::string pattern = in.piece();
    const std::string subject = in.rest();

    static rx::RegexObject plain;
    static rx::RegexObject literalFirst;
    static const bool limited = [] {
        rx::SearchLimits limits;
        limits.matchLimit = 200'000;
        limits.heapLimitKiB = 32 * 1024;
        limits.deadlineMs = 500;
        plain.setLimits(limits);
        literalFirst.setLimits(limits);
        plain.setLiteralPrefilter(false);
        return true;
    }();
    (void)limited;

    const bool caseSensitive = in.flag(0), multiline = in.flag(1), global = in.flag(2);
    const auto expected = outcome(plain, pattern, subject, caseSensitive, multiline, global);
    const auto got = outcome(literalFirst, pattern, subject, caseSensitive, multiline, global);
    const bool runaway = plain.lastError() == rx::SearchError::Runaway ||
                         literalFirst.lastError() == rx::SearchError::Runaway;
    check(runaway || expected == got, "the literal-first search finds what the plain loop finds");

    // The finder alone: the pattern's pieces split at '|' as literals.
    if (in.flag(3) && !pattern.empty()) {
        rx::LiteralChoice choice{{}, in.flag(4)};
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = pattern.find('|', from);
            choice.alternatives.push_back(pattern.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        // Caseless pieces with k, s or non-ASCII are searched for by a part only; compare the
        // exact ones.
        bool exact = true;
        for (const std::string& a : choice.alternatives)
            for (char c : a)
                exact = exact && !(choice.caseless && ((c | 0x20) == 'k' || (c | 0x20) == 's' || (c & 0x80)));
        const auto finder = rx::LiteralFinder::create(choice);
        if (finder && exact) {
            const std::size_t start = subject.empty() ? 0 : in.flags() % (subject.size() + 1);
            std::size_t brute = std::string::npos;
            for (std::size_t j = start; j < subject.size() && brute == std::string::npos; ++j)
                for (const std::string& a : choice.alternatives) {
                    bool same = a.size() <= subject.size() - j;
                    for (std::size_t k = 0; same && k < a.size(); ++k)
                        same = asciiFoldEqual(subject[j + k], a[k], choice.caseless);
                    if (same) {
                        brute = j;
                        break;
                    }
                }
            check(finder->find(subject, start) == brute, "the finder stops at the first occurrence");
        }
    }
    return 0;
}
