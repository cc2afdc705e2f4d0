#pragma once

#include "engines/Engine.h"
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
#include <optional>
#include <string>
#include <vector>

namespace nimra::ui {
class RichEdit;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::engines {
class FlavorRunner;
}

namespace nimra::debugger {

// What the backtracking analysis said of the expression on show, and the engine's proof.
struct BacktrackingFinding {
    regex::BacktrackingAnalysis analysis;
    regex::BacktrackingProof proof;
    // For a marked expression: the rewrites the engine no longer backtracks on, those that
    // keep the results on the user's texts first.
    std::vector<regex::BacktrackingRewrite> rewrites;
    // What keeps the flavor's engine from the growth, when something does (Java's memo).
    std::string protection;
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
    // The flavor whose engine the analysis speaks for (none: the program's own). PCRE2's
    // engines prove it by counting steps, another language's by timing its helper; an engine
    // that never backtracks is safe by construction and nothing is run.
    void setFlavor(std::optional<engines::Flavor> flavor);

signals:
    // An analysis finished and its outcome is shown (or the expression changed to nothing).
    void checked();

private:
    void startCheck();
    void applyFinding(std::uint64_t generation, const BacktrackingFinding& finding);
    void clearMark();
    void showSafeByConstruction();
    bool active() const;

    ui::RichEdit& m_editor;
    const ui::RunOptions& m_options;
    QTimer m_debounce;
    QThreadPool m_pool;
    std::uint64_t m_generation = 0;
    // The analysis under way stops when the next one is asked for.
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_indicator = -1;
    bool m_marked = false;
    std::optional<engines::Flavor> m_flavor;
    // The helper engines of a timed proof, started once and kept for the next check; used only
    // on the pool's one thread.
    std::shared_ptr<engines::FlavorRunner> m_runner;
    BacktrackingFinding m_finding;
    QString m_tooltip;
    TextsSource m_texts;
};

} // namespace nimra::debugger
