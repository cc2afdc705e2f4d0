#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <cstddef>
#include <memory>

#include "trace/TraceSession.h"

namespace nimra::debugger {

// A count as the page writes it, with thousands separators.
QString thousands(std::size_t v);

// One row per match attempt, its steps as children; nothing is stored per row, every cell is
// read from the trace when the view asks for it.
class AttemptModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    void setView(std::shared_ptr<const regex::TraceView> view);

    QModelIndex attemptIndex(std::size_t attempt) const
    {
        return createIndex(static_cast<int>(attempt), 0, quintptr(0));
    }
    QModelIndex stepIndex(std::size_t attempt, std::size_t within) const
    {
        return createIndex(static_cast<int>(within), 0, quintptr(attempt + 1));
    }
    // The step a row stands for: an attempt's first step, or the step itself.
    std::size_t stepOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kColumns; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    static constexpr int kColumns = 5;
    std::shared_ptr<const regex::TraceView> m_view;
};

} // namespace nimra::debugger
