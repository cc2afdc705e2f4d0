#include "library/LibraryFile.h"

#include "engines/FlavorWords.h"
#include "platform/FileIo.h"

namespace nimra::library {
namespace {

using Json = nlohmann::ordered_json;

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
    for (const auto& [kind, word] : kExpectWords)
        if (word == expect) {
            test.expect = kind;
            known = true;
        }
    if (!known)
        throw ShapeError{where + ".expect 的值 \"" + expect + "\" 不认识（可用 match、no-match、full-match、replace）"};
    if (const auto groups = json.find("groups"); groups != json.end() && !groups->is_null()) {
        if (!groups->is_array())
            throw ShapeError{where + ".groups 应当是数组"};
        std::vector<std::optional<std::string>> values;
        for (const Json& value : *groups) {
            if (value.is_null())
                values.emplace_back();
            else if (value.is_string())
                values.emplace_back(value.get<std::string>());
            else
                throw ShapeError{where + ".groups 只能是字符串或 null"};
        }
        test.groups = std::move(values);
    }
    if (test.expect == Expect::Replace)
        test.output = requiredString(json, "output", where);
    return test;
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
    if (entry.flags.find_first_not_of("gmi") != std::string::npos)
        throw ShapeError{where + ".flags 只能包含 g、m、i"};
    entry.flavor = optionalString(json, "flavor", where);
    if (entry.flavor.empty())
        entry.flavor = std::string(engines::flavorWord(std::nullopt));
    if (!engines::flavorFromWord(entry.flavor))
        throw ShapeError{where + ".flavor 的值 \"" + entry.flavor + "\" 不认识"};
    entry.replacement = optionalString(json, "replacement", where);
    if (const auto tests = json.find("tests"); tests != json.end() && !tests->is_null()) {
        if (!tests->is_array())
            throw ShapeError{where + ".tests 应当是数组"};
        for (std::size_t k = 0; k < tests->size(); ++k)
            entry.tests.push_back(readCase((*tests)[k], where + ".tests[" + std::to_string(k) + "]"));
    }
    return entry;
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
    if (version->get<long long>() < 1 || version->get<long long>() > kVersion)
        throw ShapeError{"version " + version->dump() + " 不是本程序能读的版本（" + std::to_string(kVersion) + "）"};
    std::vector<Entry> entries;
    if (const auto list = document.find("entries"); list != document.end()) {
        if (!list->is_array())
            throw ShapeError{"entries 应当是数组"};
        for (std::size_t k = 0; k < list->size(); ++k)
            entries.push_back(readEntry((*list)[k], "entries[" + std::to_string(k) + "]"));
    }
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
        file.m_document = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        problem = "不是有效的 JSON（第 " + std::to_string(e.byte) + " 个字节附近）";
        return std::nullopt;
    }
    try {
        file.m_entries = readDocument(file.m_document);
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
