#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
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
    // A source text kept with the entry when the user asked for it (key "source").
    std::string source;
    // The flavors whose engines the cases are known to pass in (the 常用 section's entries say
    // so); empty when the entry does not say.
    std::vector<std::string> flavors;

    bool global() const { return flags.find('g') != std::string::npos; }
    bool multiline() const { return flags.find('m') != std::string::npos; }
    bool ignoreCase() const { return flags.find('i') != std::string::npos; }
};

std::string_view expectWord(Expect expect);

// One run the user made: what ran, and when (UTC, "2026-12-13T10:00:00Z").
struct HistoryItem {
    std::string pattern;
    std::string flags;
    std::string flavor;
    std::string time;

    // Identical runs: what ran, whenever it ran.
    bool sameRun(const HistoryItem& other) const
    {
        return pattern == other.pattern && flags == other.flags && flavor == other.flavor;
    }
};

// Whether the text holds the query, ASCII letters compared without case; an empty query is in
// every text.
bool textContains(std::string_view text, std::string_view query);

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

    static constexpr std::size_t kHistoryLimit = 1000;

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<HistoryItem>& history() const { return m_history; }

    // Edits keep what the program does not know: a changed entry keeps its unknown keys, and
    // its cases theirs, in their places.
    void addEntry(const Entry& entry);
    void setEntry(std::size_t index, const Entry& entry);
    // The entry's whole object, unknown keys included, for putting it back after a removal.
    nlohmann::ordered_json removeEntry(std::size_t index);
    void insertEntry(std::size_t index, nlohmann::ordered_json object);

    // The indices of the entries whose name, description or expression holds the query.
    std::vector<std::size_t> findEntries(std::string_view query) const;
    // The indices of the history items whose expression holds the query, newest first.
    std::vector<std::size_t> findHistory(std::string_view query) const;

    // Adds a run to the history: the same run as the last one only moves that one's time on;
    // the oldest go beyond kHistoryLimit. False when nothing changed.
    bool record(const HistoryItem& item);
    // The cases on the 测试 page when the program last closed, kept under "workingTests" so
    // that cases not yet saved with an entry outlive the program. A list of another shape
    // reads as none (and stays as it is until the page has cases to keep).
    std::vector<TestCase> workingTests() const;
    // False when the file already holds these cases.
    bool setWorkingTests(const std::vector<TestCase>& tests);

    const nlohmann::ordered_json& document() const { return m_document; }
    // Counts the changes: the same number means the same document.
    std::uint64_t revision() const { return m_revision; }

    // The document as the program writes it: two-space indents, UTF-8 as it is, a final
    // newline. The same document always gives the same bytes.
    std::string serialize() const;
    // Written atomically (the old file stays whole until the new one is complete).
    bool write(const std::string& path) const;

private:
    nlohmann::ordered_json& list(const char* key);

    nlohmann::ordered_json m_document;
    std::vector<Entry> m_entries;
    std::vector<HistoryItem> m_history;
    std::uint64_t m_revision = 0;
};

} // namespace nimra::library
