/*
 * Lists the library's history in a searchable table and restores a chosen item into the main
 * window. HistoryListModel asks the library file for the items matching the filter text and keeps
 * what it returns. item() maps a shown row back to an index into the file's history, which both
 * data and restoreSelected read. The model is rebuilt when the search text changes or the keeper
 * reports a history change. Restoring happens on the button, on a double click, or on Enter in the
 * table.
 */
#include "HistoryPage.h"

#include "DebuggerWindow.h"
#include "ExpressionState.h"
#include "LibraryKeeper.h"
#include "SearchableList.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace nimra::debugger {

HistoryListModel::HistoryListModel(const library::LibraryFile& file, QObject* parent)
    : QAbstractTableModel(parent), m_file(file)
{
    refresh();
}

void HistoryListModel::setFilter(const QString& text)
{
    m_filter = text;
    refresh();
}

void HistoryListModel::refresh()
{
    beginResetModel();
    // The whole row list is replaced, so a model reset is announced rather than separate row
    // insertions and removals.
    m_rows = m_file.findHistory(m_filter.toStdString());
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // The row list holds positions in the file's history, so item() translates the shown row
    // before the item is read.
    const library::HistoryItem& h = m_file.history()[item(index.row())];
    switch (index.column()) {
    case kTime: {
        // Shown in the user's own time; the file keeps UTC.
        const QDateTime time = QDateTime::fromString(QString::fromStdString(h.time), Qt::ISODate);
        // A time that does not parse is shown as stored rather than left blank.
        return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : QString::fromStdString(h.time);
    }
    case kPattern: {
        QString shown = QString::fromStdString(h.pattern);
        // Only the display text is cut to 300 characters plus an ellipsis; the tooltip role gets
        // the whole expression.
        if (role == Qt::DisplayRole && shown.size() > 300)
            shown = shown.left(300) + QStringLiteral("…");
        // Newlines become a visible mark, so a multi-line expression stays on one table row.
        return shown.replace(QLatin1Char('\n'), QStringLiteral("↵"));
    }
    case kFlags: return QString::fromStdString(h.flags);
    case kFlavor: return QString::fromStdString(h.flavor);
    default: return {};
    }
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    static const char* const names[kColumns] = {"时间", "表达式", "标志", "风格"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(names[section]) : QVariant();
}

const QString HistoryPage::kTitle = QStringLiteral("历史");

HistoryPage::HistoryPage(DebuggerWindow& window, LibraryKeeper& keeper)
    : QWidget(&window), m_window(window), m_keeper(keeper), m_model(new HistoryListModel(keeper.file(), this))
{
    setObjectName(QStringLiteral("历史"));
    const SearchableList list = makeSearchableList(this, m_model, QStringLiteral("编辑框_历史搜索"),
                                                   QStringLiteral("表格_历史"), QStringLiteral("搜索表达式"));
    m_search = list.search;
    m_table = list.table;
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setColumnWidth(HistoryListModel::kTime, 150);
    m_table->setColumnWidth(HistoryListModel::kPattern, 280);
    m_table->setColumnWidth(HistoryListModel::kFlags, 50);
    // The filter lets Enter in the table restore the selected item before the view handles the
    // key.
    m_table->installEventFilter(this);
    auto* restore = new QPushButton(QStringLiteral("恢复到主窗口 (Enter)"), this);
    restore->setObjectName(QStringLiteral("按钮_恢复历史"));
    m_note = new QLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_table, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(restore);
    row->addWidget(m_note, 1);
    layout->addLayout(row);

    connect(m_search, &QLineEdit::textChanged, m_model, &HistoryListModel::setFilter);
    // Enter in the search box moves focus to the table and selects the first match, so a second
    // Enter restores it.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_table->setFocus();
        if (m_model->rowCount() > 0)
            m_table->selectRow(0);
    });
    connect(restore, &QPushButton::clicked, this, &HistoryPage::restoreSelected);
    connect(m_table, &QTableView::doubleClicked, this, &HistoryPage::restoreSelected);
    // A history change refreshes the list and keeps the current filter.
    connect(&keeper, &LibraryKeeper::historyChanged, m_model, &HistoryListModel::refresh);
}

void HistoryPage::restoreSelected()
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid()) {
        m_note->setText(QStringLiteral("请先选中一项"));
        return;
    }
    // The current row is mapped through item() into the file's history as it stands when
    // restoring.
    const library::HistoryItem& h = m_keeper.file().history()[m_model->item(current.row())];
    // Only the pattern, flags and flavor are replaced; every other field keeps the main window's
    // current value.
    library::Entry entry = currentExpression(m_window); // the replacement stays as it is
    entry.pattern = h.pattern;
    entry.flags = h.flags;
    entry.flavor = h.flavor;
    const bool flavorSet = applyExpression(m_window, entry);
    // When the flavor is unavailable, everything else is still restored, and the note names the
    // flavor that was left unchanged.
    m_note->setText(flavorSet ? QStringLiteral("已恢复")
                              : QStringLiteral("已恢复；风格 %1 在本机不可用，风格未改").arg(QString::fromStdString(h.flavor)));
}

bool HistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            restoreSelected();
            // Returning true consumes the key, so the table does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nimra::debugger
