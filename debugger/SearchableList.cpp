/*
 * Creates the search box and table pair as children of parent. The table is set up as a
 * single-selection, whole-row list without row numbers. The caller lays them out and connects the
 * search text to its model.
 */
#include "SearchableList.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

namespace nimra::debugger {

SearchableList makeSearchableList(QWidget* parent, QAbstractItemModel* model, const QString& searchName,
                                  const QString& tableName, const QString& placeholder)
{
    SearchableList list;
    list.search = new QLineEdit(parent);
    list.search->setObjectName(searchName);
    list.search->setPlaceholderText(placeholder);
    list.search->setClearButtonEnabled(true);
    list.table = new QTableView(parent);
    list.table->setObjectName(tableName);
    list.table->setModel(model);
    list.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    list.table->setSelectionMode(QAbstractItemView::SingleSelection);
    list.table->setWordWrap(false);
    list.table->verticalHeader()->hide();
    // The row height is one line of text plus 6 pixels. With word wrap off, long cells stay on one
    // line.
    list.table->verticalHeader()->setDefaultSectionSize(list.table->fontMetrics().height() + 6);
    list.table->horizontalHeader()->setStretchLastSection(true);
    return list;
}

} // namespace nimra::debugger
