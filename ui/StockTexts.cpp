/*
 * Puts Chinese texts into Qt's own widgets by installing two translators on the application. The
 * first is an in-code table that answers only for the QsciScintilla context menu. The second is
 * Qt's own qt_zh_CN file, loaded from the given folder. The return value reports only whether Qt's
 * file loaded; the menu translator is installed either way.
 */
#include "StockTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cstring>

namespace nimra::ui {
namespace {

// QScintilla ships no Chinese translation, so the few texts of the editors' context menu are
// translated here.
class EditorMenuTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    // A QTranslator with no loaded file would count as empty, yet this one answers from its table.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // An empty result leaves the text to other translators, or to the English source.
        if (!context || !sourceText || std::strcmp(context, "QsciScintilla") != 0)
            return {};
        static const struct {
            const char* english;
            const char* chinese;
        } texts[] = {
            {"&Undo", "撤消(&U)"},  {"&Redo", "重做(&R)"},   {"Cu&t", "剪切(&T)"},
            {"&Copy", "复制(&C)"},  {"&Paste", "粘贴(&P)"},  {"Delete", "删除"},
            {"Select All", "全选"},
        };
        for (const auto& text : texts)
            if (std::strcmp(sourceText, text.english) == 0)
                return QString::fromUtf8(text.chinese);
        return {};
    }
};

} // namespace

bool installChineseStockTexts(QCoreApplication& application)
{
    // Looks in the folder where the Qt installation keeps its translations.
    return installChineseStockTexts(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool installChineseStockTexts(QCoreApplication& application, const QString& folder)
{
    // Repeated calls add the menu translator only once. Qt's own translator, by contrast, is added
    // again on each successful call.
    if (!application.findChild<EditorMenuTexts*>())
        application.installTranslator(new EditorMenuTexts(&application));
    auto* qt = new QTranslator(&application);
    // "qt_zh_CN" gathers the translations of every Qt module that has one (qtbase among them).
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Locale, prefix "qt" and separator "_" make Qt look for a file such as qt_zh_CN.qm in
    // `folder`. On failure the unused translator is deleted.
    if (!qt->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        delete qt;
        return false;
    }
    application.installTranslator(qt);
    return true;
}

} // namespace nimra::ui
