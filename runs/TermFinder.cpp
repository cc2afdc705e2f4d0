/*
 * Finds case-folded terms in UTF-8 text with one rolling polynomial hash over folded characters.
 * Terms are grouped by length in characters, and each group holds a bit filter and an
 * open-addressing table keyed by hash. scan keeps a ring of recent characters with the hash of
 * everything before each one, so any window's hash comes from one subtraction; verify then
 * compares the folded characters, since equal hashes prove nothing. The read position, character
 * count, running hash and ring persist between scan calls, so a text can be scanned in pieces, and
 * the first call trims the groups and sizes the ring. The free functions split, deduplicate and
 * extend the terms text.
 */
#include "TermFinder.h"

#include "HighlightState.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>
#include <unordered_set>

namespace nimra::runs {
namespace {

// Base of the polynomial hash. All arithmetic wraps modulo 2^64, and the window subtraction in
// scan relies on that wrap.
constexpr std::uint64_t kBase = 0x100000001B3ull;
// A byte that starts no valid character stands for itself, outside the Unicode range, so no
// term (always valid UTF-8) can match it.
constexpr char32_t kInvalidBase = 0x110000;

// Built at compile time: 'A' to 'Z' map to lower case, every other ASCII byte maps to itself.
constexpr std::array<unsigned char, 128> makeAsciiFold()
{
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 128; ++c)
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return table;
}
constexpr std::array<unsigned char, 128> kAsciiFold = makeAsciiFold();

// One character of UTF-8 text as the editor counts characters: a well-formed sequence is one
// character; any other byte is a character of its own. Never reads past `size`.
inline std::size_t decode(const unsigned char* s, std::size_t size, char32_t& cp)
{
    const unsigned lead = s[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 are left out because they could only start overlong forms. Example: C3 A9 gives
    // value 0x03, then (0x03 << 6) | 0x29 = 0xE9, with length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    // An invalid lead byte, or a sequence cut short by size, becomes one character outside
    // Unicode, so it still advances the position by exactly one byte.
    if (length == 0 || size < length) {
        cp = kInvalidBase + lead;
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            cp = kInvalidBase + lead;
            return 1;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Rejects overlong forms (value below the minimum for its length), values past 0x10FFFF
    // (possible after F4) and surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = kInvalidBase + lead;
        return 1;
    }
    cp = value;
    return length;
}

inline char32_t fold(char32_t cp)
{
    if (cp < 0x80)
        return kAsciiFold[cp];
    return cp < kInvalidBase ? QChar::toCaseFolded(cp) : cp;
}

// Reads one folded character; returns its byte length.
inline std::size_t nextFolded(std::string_view text, std::size_t pos, char32_t& folded)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    // ASCII takes the table directly and skips decode.
    if (*s < 0x80) {
        folded = kAsciiFold[*s];
        return 1;
    }
    char32_t cp = 0;
    const std::size_t length = decode(s, text.size() - pos, cp);
    folded = fold(cp);
    return length;
}

std::uint64_t foldedHash(std::string_view text)
{
    std::uint64_t hash = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t folded = 0;
        pos += nextFolded(text, pos, folded);
        // The +1 makes a folded 0 still change the hash. The constructor and scan use this same
        // formula, and they must stay identical. Example: "ab" gives ('a'+1)*kBase + 'b'+1 =
        // 98*kBase + 99.
        hash = hash * kBase + folded + 1;
    }
    return hash;
}

inline std::size_t filterBit(std::uint64_t hash, int bits)
{
    // Multiplies, then keeps the top `bits` bits. Callers pass log2 of a power-of-two size of at
    // least 16, so the result always indexes inside the table or filter.
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

} // namespace

std::vector<std::string_view> splitHighlightTerms(std::string_view terms)
{
    // "|" never occurs inside a multi-byte UTF-8 character, so a byte search finds the
    // separator only at character boundaries.
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        // Each separator ends a piece even when that piece is empty; trailing text counts only
        // when non-empty. "a|||" yields "a", and "|||b" yields "" and "b".
        const std::size_t at = terms.find(kTermSeparator, from);
        if (at == std::string_view::npos)
            break;
        pieces.push_back(terms.substr(from, at - from));
        from = at + kTermSeparator.size();
    }
    if (from < terms.size())
        pieces.push_back(terms.substr(from));
    return pieces;
}

std::u32string foldCase(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t folded = 0;
        pos += nextFolded(utf8, pos, folded);
        out.push_back(folded);
    }
    return out;
}

std::vector<std::string_view> distinctTerms(const std::vector<std::string_view>& pieces)
{
    std::unordered_multimap<std::uint64_t, std::string_view> kept;
    std::vector<std::string_view> reversed;
    // Walking backwards keeps each text at its last appearance; the final reversal restores order.
    // "A","b","a" gives "b","a".
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it->empty())
            continue;
        const std::uint64_t hash = foldedHash(*it);
        const auto [first, last] = kept.equal_range(hash);
        const bool seen = std::any_of(first, last, [&](const auto& entry) {
            // Equal hashes may collide, so the texts are compared exactly first and then by full
            // folding.
            return entry.second == *it || foldCase(entry.second) == foldCase(*it);
        });
        if (seen)
            continue;
        kept.emplace(hash, *it);
        reversed.push_back(*it);
    }
    return {reversed.rbegin(), reversed.rend()};
}

void appendMatchedTexts(std::string& terms, const regex::MatchSet& matches)
{
    std::vector<std::string_view> pieces = splitHighlightTerms(terms);
    const std::size_t count = matches.count();
    pieces.reserve(pieces.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        pieces.push_back(matches.match(i));

    // Duplicates here are exact byte matches, unlike distinctTerms' folded comparison.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> reversed;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (!it->empty() && seen.insert(*it).second)
            reversed.push_back(*it);
    }
    std::size_t size = 0;
    for (std::string_view piece : reversed)
        size += piece.size() + kTermSeparator.size();
    // The result is built in a separate string because the pieces are views into `terms`; they
    // must all be read before `terms` is replaced.
    std::string joined;
    joined.reserve(size);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        joined.append(*it).append(kTermSeparator);
    terms = std::move(joined);
}

TermFinder::TermFinder(const std::vector<std::string_view>& terms)
{
    std::vector<std::size_t> lengths;
    for (std::string_view term : terms) {
        if (term.empty())
            continue;
        const std::u32string folded = foldCase(term);
        // Empty terms are skipped, so a term's number counts only the non-empty ones. That number
        // is what Occurrence::term, m_last and m_nextAllowed use.
        m_termStarts.push_back(m_folded.size());
        m_termLengths.push_back(folded.size());
        m_folded.insert(m_folded.end(), folded.begin(), folded.end());
        lengths.push_back(folded.size());
    }
    m_nextAllowed.assign(m_termStarts.size(), 0);
    m_last.assign(m_termStarts.size(), std::nullopt);

    // Groups are created in ascending length, and scan stops walking groups at the first one too
    // long.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    std::unordered_map<std::size_t, std::size_t> groupOf;
    for (std::size_t length : lengths) {
        LengthGroup group;
        group.length = length;
        // kBase^length modulo 2^64; scan uses it to remove the prefix from a window's hash.
        for (std::size_t i = 0; i < length; ++i)
            group.power *= kBase;
        groupOf[length] = m_groups.size();
        m_groups.push_back(std::move(group));
    }
    std::vector<std::uint64_t> hashes(m_termStarts.size());
    std::vector<std::size_t> termsOfGroup(m_groups.size());
    for (std::size_t t = 0; t < m_termStarts.size(); ++t) {
        std::uint64_t hash = 0;
        for (std::size_t i = 0; i < m_termLengths[t]; ++i)
            hash = hash * kBase + m_folded[m_termStarts[t] + i] + 1;
        hashes[t] = hash;
        ++termsOfGroup[groupOf[m_termLengths[t]]];
    }
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        // At most half full, so that a probe seldom runs past the entry it starts at.
        m_groups[g].byHash.resize(std::max<std::size_t>(16, std::bit_ceil(termsOfGroup[g] * 2)));
        const std::size_t wanted = std::max<std::size_t>(64, std::bit_ceil(termsOfGroup[g] * 8));
        m_groups[g].filter.assign(wanted / 64, 0);
    }
    for (std::size_t t = 0; t < m_termStarts.size(); ++t) {
        LengthGroup& group = m_groups[groupOf[m_termLengths[t]]];
        group.add(hashes[t], t);
        // countr_zero of a power of two is its log2: 1024 bits gives 10.
        const std::size_t bit = filterBit(hashes[t], std::countr_zero(group.filter.size() * 64));
        group.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

std::size_t TermFinder::LengthGroup::firstEntry(std::uint64_t hash) const
{
    return filterBit(hash, std::countr_zero(byHash.size()));
}

void TermFinder::LengthGroup::add(std::uint64_t hash, std::size_t term)
{
    // Terms of one hash keep their order: the probe meets them as they were added.
    const std::size_t mask = byHash.size() - 1;
    // Linear probing from the hashed entry to the first free one. At most half full, the table
    // always has a free entry, so the loop ends.
    std::size_t i = firstEntry(hash);
    while (byHash[i].term != 0)
        i = (i + 1) & mask;
    byHash[i] = {hash, term + 1};
}

bool TermFinder::verify(std::size_t term, std::size_t startIndex) const
{
    // startIndex is a character index no more than the longest term behind the current one, so
    // masking by the ring size finds its slot.
    const std::size_t mask = m_ring.size() - 1;
    const char32_t* folded = m_folded.data() + m_termStarts[term];
    for (std::size_t k = 0; k < m_termLengths[term]; ++k) {
        if (m_ring[(startIndex + k) & mask].folded != folded[k])
            return false;
    }
    return true;
}

bool TermFinder::scan(std::string_view text, std::size_t maxBytes, std::vector<Occurrence>& found,
                      std::chrono::steady_clock::time_point until)
{
    // Runs only before anything is read. Every character takes at least one byte, so a group
    // longer than the text's byte count cannot match. The ring holds bit_ceil(m_maxLength + 1)
    // slots, a power of two for masking.
    if (m_pos == 0 && m_index == 0 && m_ring.empty()) {
        // A term with more characters than the text has bytes cannot occur; leaving it out
        // keeps the window of recent characters small.
        std::erase_if(m_groups, [&](const LengthGroup& g) { return g.length > text.size(); });
        m_maxLength = 0;
        for (const LengthGroup& group : m_groups)
            m_maxLength = std::max(m_maxLength, group.length);
        m_ring.resize(std::bit_ceil(m_maxLength + 1));
    }
    if (m_groups.empty()) {
        m_pos = text.size();
        return true;
    }
    const std::size_t mask = m_ring.size() - 1;
    // Comparing with the remaining bytes avoids overflow when maxBytes is huge. Text 100, m_pos
    // 40, maxBytes 80: 80 ≥ 60, so stop is 100. The last character may run up to 3 bytes past
    // stop.
    const std::size_t stop = maxBytes >= text.size() - std::min(m_pos, text.size())
                                 ? text.size()
                                 : m_pos + maxBytes;
    const bool timed = until != std::chrono::steady_clock::time_point::max();
    while (m_pos < stop) {
        char32_t folded = 0;
        const std::size_t start = m_pos;
        m_pos += nextFolded(text, m_pos, folded);
        // The slot stores the hash before this character, so a window's hash is m_hash minus the
        // slot's prefixHash times the group's power.
        m_ring[m_index & mask] = Slot{m_hash, start, folded};
        m_hash = m_hash * kBase + folded + 1;
        ++m_index;
        for (const LengthGroup& group : m_groups) {
            if (group.length > m_index)
                break; // groups are sorted by length
            const std::size_t first = m_index - group.length;
            const std::uint64_t hash = m_hash - m_ring[first & mask].prefixHash * group.power;
            const int bits = std::countr_zero(group.filter.size() * 64);
            const std::size_t bit = filterBit(hash, bits);
            // A clear bit means no term of this group has this hash.
            if (!(group.filter[bit / 64] & (std::uint64_t{1} << (bit % 64))))
                continue;
            const std::size_t entryMask = group.byHash.size() - 1;
            for (std::size_t e = group.firstEntry(hash); group.byHash[e].term != 0; e = (e + 1) & entryMask) {
                if (group.byHash[e].hash != hash)
                    continue;
                const std::size_t term = group.byHash[e].term - 1;
                // m_nextAllowed stops one term's occurrences from overlapping. For "aa" in "aaa",
                // the match at characters 0–1 sets it to 2, so the window starting at 1 is
                // skipped. Different terms may still overlap.
                if (first < m_nextAllowed[term] || !verify(term, first))
                    continue;
                m_nextAllowed[term] = m_index;
                // The window's first slot gives the start byte, and m_pos is the end byte.
                const Occurrence occurrence{m_ring[first & mask].offset, m_pos, term};
                m_last[term] = occurrence;
                found.push_back(occurrence);
            }
        }
        // After a character, never before: every call makes headway.
        if (timed && (m_index & 63) == 0 && std::chrono::steady_clock::now() >= until)
            break;
    }
    return m_pos >= text.size();
}

std::optional<Occurrence> TermFinder::finalSelection() const
{
    // The highest-numbered term that occurred, with its last occurrence.
    for (std::size_t t = m_last.size(); t-- > 0;) {
        if (m_last[t])
            return m_last[t];
    }
    return std::nullopt;
}

std::vector<Occurrence> TermFinder::findAll(std::string_view text, const std::vector<std::string_view>& terms)
{
    TermFinder finder(terms);
    std::vector<Occurrence> found;
    // Passing maxBytes equal to the whole text with no deadline finishes the text in one call.
    finder.scan(text, text.size(), found);
    return found;
}

} // namespace nimra::runs
