#pragma once

#include "library/CaseRunner.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <vector>

namespace nimra::debugger {

// The 测试 page's table: one row per case with its kind, text and expected value (editable in
// place), and once run, pass or fail, what came out and where it first differs. The cases are
// held as an unchangeable list, so a run on a worker reads them while the user edits a copy.
class CaseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kKind, kInput, kExpected, kResult, kActual, kDifference, kColumns };
    // A text longer than this is shown cut and cannot be edited in a cell.
    static constexpr std::size_t kEditableCharacters = 10'000;

    using Cases = std::shared_ptr<const std::vector<library::TestCase>>;

    explicit CaseTableModel(QObject* parent = nullptr);

    Cases cases() const { return m_cases; }
    void setCases(std::vector<library::TestCase> cases);
    void addCase(library::TestCase test);
    void removeCases(std::vector<int> rows);

    // Outcomes of a run, from row first on; clearOutcomes marks every row as not run yet.
    void setOutcomes(std::size_t first, const std::vector<library::CaseOutcome>& outcomes);
    void clearOutcomes();
    // Cases run, and passed, in the newest outcomes.
    int passedCount() const { return m_passed; }
    int ranCount() const { return m_ran; }

    // The five kinds in the order the kind cell offers them.
    static const QStringList& kindNames();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A case was added, removed or edited: the cases want another run.
    void casesEdited();

private:
    QString expectedText(const library::TestCase& test) const;
    bool setExpected(library::TestCase& test, const QString& text) const;
    void change(int row, const library::TestCase& test);

    Cases m_cases;
    std::vector<std::optional<library::CaseOutcome>> m_outcomes;
    int m_passed = 0;
    int m_ran = 0;
};

} // namespace nimra::debugger
