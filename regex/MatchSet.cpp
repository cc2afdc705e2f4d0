/*
 * Holds one search's matches as offset pairs over a shared subject. The constructor fixes the
 * offset width from the subject's length, and every later push goes to that width's store.
 * fromOffsets checks another engine's offsets before storing them, and firstMatches copies a
 * prefix, keeping the subject and names.
 */
#include "regex/RegexObject.h"

#include <algorithm>

namespace nimra::regex {

// A null subject becomes an empty string, so m_subject is never null and the views can always read
// it.
MatchSet::MatchSet(std::shared_ptr<const std::string> subject, std::size_t groupCount)
    : m_subject(subject ? std::move(subject) : std::make_shared<const std::string>()),
      m_groupCount(groupCount),
      m_wide(m_subject->size() >= OffsetBlocks<std::uint32_t>::kUnsetEntry)
{
}

std::shared_ptr<const MatchSet> MatchSet::fromOffsets(std::shared_ptr<const std::string> subject,
                                                      std::size_t groupCount,
                                                      const std::vector<std::string>& groupNames,
                                                      const std::vector<std::uint32_t>& offsets, std::uint32_t unset)
{
    auto set = std::make_shared<MatchSet>(std::move(subject), groupCount);
    const std::size_t stride = set->stride();
    // Only whole matches are accepted: with groupCount 2 the stride is 6, so 12 offsets make two
    // matches and 13 fail.
    if (offsets.size() % stride != 0)
        return nullptr;
    const std::size_t size = set->m_subject->size();
    for (std::size_t k = 0; k < offsets.size(); k += 2) {
        const std::uint32_t s = offsets[k], e = offsets[k + 1];
        const bool taken = s != unset && e != unset;
        // A taken pair must run forwards and end at most at the subject's length. An untaken pair
        // passes only when both halves are `unset`, so a half-set pair fails.
        if (taken ? (s > e || e > size) : (s != e))
            return nullptr;
        // Group 0 always takes part in its match.
        if (!taken && k % stride == 0)
            return nullptr;
        if (set->m_wide) {
            set->m_wideOffsets.push(taken ? s : OffsetBlocks<std::uint64_t>::kUnsetEntry);
            set->m_wideOffsets.push(taken ? e : OffsetBlocks<std::uint64_t>::kUnsetEntry);
        } else {
            set->m_offsets.push(taken ? s : OffsetBlocks<std::uint32_t>::kUnsetEntry);
            set->m_offsets.push(taken ? e : OffsetBlocks<std::uint32_t>::kUnsetEntry);
        }
    }
    // Index 0 is skipped because group 0 has no name, and names past groupCount are dropped.
    for (std::size_t j = 1; j <= groupCount && j < groupNames.size(); ++j)
        if (!groupNames[j].empty())
            set->m_names.emplace_back(groupNames[j], j);
    return set;
}

std::size_t MatchSet::groupNumber(std::string_view name) const
{
    // The scan is linear, and the first entry with this name wins.
    for (const auto& [n, number] : m_names)
        if (n == name)
            return number;
    // 0 can mean "no such name" because group 0 is never named.
    return 0;
}

std::shared_ptr<const MatchSet> MatchSet::firstMatches(std::size_t n) const
{
    auto set = std::make_shared<MatchSet>(m_subject, m_groupCount);
    set->m_names = m_names;
    // With n 5, 3 stored matches and groupCount 1, 3 × 4 = 12 entries are copied.
    const std::size_t entries = std::min(n, count()) * stride();
    for (std::size_t k = 0; k < entries; ++k) {
        if (m_wide)
            set->m_wideOffsets.push(m_wideOffsets[k]);
        else
            set->m_offsets.push(m_offsets[k]);
    }
    return set;
}

std::string_view MatchSet::groupName(std::size_t j) const
{
    for (const auto& [n, number] : m_names)
        if (number == j)
            return n;
    return {};
}

} // namespace nimra::regex
