#pragma once

#include "regex/RegexObject.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace nimra::runs {

// Writes the lines of a match listing on a thread of its own, a slice at a time, while the
// caller puts the slices it already has into the view's document: the two jobs take about as
// long each, and the second core would otherwise stand idle. Slices come in order; a slice is
// the caller's until its next call.
class ListingWriter {
public:
    ListingWriter(const regex::MatchSet& matches, bool withGroups);
    // Stops the writing (when the caller gave up early) and waits for the thread.
    ~ListingWriter();
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    // The next slice, or null when the listing is complete or could not be written.
    const std::string* next();
    // Whether the writer ran out of memory (then the listing is incomplete).
    bool failed() const { return m_failed; }

    // Few enough lines that the slices stay in the cache between writer and reader.
    static constexpr std::size_t kMatchesPerSlice = 1 << 12;

private:
    static constexpr std::size_t kSlots = 4;
    void write();

    const regex::MatchSet& m_matches;
    const bool m_withGroups;
    const std::size_t m_sliceCount;
    std::array<std::string, kSlots> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_written = 0;   // slices finished by the writer
    std::size_t m_handedOut = 0; // slices given to the reader
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace nimra::runs
