#pragma once

#include "SliceWriter.h"
#include "regex/RegexObject.h"

#include <cstddef>

namespace nimra::runs {

// The lines of a match listing, written slice by slice beside the caller (see SliceWriter).
class ListingWriter : public SliceWriter {
public:
    ListingWriter(const regex::MatchSet& matches, bool withGroups);

    // Few enough lines that the slices stay in the cache between writer and reader.
    static constexpr std::size_t kMatchesPerSlice = 1 << 12;
};

} // namespace nimra::runs
