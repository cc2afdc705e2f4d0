#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// library.json: the user's saved expressions with their test cases, and the history of runs.
// The file is meant to be read and merged by hand, so the program keeps everything it does not
// know (keys, their order) and writes back exactly what it read when nothing changed. A file
// that is not JSON or not this shape is never written over: reading says what is wrong.
namespace nimra::library {

inline constexpr std::string_view kFormat = "nimra-regex-library";
inline constexpr int kVersion = 1;

// What a case expects of its text.
enum class Expect {
    Match,     // "match": some match; with groups, the first match's groups equal them
    NoMatch,   // "no-match"
    FullMatch, // "full-match": one match covering the whole text
    Replace,   // "replace": the replace result with the entry's replacement equals output
};

struct TestCase {
    std::string input;
    Expect expect = Expect::Match;
    // Expect::Match only: the groups from 1 on; an unset group is null.
    std::optional<std::vector<std::optional<std::string>>> groups;
    std::string output; // Expect::Replace
};

struct Entry {
    std::string name;
    std::string description;
    std::string pattern;
    std::string flags;  // g, m, i (i: ignore case, the letter's meaning)
    std::string flavor; // the flavor box's word; "pcre2" when the file names none
    std::string replacement;
    std::vector<TestCase> tests;

    bool global() const { return flags.find('g') != std::string::npos; }
    bool multiline() const { return flags.find('m') != std::string::npos; }
    bool ignoreCase() const { return flags.find('i') != std::string::npos; }
};

std::string_view expectWord(Expect expect);

// The file's document with the entries read from it. The document is the truth: writing it
// back keeps every key, known or not, in its place.
class LibraryFile {
public:
    // An empty library of the current format.
    LibraryFile();

    // The parsed file, or nothing with the reason (Chinese) in `problem`.
    static std::optional<LibraryFile> parse(std::string_view bytes, std::string& problem);
    // The same for a file on disk; a file that cannot be read is a problem too.
    static std::optional<LibraryFile> read(const std::string& path, std::string& problem);

    const std::vector<Entry>& entries() const { return m_entries; }
    const nlohmann::ordered_json& document() const { return m_document; }

    // The document as the program writes it: two-space indents, UTF-8 as it is, a final
    // newline. The same document always gives the same bytes.
    std::string serialize() const;
    // Written atomically (the old file stays whole until the new one is complete).
    bool write(const std::string& path) const;

private:
    nlohmann::ordered_json m_document;
    std::vector<Entry> m_entries;
};

} // namespace nimra::library
