#pragma once

#include "library/LibraryFile.h"

#include <QAbstractTableModel>

#include <vector>

namespace nimra::debugger {

// The 收藏 list: the user's entries, then the shipped 常用 section (read-only), each row with
// its name, expression, description and number of cases, filtered by a search text. Names and
// descriptions of the user's entries are edited in place.
class LibraryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kPattern, kDescription, kCases, kSection, kColumns };
    struct Row {
        bool common = false;
        std::size_t index = 0;
    };

    LibraryListModel(library::LibraryFile& mine, const library::LibraryFile& common, QObject* parent = nullptr);

    // Shows only the entries whose name, description or expression holds the text.
    void setFilter(const QString& text);
    const QString& filter() const { return m_filter; }
    // Reads the entries again after a change that was not made through this model.
    void refresh();

    const Row& row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    const library::Entry& entry(int row) const;
    // The row showing the user's entry, or -1 when the filter hides it.
    int rowOfMine(std::size_t index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A name or description was edited in place.
    void entryEdited();

private:
    library::LibraryFile& m_mine;
    const library::LibraryFile& m_common;
    QString m_filter;
    std::vector<Row> m_rows;
};

} // namespace nimra::debugger
