#pragma once

#include "library/LibraryFile.h"

#include <cstdint>
#include <string>

// The text of a library file made a few entries at a time, for a caller that must not hold its
// thread for long (a window with a library of 100,000 entries). The text is byte for byte what
// LibraryFile::serialize gives. The file may change between steps: the writer then says it is
// stale and starts again.
namespace nimra::library {

class LibraryWriter {
public:
    explicit LibraryWriter(const LibraryFile& file);

    // Adds at most `elements` elements of the file's lists (or one other top-level value); true
    // when the text is complete.
    bool step(std::size_t elements);
    // The file changed since the writer began (or since its last restart): start() again.
    bool stale() const { return m_file.revision() != m_revision; }
    void start();
    // The complete text; the writer is empty afterwards.
    std::string take() { return std::move(m_text); }

private:
    const LibraryFile& m_file;
    std::uint64_t m_revision = 0;
    std::string m_text;
    std::size_t m_key = 0;     // the top-level key being written
    std::size_t m_element = 0; // the next element of that key's list
    bool m_done = false;
};

} // namespace nimra::library
