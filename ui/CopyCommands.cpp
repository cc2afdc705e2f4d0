/*
 * Turns the results table's right-click menu into three copy commands. The constructor connects
 * the table's context-menu signal to openPopup and the menu's first three actions, by position, to
 * copyMatch, copySubmatches and copyWholeRow; if the menu has fewer than three actions, none is
 * connected. Each command finds the topmost selected row, builds text from that row's cells, puts
 * it on the system clipboard, and reports what the clipboard gave back in the main window's status
 * bar.
 */
#include "CopyCommands.h"

#include "MainWindow.h"
#include "ResultsTableModel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

namespace nimra::ui {
namespace {

QString copiedMessage(const QString& clipboardText)
{
    return QStringLiteral("复制成功，复制文本：") + clipboardText;
}

} // namespace

CopyCommands::CopyCommands(MainWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    connect(window.table, &QTableView::customContextMenuRequested, this, &CopyCommands::openPopup);
    const QList<QAction*> items = window.popupMenu->actions();
    if (items.size() >= 3) {
        connect(items[0], &QAction::triggered, this, &CopyCommands::copyMatch);
        connect(items[1], &QAction::triggered, this, &CopyCommands::copySubmatches);
        connect(items[2], &QAction::triggered, this, &CopyCommands::copyWholeRow);
    }
}

bool CopyCommands::openPopup(const QPoint& pos)
{
    // An empty table shows no menu. The position is mapped from viewport to screen coordinates
    // because popup takes a global point.
    if (m_window.tableModel->rowCount() == 0)
        return false;
    m_window.popupMenu->popup(m_window.table->viewport()->mapToGlobal(pos));
    return true;
}

int CopyCommands::currentRow() const
{
    const QItemSelectionModel* selection = m_window.table->selectionModel();
    if (!selection)
        return -1;
    int first = -1;
    // Selection ranges come in no row order, so the smallest top over all ranges is kept: ranges
    // at rows 5–6 and 2–3 give 2. With nothing selected the result is -1.
    for (const QItemSelectionRange& range : selection->selection()) {
        if (first < 0 || range.top() < first)
            first = range.top();
    }
    return first;
}

QString CopyCommands::joinedCells(const ResultsTableModel& model, int row, int firstColumn)
{
    QString joined;
    // Columns "ab", "c", "d" from column 1 give "  c  d". When firstColumn is at or past the last
    // column, the result is empty.
    for (int column = firstColumn; column < model.columnCount(); ++column)
        joined += QStringLiteral("  ") + model.cellText(row, column);
    return joined;
}

QString CopyCommands::putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return {};
    clipboard->setText(text);
    // Reads the text back rather than returning the input, so callers can compare. Without a
    // clipboard the result is an empty string.
    return clipboard->text();
}

void CopyCommands::copyMatch()
{
    const QString text = m_window.tableModel->cellText(currentRow(), 0);
    const QString stored = putOnClipboard(text);
    // Qt does not say whether the clipboard took the text; what it gives back does.
    if (stored == text)
        m_window.showStatus(copiedMessage(stored));
}

void CopyCommands::copySubmatches()
{
    // Unlike copyMatch, these two commands report whatever the clipboard gave back, even an empty
    // string.
    m_window.showStatus(copiedMessage(putOnClipboard(joinedCells(*m_window.tableModel, currentRow(), 1))));
}

void CopyCommands::copyWholeRow()
{
    m_window.showStatus(copiedMessage(putOnClipboard(joinedCells(*m_window.tableModel, currentRow(), 0))));
}

} // namespace nimra::ui
