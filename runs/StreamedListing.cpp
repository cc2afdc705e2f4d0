#include "StreamedListing.h"

#include "MatchListing.h"
#include "ui/RichEdit.h"
#include "ui/TextLoader.h"

#include <algorithm>
#include <new>

namespace nimra::runs {

namespace {
// The document is made about as large as the listing will be, guessed from the first part and
// how far into the text it reached: grown a little at a time, it would be copied again and
// again. The guess assumes the part covers at least this share of the text, so that a dense
// first part does not make a document of hundreds of megabytes.
constexpr std::size_t kLeastCoveredShare = 64;

std::size_t guessedSize(std::size_t partBytes, std::size_t reached, std::size_t subjectBytes, std::size_t limit)
{
    const std::size_t covered = std::max({reached, subjectBytes / kLeastCoveredShare, std::size_t{1}});
    const double whole = static_cast<double>(partBytes) * static_cast<double>(subjectBytes) /
                         static_cast<double>(covered) * 1.125;
    return static_cast<std::size_t>(std::min(whole, static_cast<double>(limit))) + 4096;
}
} // namespace

StreamedListing::StreamedListing(ui::RichEdit& view, std::string_view subject, bool withGroups,
                                 std::size_t limitBytes)
    : m_view(view), m_subject(subject), m_withGroups(withGroups), m_limitBytes(limitBytes)
{
}

StreamedListing::~StreamedListing() = default;

template <typename GroupText>
void StreamedListing::write(std::size_t groups, std::size_t last, std::size_t reached, const GroupText& text)
{
    if (m_tooLarge || m_failed)
        return;
    // Overlapping groups ("(?=(.*))" over a long text) make a listing grow quadratically: its
    // size is known before a line is written.
    const std::size_t before = m_loader ? m_loader->size() : 0;
    if (before + listingLinesSize(groups, m_written, last, text) > m_limitBytes) {
        m_tooLarge = true;
        return;
    }
    try {
        m_lines.clear();
        appendListingLines(m_lines, groups, m_written, last, text);
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return;
    }
    m_written = last;
    if (!m_loader)
        m_loader = m_view.createTextLoader(guessedSize(m_lines.size(), reached, m_subject.size(), m_limitBytes));
    m_failed = !m_loader->append(m_lines);
}

bool StreamedListing::add(const engines::Matches& soFar, std::size_t firstNew)
{
    const std::size_t count = soFar.count();
    if (count == firstNew)
        return true;
    if (firstNew != m_written) {
        m_failed = true; // a gap in the numbering: never shown
        return true;
    }
    write(m_withGroups ? soFar.groupCount : 0, count, soFar.end(count - 1, 0),
          [&](std::size_t i, std::size_t j) -> std::string_view {
              const std::uint32_t start = soFar.start(i, j), end = soFar.end(i, j);
              // The pairs are checked in full once the answer is complete.
              if (start == engines::Matches::kUnset || end < start || end > m_subject.size())
                  return {};
              return m_subject.substr(start, end - start);
          });
    return !m_tooLarge;
}

std::shared_ptr<ui::TextLoader> StreamedListing::finish(const regex::MatchSet& all)
{
    write(m_withGroups ? all.groupCount() : 0, all.count(), m_subject.size(),
          [&](std::size_t i, std::size_t j) { return all.group(i, j); });
    return m_tooLarge || m_failed ? nullptr : m_loader;
}

} // namespace nimra::runs
