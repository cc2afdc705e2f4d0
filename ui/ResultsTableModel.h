#pragma once

#include "regex/RegexObject.h"

#include <QAbstractTableModel>

#include <memory>

namespace nimra::ui {

// The results table: one row per match, column 0 the match ("捕获文本") and, unless the run
// showed captures in the source instead, one column per group ("匹配文本[j]"). It shares the
// run's offsets instead of copying a text for every cell, so millions of rows cost little.
class ResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the matches of a run; withGroups false shows column 0 only.
    void setResults(std::shared_ptr<const regex::MatchSet> matches, bool withGroups);
    // No rows and no columns.
    void clear();

    // The matches on show, or null.
    const std::shared_ptr<const regex::MatchSet>& matches() const { return m_matches; }

    // Cell text of the current row, empty for a row or column that does not exist.
    QString cellText(int row, int column) const;
    // Whether the cell's group took part in the match (an unset group's text is empty too).
    bool cellSet(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString headerText(int column);

private:
    std::shared_ptr<const regex::MatchSet> m_matches;
    int m_columns = 0;
};

} // namespace nimra::ui
