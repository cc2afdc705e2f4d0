/*
 * Keeps one library.json at a fixed path in a folder and loads it into a LibraryFile. The
 * constructor computes the path and reloads; save and write check broken() before writing
 * anything. importFrom and exportTo carry whole entry objects through insertEntry, so unknown keys
 * travel with them.
 */
#include "library/LibraryStore.h"

#include "platform/FileIo.h"

#include <filesystem>
#include <system_error>

namespace nimra::library {

LibraryStore::LibraryStore(std::string folder) : m_path(pathIn(folder))
{
    reload();
}

std::string LibraryStore::pathIn(const std::string& folder)
{
    return (std::filesystem::path(folder) / "library.json").string();
}

void LibraryStore::reload()
{
    m_problem.clear();
    m_file = LibraryFile();
    std::error_code error;
    // A clean "not there" leaves an empty library with no problem; an error from exists falls
    // through to the read, which then reports a problem.
    if (!std::filesystem::exists(m_path, error) && !error)
        return; // nothing kept yet
    std::string problem;
    if (std::optional<LibraryFile> read = LibraryFile::read(m_path, problem))
        m_file = std::move(*read);
    else
        m_problem = problem;
}

bool LibraryStore::save() const
{
    return !broken() && m_file.write(m_path);
}

bool LibraryStore::write(const std::string& text) const
{
    return !broken() && file::writeAtomically(m_path, text);
}

bool LibraryStore::importFrom(const std::string& path, std::size_t& added, std::string& problem)
{
    const std::optional<LibraryFile> other = LibraryFile::read(path, problem);
    if (!other)
        return false;
    // Whole objects, so that what the program does not know comes along.
    const auto entries = other->document().value("entries", nlohmann::ordered_json::array());
    for (std::size_t k = 0; k < other->entries().size(); ++k)
        m_file.insertEntry(m_file.entries().size(), entries[k]);
    added = other->entries().size();
    return true;
}

bool LibraryStore::exportTo(const std::string& path) const
{
    LibraryFile out;
    // A fresh file is built, so history and other top-level keys stay behind.
    const auto entries = m_file.document().value("entries", nlohmann::ordered_json::array());
    for (std::size_t k = 0; k < m_file.entries().size(); ++k)
        out.insertEntry(k, entries[k]);
    return out.write(path);
}

} // namespace nimra::library
