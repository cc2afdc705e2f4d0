#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A text with lines too long to lay out, as an editor shows it: each such line cut after a
// number of bytes (at a character's start) and followed by a note of its length. The text
// itself stays whole; positions in the shown text lead back to it, so what the user selects
// in the shown text stands for the bytes of the whole.
namespace nimra::ui {

// Where the line that starts at `from` ends: the first CR or LF, or the end of the text.
std::size_t lineEnd(std::string_view text, std::size_t from);

class CutLines {
public:
    CutLines() = default;
    // Keeps `whole` and writes the text to show into `shown`.
    CutLines(std::string whole, std::size_t lineLimit, std::string& shown);

    const std::string& whole() const { return m_whole; }
    // Forgets the text, freeing its memory.
    void clear();

    // The position in the whole text of a position in the shown one. Within a note: the cut
    // line's end, or where the line was cut when the position is at the note's start.
    std::size_t wholePosition(std::size_t shownPosition) const;
    // The bytes of the whole text a shown stretch stands for.
    std::string_view wholeRange(std::size_t shownStart, std::size_t shownEnd) const;

private:
    // The note stands at [shownStart, shownEnd) of the shown text, in place of the bytes
    // [wholeStart, wholeEnd) of the whole text.
    struct Cut {
        std::size_t shownStart;
        std::size_t shownEnd;
        std::size_t wholeStart;
        std::size_t wholeEnd;
    };
    std::string m_whole;
    std::vector<Cut> m_cuts;
};

} // namespace nimra::ui
