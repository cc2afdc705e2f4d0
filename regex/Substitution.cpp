#include "regex/Substitution.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nimra::regex {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the text before a slice's first match starts: the end of the match before it.
std::size_t endBefore(const MatchSet& set, std::size_t i)
{
    return i == 0 ? 0 : set.end(i - 1);
}

// The bytes from one offset to a later one: from the end of one match to the start of the
// next, or across a match. A find-all's matches come in order, never overlap and never end
// before they start, so the gap is never negative; were it, nothing is copied.
std::size_t gap(std::size_t from, std::size_t to)
{
    return to > from ? to - from : 0;
}

// Most pieces are a few bytes (a bracket, a short word): a call of memcpy, or a loop over the
// bytes, costs more than copying them as two overlapping words, which stay within the piece.
inline __attribute__((always_inline)) char* put(char* out, const char* bytes, std::size_t size)
{
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    } else if (size < 4) {
        for (std::size_t k = 0; k < size; ++k)
            out[k] = bytes[k];
    } else {
        std::memcpy(out, bytes, size);
    }
    return out + size;
}

char* put(char* out, std::string_view bytes)
{
    return put(out, bytes.data(), bytes.size());
}

} // namespace

ReplacementTemplate::ReplacementTemplate(std::string_view replacement, const MatchSet& set)
{
    const std::size_t groups = set.groupCount();
    std::size_t k = 0;
    while (k < replacement.size()) {
        const std::size_t dollar = replacement.find('$', k);
        if (dollar == std::string_view::npos || dollar + 1 >= replacement.size()) {
            addText(replacement.substr(k));
            break;
        }
        addText(replacement.substr(k, dollar - k));
        const char next = replacement[dollar + 1];
        k = dollar + 2;
        if (next == '$') {
            addText("$");
        } else if (next == '&') {
            addPart(Kind::Group, 0);
        } else if (next == '`') {
            addPart(Kind::Before);
        } else if (next == '\'') {
            addPart(Kind::After);
        } else if (next == '<' && set.hasGroupNames() &&
                   replacement.find('>', dollar + 2) != std::string_view::npos) {
            // As in JavaScript: a name the expression lacks, or an unset group, gives nothing.
            const std::size_t close = replacement.find('>', dollar + 2);
            const std::size_t number = set.groupNumber(replacement.substr(dollar + 2, close - dollar - 2));
            if (number != 0)
                addPart(Kind::Group, number);
            k = close + 1;
        } else if (isDigit(next)) {
            std::size_t number = static_cast<std::size_t>(next - '0');
            if (dollar + 2 < replacement.size() && isDigit(replacement[dollar + 2])) {
                const std::size_t two = number * 10 + static_cast<std::size_t>(replacement[dollar + 2] - '0');
                if (two >= 1 && two <= groups) {
                    number = two;
                    ++k;
                }
            }
            if (number >= 1 && number <= groups)
                addPart(Kind::Group, number);
            else
                addText(replacement.substr(dollar, k - dollar));
        } else {
            addText("$");
            --k; // the character after "$" is ordinary text
        }
    }
}

void ReplacementTemplate::addText(std::string_view text)
{
    if (text.empty())
        return;
    // Adjacent pieces of text are one: "$$" and "$x" come in pieces.
    if (!m_parts.empty() && m_parts.back().kind == Kind::Text) {
        m_text.append(text);
        m_parts.back().b = m_text.size();
        return;
    }
    m_parts.push_back({Kind::Text, m_text.size(), m_text.size() + text.size()});
    m_text.append(text);
}

std::size_t ReplacementTemplate::sizeFor(const MatchSet& set, std::size_t i, std::size_t start,
                                         std::size_t end) const
{
    std::size_t size = 0;
    for (const Part& part : m_parts) {
        switch (part.kind) {
        case Kind::Text:
            size += part.b - part.a;
            break;
        case Kind::Group:
            size += part.a == 0 ? gap(start, end) : set.group(i, part.a).size();
            break;
        case Kind::Before:
            size += start;
            break;
        case Kind::After:
            size += set.subject().size() - end;
            break;
        }
    }
    return size;
}

char* ReplacementTemplate::write(char* out, const MatchSet& set, std::size_t i, std::size_t start,
                                 std::size_t end) const
{
    const char* subject = set.subject().data();
    for (const Part& part : m_parts) {
        switch (part.kind) {
        case Kind::Text:
            out = put(out, m_text.data() + part.a, part.b - part.a);
            break;
        case Kind::Group:
            out = part.a == 0 ? put(out, subject + start, gap(start, end)) : put(out, set.group(i, part.a));
            break;
        case Kind::Before:
            out = put(out, subject, start);
            break;
        case Kind::After:
            out = put(out, subject + end, set.subject().size() - end);
            break;
        }
    }
    return out;
}

Substitution::Substitution(std::shared_ptr<const MatchSet> set, std::string_view replacement)
    : m_set(std::move(set)), m_template(replacement, *m_set)
{
}

std::optional<Substitution> Substitution::plan(std::shared_ptr<const MatchSet> set, std::string_view replacement,
                                               std::size_t maxBytes)
{
    Substitution substitution(std::move(set), replacement);
    const MatchSet& matches = *substitution.m_set;
    const std::size_t count = matches.count();
    // Every piece is measured against the limit as it is added: a single "$'" can be as long as
    // the subject, so a sum of many could overflow before it was compared.
    std::size_t total = 0;
    auto add = [&](std::size_t bytes) {
        if (bytes > maxBytes - std::min(maxBytes, total))
            return false;
        total += bytes;
        return true;
    };
    std::size_t previousEnd = 0;
    for (std::size_t first = 0; first < count || first == 0; first += kMatchesPerSlice) {
        const std::size_t sliceStart = total;
        const std::size_t last = std::min(count, first + kMatchesPerSlice);
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t start = matches.start(i), end = matches.end(i);
            if (!add(gap(previousEnd, start)) || !add(substitution.m_template.sizeFor(matches, i, start, end)))
                return std::nullopt;
            previousEnd = end;
        }
        if (last == count && !add(matches.subject().size() - previousEnd))
            return std::nullopt;
        substitution.m_sliceSizes.push_back(total - sliceStart);
    }
    substitution.m_size = total;
    return substitution;
}

void Substitution::writeSlice(char* out, std::size_t slice) const
{
    const MatchSet& matches = *m_set;
    const std::size_t count = matches.count();
    const std::size_t first = slice * kMatchesPerSlice;
    const std::size_t last = std::min(count, first + kMatchesPerSlice);
    const char* subject = matches.subject().data();
    std::size_t previousEnd = endBefore(matches, first);
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t start = matches.start(i), end = matches.end(i);
        out = put(out, subject + previousEnd, gap(previousEnd, start));
        out = m_template.write(out, matches, i, start, end);
        previousEnd = end;
    }
    if (last == count)
        put(out, subject + previousEnd, matches.subject().size() - previousEnd);
}

std::string Substitution::whole() const
{
    std::string out(m_size, '\0');
    std::size_t at = 0;
    for (std::size_t slice = 0; slice < sliceCount(); ++slice) {
        writeSlice(out.data() + at, slice);
        at += m_sliceSizes[slice];
    }
    return out;
}

} // namespace nimra::regex
