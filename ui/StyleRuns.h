#pragma once

#include <cstddef>
#include <string_view>

namespace nimra::ui {

// Scintilla measures the characters of a line again whenever the line changes, and keeps the
// widths it measured only for runs of one style shorter than 30 bytes. A long line in one
// style is therefore measured whole after every key, milliseconds for a wrapped expression of
// ten thousand characters. Cut into short runs of styles that look alike, the line keeps its
// widths: only the run that an edit touched is measured again.
//
// The runs are cut where the text itself says, not at fixed distances, so the runs after an
// edit are the same texts with the same styles as before it, a few runs on. A run ends with
// its line, is never longer than kLongestRun bytes and never splits a UTF-8 character; two
// runs side by side on a line never share a style (Scintilla would measure them as one).
inline constexpr std::size_t kLongestRun = 26;
inline constexpr int kRunStyles = 4; // styles 0 to 3

// Writes the style of every byte of `text`, which starts at a line start, to `styles` (as
// many bytes as `text`).
void styleInShortRuns(std::string_view text, char* styles);

} // namespace nimra::ui
