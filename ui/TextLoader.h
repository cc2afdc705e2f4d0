#pragma once

#include "LongestLine.h"

#include <cstddef>
#include <string_view>

namespace nimra::ui {

class RichEdit;

// A text built into an editor document away from the window's thread. Putting tens of
// megabytes into an editor costs hundreds of milliseconds (line indexing), which would freeze
// the window; a loader does that work on the thread that appends, and the editor then takes
// the finished document in a moment (RichEdit::adoptText). A loader that is never adopted
// frees its document when destroyed.
class TextLoader {
public:
    ~TextLoader();
    TextLoader(const TextLoader&) = delete;
    TextLoader& operator=(const TextLoader&) = delete;

    // Appends bytes at the end; one thread at a time. False when the document cannot grow.
    bool append(std::string_view bytes);
    std::size_t size() const { return m_size; }
    // Bytes in the longest line appended so far, line breaks not counted.
    std::size_t longestLine() const { return m_longestLine.value(); }

private:
    friend class RichEdit;
    struct Api;
    explicit TextLoader(Api* loader) : m_loader(loader) {}
    void* takeDocument();

    Api* m_loader;
    std::size_t m_size = 0;
    LongestLine m_longestLine;
};

} // namespace nimra::ui
