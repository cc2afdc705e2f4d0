/*
 * Builds the shown copy of a text in which each line longer than a byte limit is cut and followed
 * by a note. The whole text is kept, along with a list of cuts that leads shown positions back to
 * it. The constructor walks the text line by line with lineEnd and appends each line, or its cut
 * head plus the note, then the line's break. wholePosition and wholeRange translate shown offsets
 * through the cut list, and clear drops both the text and the cuts.
 */
#include "CutLines.h"

#include <algorithm>
#include <cstring>

namespace nimra::ui {

std::size_t lineEnd(std::string_view text, std::size_t from)
{
    const char* begin = text.data() + from;
    const std::size_t rest = text.size() - from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', rest));
    const std::size_t upTo = lf ? static_cast<std::size_t>(lf - begin) : rest;
    // The CR search stops at the first LF, so a lone CR, a CRLF and a lone LF each end the line at
    // the break's first byte.
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', upTo));
    return from + (cr ? static_cast<std::size_t>(cr - begin) : upTo);
}

CutLines::CutLines(std::string whole, std::size_t lineLimit, std::string& shown) : m_whole(std::move(whole))
{
    shown.clear();
    std::size_t pos = 0;
    const std::size_t size = m_whole.size();
    while (pos < size) {
        const std::size_t end = lineEnd(m_whole, pos);
        const std::size_t eol =
            end == size ? 0 : (m_whole[end] == '\r' && end + 1 < size && m_whole[end + 1] == '\n') ? 2 : 1;
        if (end - pos > lineLimit) {
            std::size_t cut = pos + lineLimit;
            // Steps back over UTF-8 continuation bytes so the cut falls on a character's first
            // byte: limit 4 on "ab" followed by a 3-byte character at bytes 2–4 gives cut 2.
            while (cut > pos && (static_cast<unsigned char>(m_whole[cut]) & 0xC0) == 0x80)
                --cut;
            shown.append(m_whole, pos, cut - pos);
            const std::string note = "  ……（此行共 " + std::to_string(end - pos) + " 字节，这里只显示前 " +
                                     std::to_string(cut - pos) + " 字节）";
            // Cuts are pushed in increasing shown order, which the upper_bound in wholePosition
            // relies on.
            m_cuts.push_back({shown.size(), shown.size() + note.size(), cut, end});
            shown += note;
        } else {
            shown.append(m_whole, pos, end - pos);
        }
        shown.append(m_whole, end, eol);
        pos = end + eol;
    }
}

void CutLines::clear()
{
    std::string().swap(m_whole);
    m_cuts.clear();
}

std::size_t CutLines::wholePosition(std::size_t shown) const
{
    auto after = std::upper_bound(m_cuts.begin(), m_cuts.end(), shown,
                                  [](std::size_t p, const Cut& c) { return p < c.shownStart; });
    // Before the first note, shown and whole positions are the same.
    if (after == m_cuts.begin())
        return std::min(shown, m_whole.size());
    const Cut& cut = *(after - 1);
    if (shown < cut.shownEnd)
        return shown == cut.shownStart ? cut.wholeStart : cut.wholeEnd;
    // Past a note, the distance from the note's end is added to the cut line's end: a note at
    // [10,40) standing for whole bytes [10,500) maps shown 41 to 501.
    return std::min(shown - cut.shownEnd + cut.wholeEnd, m_whole.size());
}

std::string_view CutLines::wholeRange(std::size_t shownStart, std::size_t shownEnd) const
{
    const std::size_t from = wholePosition(shownStart);
    const std::size_t to = wholePosition(std::max(shownStart, shownEnd));
    // A reversed stretch gives an empty view at shownStart's position.
    return std::string_view(m_whole).substr(from, to > from ? to - from : 0);
}

} // namespace nimra::ui
