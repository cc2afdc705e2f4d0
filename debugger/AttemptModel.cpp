/*
 * Presents a trace as a two-level tree. Attempts are top-level rows, and each attempt's steps are
 * its children. An index's internal id encodes its level: 0 marks an attempt row, and n+1 marks a
 * step row of attempt n. index, parent, stepOf and data all decode it this way. setView swaps in a
 * whole new trace view with a model reset, and every cell is then read from that view on demand.
 */
#include "AttemptModel.h"

#include <QLocale>

#include <algorithm>
#include <climits>

namespace nimra::debugger {

using regex::Trace;
using regex::TraceAttempt;
using regex::TraceStep;

QString thousands(std::size_t v)
{
    // A fixed English locale gives commas whatever the system locale is: 1234567 becomes
    // "1,234,567".
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(v));
}

void AttemptModel::setView(std::shared_ptr<const regex::TraceView> view)
{
    // The reset makes views drop every index into the old trace before it is replaced.
    beginResetModel();
    m_view = std::move(view);
    endResetModel();
}

std::size_t AttemptModel::stepOf(const QModelIndex& index) const
{
    const auto& attempts = m_view->trace.attempts();
    if (index.internalId() == 0)
        return attempts[static_cast<std::size_t>(index.row())].firstStep;
    // A step row's id minus one is its attempt. For id 3 (attempt 2) with firstStep 40, row 5 is
    // step 45.
    return attempts[index.internalId() - 1].firstStep + static_cast<std::size_t>(index.row());
}

QModelIndex AttemptModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_view || row < 0 || column < 0 || column >= kColumns)
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    if (parent.internalId() != 0)
        return {};
    // The +1 keeps id 0 free to mean a top-level row.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex AttemptModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // A step's parent is its attempt row, always in column 0.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int AttemptModel::rowCount(const QModelIndex& parent) const
{
    if (!m_view)
        return 0;
    const auto& attempts = m_view->trace.attempts();
    if (!parent.isValid())
        return static_cast<int>(std::min<std::size_t>(attempts.size(), INT_MAX));
    // Step rows and the other columns of an attempt have no children.
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return static_cast<int>(std::min<std::size_t>(
        attempts[static_cast<std::size_t>(parent.row())].stepCount, INT_MAX));
}

bool AttemptModel::hasChildren(const QModelIndex& parent) const
{
    // For an attempt this answers from the column alone, without reading its step count.
    return !parent.isValid() ? rowCount() > 0
                             : parent.internalId() == 0 && parent.column() == 0;
}

QVariant AttemptModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // An attempt row and its step rows share the columns: where it starts and where a step
    // stands, what it ended with and what a step tries.
    static const char* names[kColumns] = {"尝试 / 步", "起点 / 位置", "最远", "步数", "结果 / 项"};
    return QString::fromUtf8(names[section]);
}

QVariant AttemptModel::data(const QModelIndex& index, int role) const
{
    if (!m_view || !index.isValid() || role != Qt::DisplayRole)
        return {};
    const Trace& t = m_view->trace;
    if (index.internalId() == 0) {
        const TraceAttempt& a = t.attempts()[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return QStringLiteral("尝试 %1").arg(index.row() + 1);
        case 1:
            // Offsets are shown through the view's characterOffset, not as the trace's raw values.
            return QString::number(m_view->characterOffset(a.start));
        case 2:
            return QString::number(m_view->characterOffset(a.furthest));
        case 3:
            return thousands(a.stepCount);
        default:
            return QString::fromStdString(regex::attemptResultText(t, a));
        }
    }
    const std::size_t step = stepOf(index);
    const TraceStep& s = t.steps()[step];
    switch (index.column()) {
    case 0:
        // Steps are numbered from 1: step 0 shows as "第 1 步".
        return QStringLiteral("第 %1 步").arg(thousands(step + 1));
    case 1:
        return QString::number(m_view->characterOffset(s.subjectOffset));
    case 2:
    case 3:
        // The furthest and step-count columns only apply to attempt rows.
        return QString();
    default: {
        const QString item = QString::fromStdString(regex::stepItemText(t, s));
        // Steps that backtrack are marked with an arrow in front of what they try.
        return s.backtrack() ? QStringLiteral("回溯 → %1").arg(item) : item;
    }
    }
}

} // namespace nimra::debugger
