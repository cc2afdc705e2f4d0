#include "StyleRuns.h"

#include "text/Utf8Check.h"

#include <cstdint>

namespace nimra::ui {
namespace {

static_assert(kLongestRun < 30, "Scintilla keeps the widths of runs shorter than 30 bytes only");
constexpr std::size_t kShortestRun = 8;
// A run may end short of kLongestRun only after this many bytes; then before the first pair
// of bytes whose hash says so (one pair in eight).
constexpr std::size_t kEndWithin = kLongestRun - 3; // room to finish a character of 4 bytes

bool pairEndsRun(char before, char at)
{
    const std::uint32_t pair =
        (std::uint32_t(static_cast<unsigned char>(before)) << 8) | static_cast<unsigned char>(at);
    return ((pair * 2654435761u) >> 29) == 0;
}

} // namespace

void styleInShortRuns(std::string_view text, char* styles)
{
    std::size_t start = 0;
    std::uint32_t hash = 2166136261u; // FNV-1a of the run so far
    int previousStyle = -1;
    auto endRun = [&](std::size_t end) {
        // The style follows the run's own text, so an unchanged run keeps its style; it differs
        // from the run before, which may only change it where the two would clash.
        int style = static_cast<int>(hash % kRunStyles);
        if (style == previousStyle)
            style = (style + 1) % kRunStyles;
        for (std::size_t i = start; i < end; ++i)
            styles[i] = static_cast<char>(style);
        previousStyle = style;
        start = end;
        hash = 2166136261u;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i > start) {
            const std::size_t length = i - start;
            const char before = text[i - 1];
            const bool lineStart = before == '\n' || (before == '\r' && c != '\n');
            // A character is cut only where it is not UTF-8 (a run of stray continuation bytes).
            if (lineStart || length >= kLongestRun ||
                (!regex::isUtf8Continuation(c) &&
                 (length >= kEndWithin || (length >= kShortestRun && pairEndsRun(before, c)))))
                endRun(i);
            // Each line is styled as if alone: it does not matter from which line on the
            // editor asks for styles.
            if (lineStart)
                previousStyle = -1;
        }
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    if (start < text.size())
        endRun(text.size());
}

} // namespace nimra::ui
