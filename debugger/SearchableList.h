#pragma once

#include <QString>

class QAbstractItemModel;
class QLineEdit;
class QTableView;
class QWidget;

namespace nimra::debugger {

// The search box and the one-line-a-row list the 收藏 and 历史 pages share.
struct SearchableList {
    QLineEdit* search = nullptr;
    QTableView* table = nullptr;
};

// Made as children of parent, named searchName and tableName; the table shows model a row at a
// time, one line each, with the last column taking the width left.
SearchableList makeSearchableList(QWidget* parent, QAbstractItemModel* model, const QString& searchName,
                                  const QString& tableName, const QString& placeholder);

} // namespace nimra::debugger
