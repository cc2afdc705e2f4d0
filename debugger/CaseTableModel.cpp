/*
 * Holds the test cases as a shared, read-only list and presents them to a table view, one row per
 * case, beside the outcomes of the latest run. Each edit (add, remove, cell change) builds a fresh
 * list and swaps the pointer, so a `Cases` pointer taken earlier by a run keeps reading the old
 * list. Outcomes are kept in a parallel vector of the same length, reset to "not run" whenever the
 * list is replaced. The pass and run counts are recomputed from that vector on each update, and
 * `casesEdited` is emitted after every change to the cases.
 */
#include "CaseTableModel.h"

#include "text/Utf8Check.h"

#include <QBrush>
#include <QColor>
#include <QLocale>

#include <algorithm>

namespace nimra::debugger {
namespace {

using library::Expect;
using library::TestCase;

// Uses the view's explicit size, so a `string_view` that is not null-terminated converts
// correctly.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Bytes before characters: counting the characters of megabytes at every paint would hold the
// window, so only a text that could be short enough is counted.
bool tooLongToEdit(const std::string& text)
{
    // UTF-8 takes one to four bytes per character, so byte size bounds the character count. With
    // the limit of 10,000, a 9,000-byte text is editable without counting. A 50,000-byte text is
    // too long without counting. Only sizes from 10,001 to 40,000 bytes need the code points
    // counted.
    constexpr std::size_t limit = CaseTableModel::kEditableCharacters;
    return text.size() > limit && (text.size() > 4 * limit || regex::codePointCount(text) > limit);
}

// A text as a cell shows it: quoted and escaped, its first characters only. A long text says its
// length in bytes, which costs nothing to know.
QString shownText(std::string_view text, std::size_t characters)
{
    // A text of at most four bytes per shown character cannot hold much more than can be shown, so
    // it goes to `quotedText` whole. A longer one is first cut after `characters` code points, by
    // stepping over each UTF-8 sequence, so megabytes are never quoted.
    if (text.size() <= 4 * characters)
        return fromUtf8(library::quotedText(text, characters));
    std::size_t cut = 0;
    for (std::size_t k = 0; k < characters && cut < text.size(); ++k)
        cut += regex::utf8CharLengthAt(text, cut);
    // The cut text is followed by the full size in bytes, formatted with the system locale's digit
    // grouping.
    return fromUtf8(library::quotedText(text.substr(0, cut), characters)) +
           QStringLiteral("…（共 %1 字节）").arg(QLocale::system().toString(qulonglong(text.size())));
}

} // namespace

// Starts with an empty list rather than a null pointer, so `rowCount` and `cases()` never see
// null.
CaseTableModel::CaseTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_cases(std::make_shared<const std::vector<TestCase>>())
{
}

const QStringList& CaseTableModel::kindNames()
{
    static const QStringList names{QStringLiteral("匹配"), QStringLiteral("不匹配"), QStringLiteral("完全匹配"),
                                   QStringLiteral("分组"), QStringLiteral("替换")};
    return names;
}

// Replacing the whole list resets the view and forgets every outcome, since none of them belongs
// to the new cases.
void CaseTableModel::setCases(std::vector<TestCase> cases)
{
    beginResetModel();
    m_cases = std::make_shared<const std::vector<TestCase>>(std::move(cases));
    m_outcomes.assign(m_cases->size(), std::nullopt);
    m_passed = m_ran = 0;
    endResetModel();
    emit casesEdited();
}

// Copies the current list and appends to the copy, so any run still holding the old pointer is
// unaffected; an empty outcome slot keeps the outcomes vector the same length as the cases.
void CaseTableModel::addCase(TestCase test)
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    auto cases = std::make_shared<std::vector<TestCase>>(*m_cases);
    cases->push_back(std::move(test));
    m_cases = std::move(cases);
    m_outcomes.emplace_back();
    endInsertRows();
    emit casesEdited();
}

void CaseTableModel::removeCases(std::vector<int> rows)
{
    // Sorting and dropping duplicates, then removing from the highest row down, keeps each
    // remaining index valid. For example, rows {4, 1, 4} become {1, 4}, and row 4 goes before row
    // 1. Out-of-range rows are skipped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    auto cases = std::make_shared<std::vector<TestCase>>(*m_cases);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= rowCount())
            continue;
        beginRemoveRows({}, *it, *it);
        cases->erase(cases->begin() + *it);
        m_outcomes.erase(m_outcomes.begin() + *it);
        // The new list is published before `endRemoveRows`, because views ask for the row count as
        // soon as the removal ends.
        m_cases = cases;
        endRemoveRows();
    }
    emit casesEdited();
}

void CaseTableModel::change(int row, const TestCase& test)
{
    // Copy-on-write like `addCase`: the edited case goes into a new list, and every column of the
    // row is reported changed.
    auto cases = std::make_shared<std::vector<TestCase>>(*m_cases);
    (*cases)[static_cast<std::size_t>(row)] = test;
    m_cases = std::move(cases);
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
    emit casesEdited();
}

void CaseTableModel::setOutcomes(std::size_t first, const std::vector<library::CaseOutcome>& outcomes)
{
    // Outcomes are written only into existing rows: a start past the end does nothing, and a part
    // longer than the remaining rows is clipped.
    if (first >= m_outcomes.size())
        return;
    const std::size_t end = std::min(m_outcomes.size(), first + outcomes.size());
    for (std::size_t k = first; k < end; ++k)
        m_outcomes[k] = outcomes[k - first];
    // The counts are rebuilt over all rows, not just this part, so rows filled by earlier parts
    // still count.
    m_ran = m_passed = 0;
    for (const auto& o : m_outcomes)
        if (o) {
            ++m_ran;
            m_passed += o->passed ? 1 : 0;
        }
    emit dataChanged(index(int(first), kResult), index(int(end) - 1, kColumns - 1));
}

void CaseTableModel::clearOutcomes()
{
    // Every row goes back to "not run", and only the result columns are repainted.
    m_outcomes.assign(m_cases->size(), std::nullopt);
    m_passed = m_ran = 0;
    if (!m_outcomes.empty())
        emit dataChanged(index(0, kResult), index(rowCount() - 1, kColumns - 1));
}

int CaseTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_cases->size());
}

int CaseTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QString CaseTableModel::expectedText(const TestCase& test) const
{
    if (test.expect == Expect::Match && test.groups)
        return fromUtf8(library::groupsText(*test.groups));
    if (test.expect == Expect::Replace)
        return fromUtf8(test.output);
    return {};
}

QVariant CaseTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TestCase& test = (*m_cases)[static_cast<std::size_t>(index.row())];
    const auto& outcome = m_outcomes[static_cast<std::size_t>(index.row())];
    // The edit and tooltip roles share the display role's cases, apart from the input and expected
    // columns below.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case kKind: return fromUtf8(library::kindName(test));
        case kInput:
            // A case of megabytes is shown cut; the cell never holds the whole text.
            if (role == Qt::EditRole && !tooLongToEdit(test.input))
                return fromUtf8(test.input);
            return shownText(test.input, role == Qt::ToolTipRole ? 2000 : 200);
        case kExpected:
            // A replacement's expected output is shown shortened like an input, while editing gets
            // the full text from `expectedText`.
            if (test.expect == Expect::Replace && role != Qt::EditRole)
                return shownText(test.output, 200);
            return expectedText(test);
        case kResult:
            // A case that has not run yet shows an ellipsis. One that ran shows passed, run failed
            // or failed, in that priority.
            if (!outcome)
                return QStringLiteral("…");
            return outcome->passed ? QStringLiteral("通过") : outcome->runFailed ? QStringLiteral("出错") : QStringLiteral("失败");
        case kActual: return outcome && !outcome->passed ? fromUtf8(outcome->got) : QVariant();
        case kDifference: return outcome && !outcome->passed ? fromUtf8(outcome->difference) : QVariant();
        default: return {};
        }
    }
    // A failed case colours its result and difference cells red; a passed case colours only its
    // result green.
    if (role == Qt::ForegroundRole && outcome && !outcome->passed &&
        (index.column() == kResult || index.column() == kDifference))
        return QBrush(QColor(0xc0, 0x10, 0x10));
    if (role == Qt::ForegroundRole && outcome && outcome->passed && index.column() == kResult)
        return QBrush(QColor(0x10, 0x80, 0x20));
    return {};
}

bool CaseTableModel::setExpected(TestCase& test, const QString& text) const
{
    if (test.expect == Expect::Replace) {
        test.output = text.toStdString();
        return true;
    }
    if (test.expect == Expect::Match && test.groups) {
        auto groups = library::parseGroupsText(text.toStdString());
        // For example, typing abc where no group list parses gives a one-group expectation of abc.
        if (!groups) // a bare value is one group
            groups = std::vector<std::optional<std::string>>{text.toStdString()};
        test.groups = std::move(groups);
        return true;
    }
    return false;
}

bool CaseTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Checking `flags` here stops edits of cells the view should not have opened, such as a
    // megabyte input.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TestCase test = (*m_cases)[static_cast<std::size_t>(index.row())];
    const QString text = value.toString();
    switch (index.column()) {
    case kKind: {
        // The kind's position in `kindNames` picks its expectation. Position 3 is a match that
        // also checks groups, so it gets an empty group list if it had none; every other kind
        // drops its groups.
        const int kind = kindNames().indexOf(text);
        if (kind < 0)
            return false;
        const Expect expects[] = {Expect::Match, Expect::NoMatch, Expect::FullMatch, Expect::Match, Expect::Replace};
        test.expect = expects[kind];
        if (kind == 3 && !test.groups)
            test.groups.emplace();
        else if (kind != 3)
            test.groups.reset();
        break;
    }
    case kInput: test.input = text.toStdString(); break;
    case kExpected:
        if (!setExpected(test, text))
            return false;
        break;
    default: return false;
    }
    change(index.row(), test);
    return true;
}

Qt::ItemFlags CaseTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    const TestCase& test = (*m_cases)[static_cast<std::size_t>(index.row())];
    // The kind is always editable. The input is editable only while short enough. The expected
    // value is editable only for a replacement or a group match, the two kinds `setExpected`
    // accepts.
    const bool editable = index.column() == kKind ||
                          (index.column() == kInput && !tooLongToEdit(test.input)) ||
                          (index.column() == kExpected && (test.expect == Expect::Replace || test.groups) &&
                           !tooLongToEdit(test.output));
    return editable ? f | Qt::ItemIsEditable : f;
}

QVariant CaseTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers number the cases from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const names[kColumns] = {"类型", "文本", "期望", "结果", "实际", "第一处不同"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace nimra::debugger
