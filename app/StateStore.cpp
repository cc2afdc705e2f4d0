#include "StateStore.h"

#include "platform/FileIo.h"
#include "platform/ProfileIni.h"
#include "platform/StoragePaths.h"
#include "platform/TextCodec.h"

#include <chrono>
#include <filesystem>

namespace nimra::app {
namespace {
constexpr const char* kSection = "ReData";
const std::string kExpressionKey = text::utf8ToGb18030("表达式");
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
    return text::gbkToUtf8(ini::readProfileString(expressionFile(), kSection, kExpressionKey, ""));
}

std::string StateStore::loadSource() const
{
    const auto bytes = file::readAll(sourceFile());
    return bytes ? text::gbkToUtf8(*bytes) : std::string();
}

bool StateStore::save(const SavedTexts& texts) const
{
    const bool sourceSaved = file::writeAtomically(sourceFile(), text::utf8ToGb18030(texts.source));
    const bool expressionSaved =
        ini::writeProfileString(expressionFile(), kSection, kExpressionKey, text::utf8ToGb18030(texts.expression));
    return sourceSaved && expressionSaved;
}

} // namespace nimra::app
