/*
 * Builds the status-bar texts for the window's editors and its results table, and keeps them
 * current. The constructor gives each of five editors a slot in m_cache. Each editor's
 * SCN_MODIFIED signal clears that slot's cached GBK length when text is inserted or deleted. Its
 * selectionChangedOrMoved signal shows a caret report, or an expression report for the expression
 * editor. A row becoming current in the table shows that row's report.
 */
#include "StatusReports.h"

#include "MainWindow.h"
#include "ResultsTableModel.h"
#include "RichEdit.h"
#include "platform/TextCodec.h"
#include "text/Utf8Check.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace nimra::ui {
namespace {

std::string_view editorText(const RichEdit& editor) { return editor.utf8View(); }

QString number(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

} // namespace

StatusReports::StatusReports(MainWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    // Five editors are watched, one for each slot of m_cache.
    watchEditor(window.sourceEditor, false);
    watchEditor(window.replacementEditor, false);
    watchEditor(window.textView, false);
    watchEditor(window.replaceView, false);
    watchEditor(window.expressionEditor, true);
    connect(window.table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The current row becomes invalid when the table loses its current index; the
                // status bar then keeps its last text.
                if (current.isValid())
                    m_window.showStatus(rowReport(*m_window.tableModel, current.row()));
            });
}

void StatusReports::watchEditor(RichEdit* editor, bool expression)
{
    // Takes the first slot whose editor is still null.
    LengthCache* cache = std::find_if(std::begin(m_cache), std::end(m_cache),
                                      [](const LengthCache& c) { return c.editor == nullptr; });
    cache->editor = editor;
    connect(editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [cache](int, int type, const char*, int, int, int, int, int, int, int) {
                // Only insertions and deletions change the length; other notifications, such as
                // styling, leave the cached value in use.
                if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                    cache->valid = false;
            });
    connect(editor, &RichEdit::selectionChangedOrMoved, this, [this, editor, expression] {
        m_window.showStatus(expression ? expressionReport(*editor) : caretReport(*editor, cachedGbkLength(*editor)));
    });
}

std::size_t StatusReports::cachedGbkLength(const RichEdit& editor)
{
    for (LengthCache& cache : m_cache) {
        if (cache.editor != &editor)
            continue;
        if (!cache.valid) {
            cache.length = text::gbkLength(editorText(editor));
            cache.valid = true;
        }
        return cache.length;
    }
    // For an editor that has no slot, the length is counted afresh on every call.
    return text::gbkLength(editorText(editor));
}

std::string StatusReports::reportedLineText(std::string_view line, std::size_t limit)
{
    std::string kept;
    // Only the first `limit` bytes can be shown; a line of megabytes is not read to its end.
    const std::string_view head = line.substr(0, limit);
    // Pure ASCII has the same byte count in GBK and UTF-8, so a plain cut at `limit` is already a
    // character boundary.
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        kept.assign(line.substr(0, limit));
    } else {
        // A GBK character never takes fewer than two thirds of its UTF-8 bytes, so this prefix
        // holds every character that can fit; back off to the start of a character.
        const std::size_t take = regex::characterStartAtOrBefore(line, std::min(line.size(), limit * 3 / 2 + 4));
        std::string gbk = text::utf8ToGb18030(line.substr(0, take));
        gbk.resize(text::gbkCharBoundary(gbk, limit));
        kept = text::gbkToUtf8(gbk);
    }
    // Spaces go after the cut, so the result can be shorter than `limit` GBK bytes.
    std::erase(kept, ' ');
    return kept;
}

QString StatusReports::caretReport(const RichEdit& editor)
{
    // Counts the GBK length without the cache, for callers that do not own a StatusReports.
    return caretReport(editor, text::gbkLength(editorText(editor)));
}

QString StatusReports::caretReport(const RichEdit& editor, std::size_t gbkTextLength)
{
    const int line = editor.caretLine();
    // The whole line, also where the editor shows it cut.
    const std::string shown = reportedLineText(editor.lineUtf8View(line));
    // caretLine is zero-based; the report counts lines from 1.
    return QStringLiteral("源文本：") + number(gbkTextLength) + QStringLiteral("  位置：") + QString::number(line + 1) +
           QLatin1Char('/') + QString::number(editor.lineCount()) + QStringLiteral("  行文本：") +
           QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString StatusReports::expressionReport(const RichEdit& editor)
{
    const std::string_view expression = editorText(editor);
    return QStringLiteral("源文本：") + number(text::gbkLength(expression)) + QStringLiteral("  正则表达式：") +
           QString::fromUtf8(expression.data(), static_cast<qsizetype>(expression.size()));
}

QString StatusReports::rowReport(const ResultsTableModel& model, int row)
{
    return QStringLiteral("捕获文本：") + model.cellText(row, 0);
}

} // namespace nimra::ui
