#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace nimra::ui {

// The length in bytes of the longest line of a text fed in pieces (CR, LF and CRLF all end a
// line; the breaks are not counted). Lines are found by their LF with memchr; only a stretch
// that could beat the longest so far is looked at again for CRs, so a text of short lines
// costs one quick search a line instead of a test of every byte.
class LongestLine {
public:
    void feed(std::string_view bytes);
    std::size_t value() const { return std::max(m_longest, m_current); }

private:
    std::size_t m_longest = 0;
    std::size_t m_current = 0; // the unfinished line at the end of what was fed
};

// The longest line of a whole text.
inline std::size_t longestLineOf(std::string_view text)
{
    LongestLine counter;
    counter.feed(text);
    return counter.value();
}

} // namespace nimra::ui
