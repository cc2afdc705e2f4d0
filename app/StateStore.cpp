#include "StateStore.h"

#include "platform/FileIo.h"
#include "platform/ProfileIni.h"
#include "platform/StoragePaths.h"
#include "platform/TextCodec.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace nimra::app {
namespace {
constexpr const char* kSection = "ReData";
const std::string kExpressionKey = text::utf8ToGb18030("表达式");
// An expression holding a NUL byte: a profile file is text, and a Windows-style reader ends a
// value at a NUL. Such an expression is stored under the key 表达式 up to its first NUL (what
// that reader gets anyway) and whole under this key, each NUL written as %00 and each % as
// %25. The key is written only for such an expression, and emptied when a later one has no
// NUL; a file without it is byte for byte what it always was.
const std::string kWholeExpressionKey = text::utf8ToGb18030("表达式全文");
constexpr std::string_view kAbsent = "\x01";

std::string escapeNul(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 16);
    for (const char c : value) {
        if (c == '\0')
            out += "%00";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

// Null when the text is not one escapeNul writes.
std::optional<std::string> unescapeNul(std::string_view stored)
{
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != '%') {
            out += stored[i];
            continue;
        }
        const std::string_view code = stored.substr(i + 1, 2);
        if (code == "00")
            out += '\0';
        else if (code == "25")
            out += '%';
        else
            return std::nullopt;
        i += 2;
    }
    return out;
}

// The expression as the profile file holds it: its first line.
std::string_view firstLine(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }
} // namespace

StateStore::StateStore() : StateStore(paths::storageFolder()) {}
StateStore::StateStore(std::string folder) : m_folder(std::move(folder)) {}

std::string StateStore::expressionFile() const { return m_folder + "/ReData.ini"; }
std::string StateStore::sourceFile() const { return m_folder + "/ReStd.ini"; }

void StateStore::ensureFolder() const
{
    if (!file::exists(expressionFile()))
        file::makePath(m_folder);
}

void StateStore::removeAbandonedTemporaries() const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The atomic writer's temporaries are the target's name and six more characters.
        const bool temporary = (name.size() == 16 && name.starts_with("ReStd.ini.")) ||
                               (name.size() == 17 && name.starts_with("ReData.ini."));
        if (temporary && entry.is_regular_file(ec) && entry.last_write_time(ec) < cutoff)
            fs::remove(entry.path(), ec);
    }
}

std::string StateStore::loadExpression() const
{
    const auto content = file::readAll(expressionFile());
    const std::string_view ini = content ? std::string_view(*content) : std::string_view();
    const std::string shown = ini::profileStringFromText(ini, kSection, kExpressionKey, "");
    // The whole form counts only while it agrees with the key a Windows-style reader reads: a
    // hand edit of 表达式 since wins.
    const std::string stored =
        ini::profileStringFromText(ini, kSection, kWholeExpressionKey, "", 3 * ini::kReadBufferSize);
    if (const auto whole = unescapeNul(stored); whole && whole->find('\0') != std::string::npos) {
        const std::string_view before = std::string_view(*whole).substr(0, whole->find('\0'));
        if (shown == before.substr(0, text::gbkCharBoundary(before, ini::kReadBufferSize - 1)))
            return text::gbkToUtf8(std::string_view(*whole).substr(0, text::gbkCharBoundary(*whole, ini::kReadBufferSize - 1)));
    }
    return text::gbkToUtf8(shown);
}

std::string StateStore::loadSource() const
{
    const auto bytes = file::readAll(sourceFile());
    return bytes ? text::gbkToUtf8(*bytes) : std::string();
}

bool StateStore::save(const SavedTexts& texts) const
{
    const bool sourceSaved = file::writeAtomically(sourceFile(), text::utf8ToGb18030(texts.source));
    const std::string expression = text::utf8ToGb18030(texts.expression);
    const std::string_view line = firstLine(expression);
    const std::size_t nul = line.find('\0');
    const auto old = file::readAll(expressionFile());
    const std::string oldText = old ? *old : std::string();
    std::string ini = ini::withProfileString(oldText, kSection, kExpressionKey, line.substr(0, nul));
    if (nul != std::string_view::npos)
        ini = ini::withProfileString(ini, kSection, kWholeExpressionKey, escapeNul(line));
    else if (ini::profileStringFromText(oldText, kSection, kWholeExpressionKey, kAbsent) != kAbsent)
        ini = ini::withProfileString(ini, kSection, kWholeExpressionKey, "");
    const bool expressionSaved = file::writeAtomically(expressionFile(), ini);
    return sourceSaved && expressionSaved;
}

} // namespace nimra::app
