#pragma once

#include "engines/Engine.h"
#include "regex/RegexObject.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nimra::ui {
class RichEdit;
class TextLoader;
} // namespace nimra::ui

namespace nimra::runs {

// The match listing of a flavor's run, written while its engine still searches: the lines of
// each part of the helper's answer go into the view's new document as the part arrives, on the
// run's worker, while the helper goes on searching on the other core. Before, the whole listing
// was written after the answer and took about as long again as a fast engine's search.
class StreamedListing {
public:
    StreamedListing(ui::RichEdit& view, std::string_view subject, bool withGroups, std::size_t limitBytes);
    ~StreamedListing();
    StreamedListing(const StreamedListing&) = delete;
    StreamedListing& operator=(const StreamedListing&) = delete;

    // The lines of matches [firstNew, soFar.count()), which follow the ones added before. False
    // when the listing has passed the limit: the search should stop. A listing that ran out of
    // memory is given up quietly, and the search goes on.
    bool add(const engines::Matches& soFar, std::size_t firstNew);
    // Whether any part came; when none did, the listing is the caller's to write as usual.
    bool started() const { return m_written != 0; }
    // The lines of the matches after the last part, from the whole set, and the finished
    // listing; null when it passed the limit (see tooLarge) or could not be built (no memory).
    std::shared_ptr<ui::TextLoader> finish(const regex::MatchSet& all);
    bool tooLarge() const { return m_tooLarge; }

private:
    // The lines of the matches from m_written up to last; reached is how far into the text they go.
    template <typename GroupText>
    void write(std::size_t groups, std::size_t last, std::size_t reached, const GroupText& text);

    ui::RichEdit& m_view;
    std::string_view m_subject;
    const bool m_withGroups;
    const std::size_t m_limitBytes;
    std::shared_ptr<ui::TextLoader> m_loader;
    std::string m_lines;
    std::size_t m_written = 0; // matches whose lines are in
    bool m_tooLarge = false;
    bool m_failed = false;
};

} // namespace nimra::runs
