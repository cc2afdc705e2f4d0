#pragma once

#include "expression/BacktrackingAnalysis.h"
#include "trace/BacktrackingProof.h"
#include "trace/BacktrackingRewrites.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimra::ui {
class RichEdit;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::debugger {

// What the backtracking analysis said of the expression on show, and the engine's proof.
struct BacktrackingFinding {
    regex::BacktrackingAnalysis analysis;
    regex::BacktrackingProof proof;
    // For a marked expression: the rewrites the engine no longer backtracks on, those that
    // keep the results on the user's texts first.
    std::vector<regex::BacktrackingRewrite> rewrites;
};

// The tooltip of a blamed part: the verdict, the reason, the attack and whether the engine
// bore it out.
QString findingText(const BacktrackingFinding& finding);
// Whether the finding is worth a mark (and a rewrite).
bool marksFinding(const BacktrackingFinding& finding);

// Puts an orange squiggle, unlike the red one of an error, under the repetitions that make the
// expression backtrack catastrophically, as it is typed: the analysis and its proof in the
// engine run on a thread of their own a short while after the last edit, and the next edit
// cancels them. The mouse resting on a blamed part tells why.
class BacktrackingMarker : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 200;

    BacktrackingMarker(ui::RichEdit& editor, const ui::RunOptions& options, QObject* parent = nullptr);
    ~BacktrackingMarker() override;

    const BacktrackingFinding& finding() const { return m_finding; }
    bool hasMark() const { return m_marked; }
    int indicator() const { return m_indicator; }
    QString tooltipAt(long position) const;

    void scheduleCheck();
    // The texts a rewrite's results are compared on (the source text, the test cases'
    // inputs), read on the window's thread when a check starts.
    using TextsSource = std::function<std::vector<std::string>()>;
    void setComparisonTexts(TextsSource texts) { m_texts = std::move(texts); }
    // Off while the chosen flavor's engine is not the program's own: its proof would be
    // another engine's to give.
    void setActive(bool active);

signals:
    // An analysis finished and its outcome is shown (or the expression changed to nothing).
    void checked();

private:
    void startCheck();
    void applyFinding(std::uint64_t generation, const BacktrackingFinding& finding);
    void clearMark();

    ui::RichEdit& m_editor;
    const ui::RunOptions& m_options;
    QTimer m_debounce;
    QThreadPool m_pool;
    std::uint64_t m_generation = 0;
    // The analysis under way stops when the next one is asked for.
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_indicator = -1;
    bool m_marked = false;
    bool m_active = true;
    BacktrackingFinding m_finding;
    QString m_tooltip;
    TextsSource m_texts;
};

} // namespace nimra::debugger
