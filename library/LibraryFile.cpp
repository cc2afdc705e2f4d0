/*
 * Reads a library document into typed entries and history items while keeping the parsed JSON
 * document as the thing written back. parse turns bytes into an ordered_json, then readDocument
 * checks format, version and entries and builds one Entry per element; parse then reads the
 * history items. Every edit goes through list(), which raises the revision and returns the array
 * to change. Each edit updates both the JSON array and the matching vector at the same index, so
 * the two stay aligned. writeEntry and writeCase overwrite only known keys inside an existing
 * object, which is how unknown keys and their order survive a rewrite.
 */
#include "library/LibraryFile.h"

#include "engines/FlavorWords.h"
#include "platform/FileIo.h"

#include <algorithm>

namespace nimra::library {
namespace {

using Json = nlohmann::ordered_json;

// Maps each Expect to its word in the file: readCase looks words up here and expectWord goes the
// other way, so a new Expect value needs a row here to be readable or writable.
const std::pair<Expect, std::string_view> kExpectWords[] = {
    {Expect::Match, "match"},
    {Expect::NoMatch, "no-match"},
    {Expect::FullMatch, "full-match"},
    {Expect::Replace, "replace"},
};

// A shape fault, said with the place in the file: "entries[2].tests[0].expect".
struct ShapeError {
    std::string text;
};

// Absent and null both read as an empty string; any other non-string value throws with the path,
// e.g. where "entries[0]" and key "flags" gives "entries[0].flags 应当是字符串".
std::string optionalString(const Json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw ShapeError{where + "." + key + " 应当是字符串"};
    return it->get<std::string>();
}

std::string requiredString(const Json& object, const char* key, const std::string& where)
{
    // Only presence is checked here: a present null still passes and reads as empty through
    // optionalString.
    if (!object.contains(key))
        throw ShapeError{where + " 缺少 " + key};
    return optionalString(object, key, where);
}

TestCase readCase(const Json& json, const std::string& where)
{
    if (!json.is_object())
        throw ShapeError{where + " 应当是对象"};
    TestCase test;
    test.input = requiredString(json, "input", where);
    const std::string expect = requiredString(json, "expect", where);
    bool known = false;
    // The loop does not stop at a hit; known only records whether some word matched.
    for (const auto& [kind, word] : kExpectWords)
        if (word == expect) {
            test.expect = kind;
            known = true;
        }
    if (!known)
        throw ShapeError{where + ".expect 的值 \"" + expect + "\" 不认识（可用 match、no-match、full-match、replace）"};
    // An absent or null groups leaves test.groups unset, which differs from an empty array:
    // writeCase erases the key for the first and writes [] for the second.
    if (const auto groups = json.find("groups"); groups != json.end() && !groups->is_null()) {
        if (!groups->is_array())
            throw ShapeError{where + ".groups 应当是数组"};
        std::vector<std::optional<std::string>> values;
        for (const Json& value : *groups) {
            // A null element becomes an empty optional so unset groups keep their position: ["a",
            // null] gives group 1 "a" and group 2 unset.
            if (value.is_null())
                values.emplace_back();
            else if (value.is_string())
                values.emplace_back(value.get<std::string>());
            else
                throw ShapeError{where + ".groups 只能是字符串或 null"};
        }
        test.groups = std::move(values);
    }
    // output is required only for replace cases; for other kinds any output key is not read, and
    // writeCase erases it.
    if (test.expect == Expect::Replace)
        test.output = requiredString(json, "output", where);
    return test;
}

std::vector<TestCase> readCases(const Json& list, const std::string& where)
{
    if (!list.is_array())
        throw ShapeError{where + " 应当是数组"};
    std::vector<TestCase> tests;
    for (std::size_t k = 0; k < list.size(); ++k)
        tests.push_back(readCase(list[k], where + "[" + std::to_string(k) + "]"));
    return tests;
}

Entry readEntry(const Json& json, const std::string& where)
{
    if (!json.is_object())
        throw ShapeError{where + " 应当是对象"};
    Entry entry;
    entry.name = optionalString(json, "name", where);
    entry.description = optionalString(json, "description", where);
    entry.pattern = requiredString(json, "pattern", where);
    entry.flags = optionalString(json, "flags", where);
    // Letters may come in any order and repeat, so "ig" and "gg" pass; an empty string passes too.
    if (entry.flags.find_first_not_of("gmi") != std::string::npos)
        throw ShapeError{where + ".flags 只能包含 g、m、i"};
    entry.flavor = optionalString(json, "flavor", where);
    // A missing, null or empty flavor takes the default word, and the result must then name a
    // known flavor.
    if (entry.flavor.empty())
        entry.flavor = std::string(engines::flavorWord(std::nullopt));
    if (!engines::flavorFromWord(entry.flavor))
        throw ShapeError{where + ".flavor 的值 \"" + entry.flavor + "\" 不认识"};
    entry.replacement = optionalString(json, "replacement", where);
    entry.source = optionalString(json, "source", where);
    if (const auto marked = json.find("flavors"); marked != json.end() && !marked->is_null()) {
        if (!marked->is_array())
            throw ShapeError{where + ".flavors 应当是数组"};
        // Each element must be a string naming a known flavor; the words are kept as written, in
        // order.
        for (const Json& word : *marked) {
            if (!word.is_string() || !engines::flavorFromWord(word.get<std::string>()))
                throw ShapeError{where + ".flavors 只能是风格的名字（pcre2、php、javascript…）"};
            entry.flavors.push_back(word.get<std::string>());
        }
    }
    if (const auto tests = json.find("tests"); tests != json.end() && !tests->is_null())
        entry.tests = readCases(*tests, where + ".tests");
    return entry;
}

HistoryItem readHistoryItem(const Json& json, const std::string& where)
{
    if (!json.is_object())
        throw ShapeError{where + " 应当是对象"};
    // Only pattern is required here; unlike readEntry, the flags letters and the flavor word are
    // not checked.
    HistoryItem item;
    item.pattern = requiredString(json, "pattern", where);
    item.flags = optionalString(json, "flags", where);
    item.flavor = optionalString(json, "flavor", where);
    if (item.flavor.empty())
        item.flavor = std::string(engines::flavorWord(std::nullopt));
    item.time = optionalString(json, "time", where);
    return item;
}

// A key the program knows is written when the object has it already or the value says
// something, so that an entry read and written back unchanged keeps its very bytes.
void putString(Json& object, const char* key, const std::string& value)
{
    // Example: an object with no name key and an empty name gets no key; an object that had
    // "name": "x" and now an empty name gets "name": "" in the key's old place.
    if (object.contains(key) || !value.empty())
        object[key] = value;
}

void writeCase(Json& object, const TestCase& test)
{
    object["input"] = test.input;
    object["expect"] = std::string(expectWord(test.expect));
    if (test.groups) {
        Json groups = Json::array();
        for (const auto& g : *test.groups)
            groups.push_back(g ? Json(*g) : Json(nullptr));
        object["groups"] = std::move(groups);
    } else {
        object.erase("groups");
    }
    if (test.expect == Expect::Replace)
        object["output"] = test.output;
    else
        object.erase("output");
}

void writeEntry(Json& object, const Entry& entry)
{
    putString(object, "name", entry.name);
    putString(object, "description", entry.description);
    object["pattern"] = entry.pattern;
    putString(object, "flags", entry.flags);
    // flavor is always written, with the default word standing in for an empty one.
    object["flavor"] = entry.flavor.empty() ? std::string(engines::flavorWord(std::nullopt)) : entry.flavor;
    putString(object, "replacement", entry.replacement);
    putString(object, "source", entry.source);
    // An empty list leaves any existing flavors key as it is.
    if (!entry.flavors.empty())
        object["flavors"] = entry.flavors;
    // An entry with no cases and no tests key gets none, so an object without tests does not gain
    // an empty array.
    if (entry.tests.empty() && !object.contains("tests"))
        return;
    Json& tests = object["tests"];
    if (!tests.is_array())
        tests = Json::array();
    // The cases that stay keep their unknown keys; the ones beyond the new count go.
    while (tests.size() > entry.tests.size())
        tests.erase(tests.size() - 1);
    // After the trimming, k reaches tests.size() only when the new list is longer, so each missing
    // slot is appended as an empty object in order.
    for (std::size_t k = 0; k < entry.tests.size(); ++k) {
        if (k == tests.size())
            tests.push_back(Json::object());
        // A slot that is not an object is replaced, since writeCase writes keys into it.
        if (!tests[k].is_object())
            tests[k] = Json::object();
        writeCase(tests[k], entry.tests[k]);
    }
}

Json historyObject(const HistoryItem& item)
{
    // Unlike putString, every key is written even when empty, so each history object has all four
    // keys.
    return Json{{"pattern", item.pattern}, {"flags", item.flags}, {"flavor", item.flavor}, {"time", item.time}};
}

std::vector<Entry> readDocument(const Json& document)
{
    if (!document.is_object())
        throw ShapeError{"最外层应当是对象"};
    const auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get<std::string>() != kFormat)
        throw ShapeError{"format 应当是 \"" + std::string(kFormat) + "\""};
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer())
        throw ShapeError{"version 应当是整数"};
    // Versions from 1 through kVersion are read; a newer file is refused as a whole.
    if (version->get<long long>() < 1 || version->get<long long>() > kVersion)
        throw ShapeError{"version " + version->dump() + " 不是本程序能读的版本（" + std::to_string(kVersion) + "）"};
    std::vector<Entry> entries;
    if (const auto list = document.find("entries"); list != document.end()) {
        if (!list->is_array())
            throw ShapeError{"entries 应当是数组"};
        for (std::size_t k = 0; k < list->size(); ++k)
            entries.push_back(readEntry((*list)[k], "entries[" + std::to_string(k) + "]"));
    }
    // history is only shape-checked here; parse reads its items after the entries.
    if (const auto history = document.find("history"); history != document.end() && !history->is_array())
        throw ShapeError{"history 应当是数组"};
    return entries;
}

} // namespace

std::string_view expectWord(Expect expect)
{
    for (const auto& [kind, word] : kExpectWords)
        if (kind == expect)
            return word;
    // A value missing from the table gives the first row's word.
    return kExpectWords[0].second;
}

LibraryFile::LibraryFile()
    : m_document(Json{{"format", kFormat}, {"version", kVersion}, {"entries", Json::array()},
                      {"history", Json::array()}})
{
}

std::optional<LibraryFile> LibraryFile::parse(std::string_view bytes, std::string& problem)
{
    LibraryFile file;
    try {
        // A parse_error carries the byte position it reports, which goes into the problem text.
        file.m_document = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        problem = "不是有效的 JSON（第 " + std::to_string(e.byte) + " 个字节附近）";
        return std::nullopt;
    }
    try {
        // Any ShapeError, from the entries or the history, makes the whole parse fail, so a file
        // is returned only when every part read.
        file.m_entries = readDocument(file.m_document);
        // history is known to be an array or absent here, since readDocument has checked its
        // shape.
        if (const auto history = file.m_document.find("history"); history != file.m_document.end())
            for (std::size_t k = 0; k < history->size(); ++k)
                file.m_history.push_back(readHistoryItem((*history)[k], "history[" + std::to_string(k) + "]"));
    } catch (const ShapeError& e) {
        problem = "不是正则库文件的格式：" + e.text;
        return std::nullopt;
    }
    return file;
}

std::optional<LibraryFile> LibraryFile::read(const std::string& path, std::string& problem)
{
    const std::optional<std::string> bytes = file::readAll(path);
    if (!bytes) {
        problem = "无法读取文件";
        return std::nullopt;
    }
    return parse(*bytes, problem);
}

bool textContains(std::string_view text, std::string_view query)
{
    // Only ASCII A–Z are folded; other bytes, including each byte of a multi-byte UTF-8 character,
    // must be equal.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), query.begin(), query.end(),
                       [&](char a, char b) { return fold(a) == fold(b); }) != text.end();
}

// The revision rises on each call whether or not the caller then changes the array, so record
// raises it even when it returns false.
Json& LibraryFile::list(const char* key)
{
    // Every change goes through here.
    ++m_revision;
    // operator[] creates a missing key, which ordered_json places after the existing ones.
    Json& value = m_document[key];
    if (!value.is_array())
        value = Json::array();
    return value;
}

void LibraryFile::addEntry(const Entry& entry)
{
    // A fresh object has no keys, so putString writes only the known keys with non-empty values.
    Json object = Json::object();
    writeEntry(object, entry);
    list("entries").push_back(std::move(object));
    m_entries.push_back(entry);
}

void LibraryFile::setEntry(std::size_t index, const Entry& entry)
{
    // An index out of range is ignored without raising the revision.
    if (index >= m_entries.size())
        return;
    // Writes into the existing object, so its unknown keys stay in their places.
    writeEntry(list("entries")[index], entry);
    m_entries[index] = entry;
}

Json LibraryFile::removeEntry(std::size_t index)
{
    if (index >= m_entries.size())
        return Json();
    Json& entries = list("entries");
    // The object is moved out whole, unknown keys included, so that insertEntry can put it back.
    Json object = std::move(entries[index]);
    entries.erase(index);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    return object;
}

void LibraryFile::insertEntry(std::size_t index, Json object)
{
    Entry entry;
    try {
        // The Entry is rebuilt from the object itself; if that throws, nothing changes and the
        // revision stays, since list has not yet been called.
        entry = readEntry(object, "entry");
    } catch (const ShapeError&) {
        return; // only what removeEntry gave back comes here
    }
    // An index past the end is clamped to the end, so such an insert appends.
    index = std::min(index, m_entries.size());
    Json& entries = list("entries");
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

std::vector<std::size_t> LibraryFile::findEntries(std::string_view query) const
{
    std::vector<std::size_t> found;
    // Indices come out in ascending order.
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& e = m_entries[k];
        if (textContains(e.name, query) || textContains(e.description, query) || textContains(e.pattern, query))
            found.push_back(k);
    }
    return found;
}

std::vector<std::size_t> LibraryFile::findHistory(std::string_view query) const
{
    std::vector<std::size_t> found;
    // Counts down from size so that an empty history runs no iterations, and the newest, which
    // sits at the back, comes first.
    for (std::size_t k = m_history.size(); k-- > 0;)
        if (textContains(m_history[k].pattern, query))
            found.push_back(k);
    return found;
}

bool LibraryFile::record(const HistoryItem& item)
{
    Json& history = list("history");
    // Only the last item is compared: runs A, B, A add three items, while A, A moves the first A's
    // time.
    if (!m_history.empty() && m_history.back().sameRun(item)) {
        if (m_history.back().time == item.time)
            return false;
        m_history.back().time = item.time;
        history[history.size() - 1]["time"] = item.time;
        return true;
    }
    m_history.push_back(item);
    history.push_back(historyObject(item));
    // Both lists are trimmed by the same count from the front: when 1001 items stand against a
    // limit of 1000, the oldest one goes.
    if (m_history.size() > kHistoryLimit) {
        const std::size_t drop = m_history.size() - kHistoryLimit;
        m_history.erase(m_history.begin(), m_history.begin() + static_cast<std::ptrdiff_t>(drop));
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    return true;
}

std::vector<TestCase> LibraryFile::workingTests() const
{
    // A missing key gives no cases, and a list of another shape is caught below and gives none
    // too.
    const auto list = m_document.find("workingTests");
    if (list == m_document.end())
        return {};
    try {
        return readCases(*list, "workingTests");
    } catch (const ShapeError&) {
        return {};
    }
}

bool LibraryFile::setWorkingTests(const std::vector<TestCase>& tests)
{
    Json list = Json::array();
    for (const TestCase& test : tests) {
        Json object = Json::object();
        writeCase(object, test);
        list.push_back(std::move(object));
    }
    const auto present = m_document.find("workingTests");
    // The list is built first so it can be compared with what is stored: empty cases change
    // nothing when the key is absent, and other cases change nothing when the key already holds an
    // equal array.
    if (tests.empty() ? present == m_document.end() : (present != m_document.end() && *present == list))
        return false;
    if (tests.empty())
        m_document.erase("workingTests");
    else
        m_document["workingTests"] = std::move(list);
    // The revision is raised here directly, since this change does not go through list().
    ++m_revision;
    return true;
}

std::string LibraryFile::serialize() const
{
    // Text read from a file is valid UTF-8 already (the parser checks it); nothing can throw here.
    return m_document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool LibraryFile::write(const std::string& path) const
{
    return file::writeAtomically(path, serialize());
}

} // namespace nimra::library
