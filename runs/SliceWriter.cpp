#include "SliceWriter.h"

#include <new>
#include <utility>

namespace nimra::runs {

SliceWriter::SliceWriter(std::size_t sliceCount, WriteSlice writeSlice)
    : m_writeSlice(std::move(writeSlice)), m_sliceCount(sliceCount), m_thread([this] { write(); })
{
}

SliceWriter::~SliceWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SliceWriter::write()
{
    for (std::size_t slice = 0; slice < m_sliceCount; ++slice) {
        {
            // A slot is free again once the reader has moved past the slice that was in it:
            // the reader holds the last slice handed out until its next call.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || slice + 1 < m_handedOut + kSlots; });
            if (m_stop)
                return;
        }
        std::string& out = m_slots[slice % kSlots];
        out.clear();
        try {
            m_writeSlice(slice, out);
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_changed.notify_all();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_written;
        }
        m_changed.notify_all();
    }
}

const std::string* SliceWriter::next()
{
    std::unique_lock lock(m_mutex);
    if (m_handedOut == m_sliceCount)
        return nullptr;
    m_changed.wait(lock, [&] { return m_failed || m_written > m_handedOut; });
    if (m_failed)
        return nullptr;
    const std::string* slice = &m_slots[m_handedOut % kSlots];
    ++m_handedOut;
    lock.unlock();
    // The slice handed out before this one is free for the writer now.
    m_changed.notify_all();
    return slice;
}

} // namespace nimra::runs
