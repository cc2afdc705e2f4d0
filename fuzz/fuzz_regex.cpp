// RegexObject: any expression, subject and replacement under small engine limits. The matches
// lie in the subject in order, and Substitute agrees with them.
#include "FuzzInput.h"

#include "regex/RegexObject.h"

using nimra::fuzz::check;
namespace rx = nimra::regex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    const std::string pattern = in.piece();
    const std::string replacement = in.piece();
    const std::string subject = in.rest();

    // The object is static and reused from one input to the next, so the limits are set again on
    // every run before the search.
    static rx::RegexObject re;
    rx::SearchLimits limits;
    limits.matchLimit = 200'000;
    limits.heapLimitKiB = 32 * 1024;
    limits.deadlineMs = 500;
    // These limits count the engine's work, memory and time, so a pattern that backtracks without
    // end stops with an error instead of stalling the fuzzer.
    re.setLimits(limits);

    // The three flags are case sensitivity, multiline and global, in the order Search takes them.
    const bool ok = re.Search(pattern, subject, in.flag(0), in.flag(1), in.flag(2));
    if (!ok) {
        check(re.lastError() != rx::SearchError::None, "a failed search says why");
        check(re.MatchCount() == 0 && re.Substitute(replacement).empty(), "a failed search holds nothing");
        return 0;
    }
    const auto set = re.matches();
    check(set && set->subject() == subject, "the matches keep the subject");
    check(in.flag(2) || set->count() <= 1, "without global at most one match");
    std::size_t previousEnd = 0;
    std::size_t matched = 0;
    for (std::size_t i = 0; i < set->count(); ++i) {
        check(set->start(i) >= previousEnd, "matches do not overlap and come in order");
        check(set->start(i) <= set->end(i) && set->end(i) <= subject.size(), "a match lies in the subject");
        for (std::size_t j = 1; j <= set->groupCount(); ++j) {
            const std::string_view g = set->group(i, j);
            // An unmatched group is empty, and a matched one may point into the caller's subject
            // or into the copy the match set keeps, so either buffer passes.
            check(g.empty() || (g.data() >= subject.data() && g.data() + g.size() <= subject.data() + subject.size())
                      || (g.data() >= set->subject().data() &&
                          g.data() + g.size() <= set->subject().data() + set->subject().size()),
                  "a group lies in the subject");
        }
        // The sum feeds the removal check: for subject "aXbX" and a global "X", two one-byte
        // matches give 2, and Substitute("") must leave "ab", 4 - 2 = 2 bytes.
        matched += set->end(i) - set->start(i);
        previousEnd = set->end(i);
    }
    const int count = re.MatchCount();
    // Matches and groups are numbered from 1; the caps of 64 and 16 bound the work each input
    // costs.
    for (int i = 1; i <= count && i <= 64; ++i) {
        re.MatchText(i);
        for (int j = 1; j <= re.SubMatchCount() && j <= 16; ++j)
            re.SubMatchText(i, j);
    }
    check(re.Substitute("$&") == subject, "replacing every match by itself gives the subject");
    check(re.Substitute("").size() == subject.size() - matched, "removing the matches");
    re.Substitute(replacement);
    return 0;
}
