// The INI writer and reader: whatever the old file holds, a value written under a section and
// key reads back as written, and other keys keep their values.
#include "FuzzInput.h"

#include "platform/ProfileIni.h"

#include <algorithm>

using nimra::fuzz::check;
namespace ini = nimra::ini;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool hasAny(std::string_view s, std::string_view chars)
{
    return s.find_first_of(chars) != std::string_view::npos;
}

// What the reader gives for a written value: its first line, whole. The writer puts a value
// with blanks at either end or enclosing quotes inside one more pair of quotes, which the
// reader's trimming and unquoting take off again.
std::string expectedRead(std::string_view value)
{
    return std::string(value.substr(0, value.find_first_of("\r\n")));
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    const std::string section = in.piece();
    const std::string key = in.piece();
    const std::string value = in.piece();
    const std::string otherKey = in.piece();
    const std::string old = in.rest();
    constexpr std::size_t kBig = std::size_t{1} << 30;

    const std::string fallback = "\x01missing";
    const std::string otherBefore = ini::profileStringFromText(old, section, otherKey, fallback, kBig);
    const std::string written = ini::withProfileString(old, section, key, value);
    ini::profileStringFromText(old, section, key, fallback, static_cast<std::size_t>(in.flags()));

    // Names the file format can hold: no line breaks, no blanks around them, a section name
    // without "]", a key that is no section line and has no "=".
    const bool sectionOk = !hasAny(section, "]\r\n") && trimmed(section) == section;
    const bool keyOk = !hasAny(key, "=\r\n") && trimmed(key) == key && (key.empty() || key[0] != '[');
    if (!sectionOk || !keyOk)
        return 0;

    check(ini::profileStringFromText(written, section, key, fallback, kBig) == expectedRead(value),
          "a written value reads back");
    if (!sameIgnoringCase(otherKey, key))
        check(ini::profileStringFromText(written, section, otherKey, fallback, kBig) == otherBefore,
              "other keys keep their values");
    // Writing the same again changes nothing.
    check(ini::withProfileString(written, section, key, value) == written, "a second write is a no-op");
    return 0;
}
