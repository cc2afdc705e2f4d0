#pragma once

#include "library/LibraryFile.h"

#include <string>

// The user's library.json in the configuration folder. A missing file is an empty library; a
// file that cannot be read as a library is never written over: the store says what is wrong,
// works on with an empty library in memory and saves nothing until the user decides (moves the
// file aside, mends it and reloads).
namespace nimra::library {

class LibraryStore {
public:
    // Reads folder/library.json.
    explicit LibraryStore(std::string folder);

    static std::string pathIn(const std::string& folder);
    const std::string& path() const { return m_path; }

    LibraryFile& file() { return m_file; }
    const LibraryFile& file() const { return m_file; }

    // Why the file on disk was not taken (Chinese, with the place); empty when it was.
    const std::string& problem() const { return m_problem; }
    bool broken() const { return !m_problem.empty(); }

    // Reads the file again (after the user mended it).
    void reload();
    // Writes the library; false, and the file untouched, while the file on disk is broken or
    // when the write fails (the old file then stays whole).
    bool save() const;
    // Writes a text made of the library (LibraryWriter), atomically; safe from another thread
    // while nothing else writes the file.
    bool write(const std::string& text) const;

    // Adds the entries of another library file; false with the reason when it is no library.
    bool importFrom(const std::string& path, std::size_t& added, std::string& problem);
    // Writes the entries (not the history) to a file of their own.
    bool exportTo(const std::string& path) const;

private:
    std::string m_path;
    LibraryFile m_file;
    std::string m_problem;
};

} // namespace nimra::library
