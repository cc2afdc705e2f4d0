/*
 * Feeds a Qt table view from a shared set of regex matches. setResults and clear reset the model,
 * rowCount and columnCount read the match count and the stored column count, and data and
 * headerData turn each cell or column into text read straight from the shared set.
 */
#include "ResultsTableModel.h"

namespace nimra::ui {

void ResultsTableModel::setResults(std::shared_ptr<const regex::MatchSet> matches, bool withGroups)
{
    beginResetModel();
    m_matches = std::move(matches);
    // With no set or no matches there are no columns, which also gives zero rows. Five matches
    // with two groups and withGroups give 1 + 2 = 3 columns.
    m_columns = !m_matches || m_matches->count() == 0
                    ? 0
                    : 1 + (withGroups ? static_cast<int>(m_matches->groupCount()) : 0);
    endResetModel();
}

void ResultsTableModel::clear()
{
    beginResetModel();
    m_matches.reset();
    m_columns = 0;
    endResetModel();
}

QString ResultsTableModel::cellText(int row, int column) const
{
    if (!m_matches || row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    const std::string_view text = m_matches->group(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool ResultsTableModel::cellSet(int row, int column) const
{
    if (!m_matches || row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return false;
    // A group that took part has a non-null view even when empty, so this separates unset from
    // empty.
    return m_matches->group(static_cast<std::size_t>(row), static_cast<std::size_t>(column)).data() != nullptr;
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_matches || m_columns == 0)
        return 0;
    return static_cast<int>(m_matches->count());
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const
{
    // A tooltip shows the same text as the cell.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return cellText(index.row(), index.column());
}

QString ResultsTableModel::headerText(int column)
{
    // Column 2, for example, is headed "匹配文本[2]".
    return column == 0 ? QStringLiteral("捕获文本")
                       : QStringLiteral("匹配文本[%1]").arg(column);
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns)
        return {};
    return headerText(section);
}

} // namespace nimra::ui
