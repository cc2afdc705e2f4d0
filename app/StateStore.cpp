#include "StateStore.h"

#include "platform/FileIo.h"
#include "platform/ProfileIni.h"
#include "platform/StoragePaths.h"
#include "platform/TextCodec.h"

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
