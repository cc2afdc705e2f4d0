#include "ListingWriter.h"

#include "MatchListing.h"

#include <algorithm>
#include <new>

namespace nimra::runs {

ListingWriter::ListingWriter(const regex::MatchSet& matches, bool withGroups)
    : m_matches(matches), m_withGroups(withGroups),
      m_sliceCount((matches.count() + kMatchesPerSlice - 1) / kMatchesPerSlice), m_thread([this] { write(); })
{
}

ListingWriter::~ListingWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ListingWriter::write()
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
        const std::size_t first = slice * kMatchesPerSlice;
        try {
            appendMatchListing(out, m_matches, m_withGroups, first,
                               std::min(m_matches.count(), first + kMatchesPerSlice));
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

const std::string* ListingWriter::next()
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
