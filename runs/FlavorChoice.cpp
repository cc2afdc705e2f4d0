/*
 * Fills a combo box with the regex flavors, restores the last one chosen from an ini file in the
 * state folder, and writes each later change back. Each item's data is the flavor's enum value as
 * an int, or -1 for the program's own dialect. Items whose engine is not available are disabled
 * and get a tooltip naming the package to install. Static helpers map between box data, flavors,
 * display names and the words stored in the file. The constructor's order, fill then restore then
 * connect, keeps the restore itself from being stored.
 */
#include "FlavorChoice.h"

#include "engines/FlavorWords.h"
#include "platform/ProfileIni.h"
#include "platform/TextCodec.h"

#include <QComboBox>
#include <QStandardItemModel>

namespace nimra::runs {
namespace {

constexpr const char* kSection = "ReFlavor";
const std::string& flavorKey()
{
    // The key is converted to GB18030 bytes once, on the first call, and reused after that.
    static const std::string key = text::utf8ToGb18030("风格");
    return key;
}

// The box's items in order (the words stored for them are engines/FlavorWords'). Labels are
// short enough for the narrow box at the smallest window; the tooltip says which engine it is.
struct Item {
    RunFlavor flavor;
    const char* label;
    const char* engine;
};
constexpr int kNoFlavor = -1;
const Item kItems[] = {
    {std::nullopt, "PCRE2 默认", "程序自己的方言：PCRE2，按 JavaScript 的规则"},
    {engines::Flavor::Php, "PHP", "PHP 的 preg：PCRE2 的原生模式"},
    {engines::Flavor::JavaScript, "JavaScript", "JavaScript 的 V8 引擎（node）"},
    {engines::Flavor::Python, "Python", "Python 的 re（python3）"},
    {engines::Flavor::Java, "Java", "Java 的 java.util.regex"},
    {engines::Flavor::Go, "Go", "Go 的 regexp"},
    {engines::Flavor::Ruby, "Ruby", "Ruby 的 Onigmo"},
    {engines::Flavor::Re2, "RE2", "RE2：线性时间，不会回溯失控"},
};

int dataOf(RunFlavor flavor)
{
    return flavor ? static_cast<int>(*flavor) : kNoFlavor;
}

} // namespace

FlavorChoice::FlavorChoice(QComboBox& box, std::string stateFolder, QObject* parent)
    : QObject(parent), m_box(box), m_folder(std::move(stateFolder))
{
    fill();
    restore();
    // Connected after the restore: only the user's own choices are written.
    connect(&m_box, &QComboBox::currentIndexChanged, this, [this] { store(); });
}

void FlavorChoice::fill()
{
    m_box.clear();
    // If the box uses some other model, items cannot be disabled, though the tooltips are still
    // set.
    auto* model = qobject_cast<QStandardItemModel*>(m_box.model());
    for (const Item& item : kItems) {
        m_box.addItem(QString::fromUtf8(item.label), dataOf(item.flavor));
        const int index = m_box.count() - 1;
        m_box.setItemData(index, QString::fromUtf8(item.engine), Qt::ToolTipRole);
        // Only items with a flavor whose engine is missing go past this point: their install hint
        // replaces the engine tooltip.
        if (!item.flavor || engines::flavorAvailable(*item.flavor))
            continue;
        const QString tip = QStringLiteral("需要先安装软件包 %1 才能使用 %2 的引擎")
                                .arg(QString::fromUtf8(engines::flavorInfo(*item.flavor).package),
                                     name(item.flavor));
        m_box.setItemData(index, tip, Qt::ToolTipRole);
        if (model)
            model->item(index)->setEnabled(false);
    }
}

void FlavorChoice::restore()
{
    // An absent or unknown word gives no kept flavor, so the first item, PCRE2, stays selected.
    const std::string word = ini::readProfileString(stateFile(m_folder), kSection, flavorKey(), "");
    const std::optional<RunFlavor> kept = fromStoredWord(word);
    int index = 0;
    if (kept) {
        const int found = m_box.findData(dataOf(*kept));
        // An engine that has gone since leaves the program's own dialect in force; the file
        // keeps the choice for when it is back.
        const auto* model = qobject_cast<const QStandardItemModel*>(m_box.model());
        // With a model other than QStandardItemModel, nothing can be disabled, so any found item
        // is taken.
        if (found >= 0 && (!model || model->item(found)->isEnabled()))
            index = found;
        else if (found >= 0 && *kept)
            m_fallbackNote = QStringLiteral("上次选用的风格 %1 的引擎不在了（需要软件包 %2），这次用默认风格 PCRE2。")
                                 .arg(name(*kept), QString::fromUtf8(engines::flavorInfo(**kept).package));
    }
    m_box.setCurrentIndex(index);
}

void FlavorChoice::store() const
{
    ini::writeProfileString(stateFile(m_folder), kSection, flavorKey(),
                            storedWord(selected(m_box)));
}

bool FlavorChoice::select(QComboBox& box, RunFlavor flavor)
{
    const int index = box.findData(dataOf(flavor));
    // An item that is present but whose engine is missing is refused, and the selection stays as
    // it was.
    if (index < 0 || (flavor && !engines::flavorAvailable(*flavor)))
        return false;
    box.setCurrentIndex(index);
    return true;
}

RunFlavor FlavorChoice::selected(const QComboBox& box)
{
    bool ok = false;
    const int data = box.currentData().toInt(&ok);
    // Data that is unreadable or -1 means the default. Other values are mapped back through
    // kItems, so a value not listed there also gives the default.
    if (!ok || data == kNoFlavor)
        return std::nullopt;
    for (const Item& item : kItems)
        if (item.flavor && dataOf(item.flavor) == data)
            return item.flavor;
    return std::nullopt;
}

QString FlavorChoice::name(RunFlavor flavor)
{
    return flavor ? QString::fromUtf8(engines::flavorInfo(*flavor).name) : QStringLiteral("PCRE2");
}

bool FlavorChoice::readsAsPcre2(RunFlavor flavor)
{
    // PHP's preg is PCRE2 in its native mode, so it reads patterns the same way as the default.
    return !flavor || *flavor == engines::Flavor::Php;
}

std::string FlavorChoice::stateFile(const std::string& folder)
{
    return folder + "/ReFlavor.ini";
}

std::string FlavorChoice::storedWord(RunFlavor flavor)
{
    return std::string(engines::flavorWord(flavor));
}

std::optional<RunFlavor> FlavorChoice::fromStoredWord(const std::string& word)
{
    return engines::flavorFromWord(word);
}

} // namespace nimra::runs
