/*
 * Presents two library files as one table. refresh rebuilds m_rows from each file's findEntries
 * for the current filter: the user's matches first, then the common ones. Each row remembers which
 * file it points into and the entry's index there, and entry(), data() and setData all read
 * through that row. Edits to a name or description go back into the user's file through setEntry
 * and are announced by entryEdited, and flags opens only those two columns on the user's rows.
 */
#include "LibraryListModel.h"

#include <QBrush>
#include <QColor>

namespace nimra::debugger {
namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An expression is one line in the list, however long; the tooltip has more.
QString shortened(const std::string& text, qsizetype characters)
{
    // Decodes at most four bytes per wanted character, the most one UTF-8 character takes, so a
    // huge text is never converted whole; with 200 characters, up to 800 bytes are read and 200
    // characters plus an ellipsis are kept.
    QString shown = fromUtf8(std::string_view(text).substr(0, std::size_t(characters) * 4));
    if (shown.size() > characters)
        shown = shown.left(characters) + QStringLiteral("…");
    // Newlines become a visible mark so each cell stays on a single line.
    return shown.replace(QLatin1Char('\n'), QStringLiteral("↵"));
}

} // namespace

LibraryListModel::LibraryListModel(library::LibraryFile& mine, const library::LibraryFile& common, QObject* parent)
    : QAbstractTableModel(parent), m_mine(mine), m_common(common)
{
    refresh();
}

void LibraryListModel::setFilter(const QString& text)
{
    m_filter = text;
    refresh();
}

void LibraryListModel::refresh()
{
    beginResetModel();
    m_rows.clear();
    const std::string query = m_filter.toStdString();
    // The user's rows come first, which rowOfMine relies on: its scan stops at the first common
    // row.
    for (const std::size_t k : m_mine.findEntries(query))
        m_rows.push_back({false, k});
    for (const std::size_t k : m_common.findEntries(query))
        m_rows.push_back({true, k});
    endResetModel();
}

const library::Entry& LibraryListModel::entry(int row) const
{
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return (r.common ? m_common : m_mine).entries()[r.index];
}

int LibraryListModel::rowOfMine(std::size_t index) const
{
    // A linear scan over the leading run of the user's rows. It gives -1 when the current filter
    // left that index out.
    for (std::size_t k = 0; k < m_rows.size() && !m_rows[k].common; ++k)
        if (m_rows[k].index == index)
            return static_cast<int>(k);
    return -1;
}

int LibraryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LibraryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index from before the last reset that points past the rows now held.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const library::Entry& e = entry(index.row());
    const bool common = row(index.row()).common;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case kName: return fromUtf8(e.name);
        case kPattern: return shortened(e.pattern, 200);
        // Editing starts from the full description, not the shortened display text, so committing
        // an edit does not cut it down.
        case kDescription: return role == Qt::EditRole ? fromUtf8(e.description) : shortened(e.description, 200);
        case kCases: return static_cast<int>(e.tests.size());
        case kSection: return common ? QStringLiteral("常用") : QStringLiteral("我的");
        default: return {};
        }
    }
    // Tooltips allow a longer cut, 2000 characters, for the expression or the description.
    if (role == Qt::ToolTipRole && index.column() != kCases)
        return shortened(index.column() == kPattern ? e.pattern : e.description, 2000);
    // Common rows are drawn in grey to set the read-only section apart.
    if (role == Qt::ForegroundRole && common)
        return QBrush(QColor(0x50, 0x50, 0x50));
    return {};
}

bool LibraryListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The same test as flags, so common rows and other columns are refused even if a view asks to
    // edit them.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Works on a copy of the entry with one field changed, then stores it whole. flags limits
    // edits to the user's rows, so row(...).index is an index into m_mine.
    library::Entry e = entry(index.row());
    (index.column() == kName ? e.name : e.description) = value.toString().toStdString();
    m_mine.setEntry(row(index.row()).index, e);
    // Only this cell is signalled, not a reset. The filter is not run again here, so an edited row
    // stays shown until the next refresh.
    emit dataChanged(index, index);
    emit entryEdited();
    return true;
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !row(index.row()).common && (index.column() == kName || index.column() == kDescription))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant LibraryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    // Kept in the order of the Column enum; section indexes it directly.
    static const char* const names[kColumns] = {"名称", "表达式", "说明", "用例", "分区"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace nimra::debugger
