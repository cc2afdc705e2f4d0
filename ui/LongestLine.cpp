/*
 * Tracks the longest line across pieces fed one after another; the unfinished line at the end of
 * one piece carries over to the next in m_current, so a line split between two feeds is counted
 * whole.
 */
#include "LongestLine.h"

#include <cstring>

namespace nimra::ui {

void LongestLine::feed(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const char* begin = bytes.data() + pos;
        const std::size_t rest = bytes.size() - pos;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', rest));
        const std::size_t length = lf ? static_cast<std::size_t>(lf - begin) : rest;
        std::size_t from = 0;
        // A CR only matters when the stretch could beat the longest: with a longest of 0 and the
        // stretch "ab\rcde", the CR at 2 records 2 and the line goes on from 3 with length 3.
        if (m_current + length > m_longest) {
            // CRs inside the stretch end lines of their own.
            while (const auto* cr = static_cast<const char*>(std::memchr(begin + from, '\r', length - from))) {
                const std::size_t at = static_cast<std::size_t>(cr - begin);
                m_longest = std::max(m_longest, m_current + (at - from));
                m_current = 0;
                from = at + 1;
            }
        } else if (!lf) {
            // Nothing here can be the longest, but the unfinished line starts after its last CR.
            for (std::size_t k = length; k > 0; --k) {
                if (begin[k - 1] == '\r') {
                    m_current = 0;
                    from = k;
                    break;
                }
            }
        }
        m_current += length - from;
        if (lf) {
            m_longest = std::max(m_longest, m_current);
            m_current = 0;
        }
        // Step past the LF; a piece without one ends the loop here.
        pos += length + (lf ? 1 : 0);
    }
}

} // namespace nimra::ui
