#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nimra::runs {

// Writes a long text on a thread of its own, a slice at a time, while the caller puts the
// slices it already has into a view's document: the two jobs take about as long each, and the
// second core would otherwise stand idle. Slices come in order; a slice is the caller's until
// its next call.
class SliceWriter {
public:
    // Appends slice number `slice` to `out` (empty when called); may throw std::bad_alloc.
    using WriteSlice = std::function<void(std::size_t slice, std::string& out)>;

    SliceWriter(std::size_t sliceCount, WriteSlice writeSlice);
    // Stops the writing (when the caller gave up early) and waits for the thread.
    ~SliceWriter();
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    // The next slice, or null when the text is complete or could not be written.
    const std::string* next();
    // Whether the writer ran out of memory (then the text is incomplete).
    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t kSlots = 4;
    void write();

    const WriteSlice m_writeSlice;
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
