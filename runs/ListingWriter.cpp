/*
 * Cuts a match listing into slices of kMatchesPerSlice matches, each written by appendMatchListing
 * on request; the writer keeps a pointer to the set, which must outlive it.
 */
#include "ListingWriter.h"

#include "MatchListing.h"

#include <algorithm>

namespace nimra::runs {

ListingWriter::ListingWriter(const regex::MatchSet& matches, bool withGroups)
    : SliceWriter((matches.count() + kMatchesPerSlice - 1) / kMatchesPerSlice,
                  [set = &matches, withGroups](std::size_t slice, std::string& out) {
                      // With 4097 matches there are two slices, the second holding match 4096
                      // alone.
                      const std::size_t first = slice * kMatchesPerSlice;
                      appendMatchListing(out, *set, withGroups, first,
                                         std::min(set->count(), first + kMatchesPerSlice));
                  })
{
}

} // namespace nimra::runs
