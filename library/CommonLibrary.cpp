#include "library/CommonLibrary.h"

#include <stdexcept>

namespace nimra::library {

// Written by the build from common.json.
extern const unsigned char kCommonLibraryBytes[];
extern const std::size_t kCommonLibrarySize;

std::string_view commonLibraryText()
{
    return {reinterpret_cast<const char*>(kCommonLibraryBytes), kCommonLibrarySize};
}

const LibraryFile& commonLibrary()
{
    static const LibraryFile file = [] {
        std::string problem;
        std::optional<LibraryFile> parsed = LibraryFile::parse(commonLibraryText(), problem);
        // The file is the program's own and its tests read it: a fault here is a build fault.
        if (!parsed)
            throw std::logic_error("common.json: " + problem);
        return std::move(*parsed);
    }();
    return file;
}

} // namespace nimra::library
