/*
 * Marks the parts of the expression that can backtrack badly, checking again after the user stops
 * typing. startCheck copies the text and options, then runs analysis, proof and possibly rewrites
 * on a one-thread pool. The proof times a helper run for flavors other than PHP, and counts steps
 * when the flavor is PHP or none is set. The result comes back to the GUI thread with the
 * generation it was started under. applyFinding drops it unless that generation is still current,
 * then sets the squiggles and tooltip. The shared generation counter and per-check cancel flag let
 * each edit or flavor change make older checks stop and be ignored.
 */
#include "BacktrackingMarker.h"

#include "dialect/ExpressionCheck.h"
#include "engines/FlavorReading.h"
#include "engines/FlavorRunner.h"
#include "trace/TimedBacktrackingProof.h"
#include "runs/GuiHop.h"
#include "ui/EditorMarks.h"
#include "ui/RichEdit.h"
#include "ui/RunOptions.h"

#include <QLocale>

namespace nimra::debugger {

using regex::BacktrackingVerdict;

// The tooltip text. It gives the verdict and reason, and if there is a pump it adds the attack
// text. It then adds either the measured growth or an "unconfirmed" note with any engine
// protection, and finally the first rewrite if that rewrite keeps the results.
QString findingText(const BacktrackingFinding& f)
{
    const regex::BacktrackingAnalysis& a = f.analysis;
    QString text = QString::fromStdString(regex::verdictWords(a)) + QStringLiteral("：") + QString::fromStdString(a.reason);
    if (a.pump.empty())
        return text;
    auto shown = [](const std::string& s) {
        QString q = QString::fromStdString(s);
        q.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return q;
    };
    text += QStringLiteral("\n攻击文字：前缀「%1」＋「%2」重复 n 次＋后缀「%3」")
                .arg(shown(a.prefix), shown(a.pump), shown(f.proof.suffix));
    if (f.proof.confirmed) {
        QStringList rows;
        // Timed rows hold steps in thousandths of a millisecond: 2500 shows as "2.5 毫秒". Counted
        // rows get thousands separators.
        for (const regex::GrowthRow& r : f.proof.growth)
            rows << (f.proof.timed ? QStringLiteral("n=%1：%2%3 毫秒")
                                         .arg(r.repetitions)
                                         .arg(r.capped ? QStringLiteral("≥ ") : QString(),
                                              QString::number(static_cast<double>(r.steps) / 1000.0, 'f', 1))
                                   : QStringLiteral("n=%1：%2%3 步")
                                         .arg(r.repetitions)
                                         .arg(r.capped ? QStringLiteral("≥ ") : QString(),
                                              QLocale(QLocale::English).toString(qulonglong(r.steps))));
        text += QStringLiteral("\n已在引擎中验证：") + rows.join(QStringLiteral("，"));
    } else {
        text += QStringLiteral("\n未经证实：引擎在这段攻击文字上没有出现这样的增长");
        if (!f.protection.empty())
            text += QStringLiteral("（") + QString::fromStdString(f.protection) + QStringLiteral("）");
    }
    // Only the first rewrite is offered, and only when it gives the same results.
    if (!f.rewrites.empty() && f.rewrites.front().sameResults)
        text += QStringLiteral("\n可改写为 %1（%2）：在 解释 页点“改写”换上")
                    .arg(QString::fromStdString(f.rewrites.front().pattern), QString::fromStdString(f.rewrites.front().what));
    return text;
}

bool marksFinding(const BacktrackingFinding& f)
{
    // A polynomial verdict the engine does not bear out is too weak to mark; an exponential
    // one is marked even so, and says it is unconfirmed.
    const regex::BacktrackingAnalysis& a = f.analysis;
    // With no hotspots there is nothing to underline. A non-empty protection means the engine
    // guards against the blow-up, so no mark is made.
    return (a.verdict == BacktrackingVerdict::Exponential ||
            (a.verdict == BacktrackingVerdict::Polynomial && f.proof.confirmed)) &&
           !a.hotspots.empty() && f.protection.empty();
}

BacktrackingMarker::BacktrackingMarker(ui::RichEdit& editor, const ui::RunOptions& options, QObject* parent)
    : QObject(parent), m_editor(editor), m_options(options)
{
    m_indicator = m_editor.indicatorDefine(QsciScintilla::SquiggleLowIndicator);
    m_editor.setIndicatorForegroundColor(QColor(0xe0, 0x80, 0x00), m_indicator);
    // One thread means checks run one at a time. A new check waits behind an older one whose
    // cancel flag is already set.
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    // Each text change restarts the timer, so a check starts only after kDebounceMs without edits.
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &BacktrackingMarker::startCheck);
    connect(&m_editor, &QsciScintilla::textChanged, this, &BacktrackingMarker::scheduleCheck);
    ui::showTipsWhereMouseRests(m_editor, this, [this](long position) { return tooltipAt(position); });
}

BacktrackingMarker::~BacktrackingMarker()
{
    if (m_cancel)
        m_cancel->store(true);
    // A timed proof may be waiting on a helper: it is stopped rather than waited for.
    if (m_runner)
        m_runner->requestCancel();
    // A check still running posts to this object; it must be done before the object goes.
    m_pool.waitForDone();
}

void BacktrackingMarker::scheduleCheck()
{
    // The new generation makes a result already on its way be ignored in applyFinding.
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
    m_debounce.start();
}

void BacktrackingMarker::setFlavor(std::optional<engines::Flavor> flavor)
{
    // An unchanged flavor keeps the current finding and marks.
    if (flavor == m_flavor)
        return;
    m_flavor = flavor;
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
    m_debounce.stop();
    clearMark();
    m_finding = {};
    if (active()) {
        scheduleCheck();
        return;
    }
    // A non-backtracking flavor gets a Safe verdict with no run, and the listeners are still told
    // through checked.
    showSafeByConstruction();
}

bool BacktrackingMarker::active() const
{
    // An engine that never backtracks has nothing to analyse.
    return m_flavor != engines::Flavor::Re2 && m_flavor != engines::Flavor::Go;
}

void BacktrackingMarker::showSafeByConstruction()
{
    m_finding.analysis.verdict = BacktrackingVerdict::Safe;
    m_finding.analysis.reason = "这个风格的引擎按自动机匹配，用时与文本长度成正比，不会回溯";
    emit checked();
}

void BacktrackingMarker::startCheck()
{
    if (!active())
        return;
    // The task carries this number, and applyFinding accepts its result only if no later edit or
    // flavor change bumped the counter.
    const std::uint64_t generation = ++m_generation;
    // Each check gets its own flag. Earlier checks keep theirs, which scheduleCheck or setFlavor
    // already set.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    regex::DialectOptions dialect;
    // Read as the flavor's engine reads it: \A is a letter to the program's dialect.
    dialect.reading = engines::escapeReadingOf(m_flavor);
    dialect.caseless = !m_options.ignoreCaseChecked;
    dialect.multiline = m_options.multilineMode;
    regex::RewriteOptions rewriting;
    rewriting.caseSensitive = !dialect.caseless;
    rewriting.multiline = dialect.multiline;
    rewriting.global = m_options.globalMode;
    if (m_texts)
        rewriting.texts = m_texts();
    // PHP's engine is PCRE2, whose steps the program counts.
    const std::optional<engines::Flavor> timedIn =
        m_flavor && *m_flavor != engines::Flavor::Php ? m_flavor : std::nullopt;
    // The runner is made once and kept across checks. The task holds a shared copy, so the runner
    // lives as long as any check using it.
    if (timedIn && !m_runner)
        m_runner = std::make_shared<engines::FlavorRunner>();
    // The expression and options are copied when the check starts, so later edits cannot change a
    // run in progress.
    m_pool.start([this, generation, pattern = m_editor.utf8Text(), dialect, rewriting = std::move(rewriting),
                  cancel = m_cancel, timedIn, runner = m_runner] {
        BacktrackingFinding finding;
        finding.analysis = regex::analyseBacktracking(regex::readExpression(pattern, dialect), dialect);
        if (timedIn) {
            regex::TimedProofOptions o;
            o.caseSensitive = !dialect.caseless;
            o.multiline = dialect.multiline;
            o.cancel = cancel.get();
            finding.proof = regex::proveBacktrackingByTime(*runner, *timedIn, pattern, finding.analysis, o);
            finding.protection = regex::engineProtection(*timedIn, finding.analysis, finding.proof);
        } else {
            regex::ProofOptions o;
            o.caseSensitive = !dialect.caseless;
            o.multiline = dialect.multiline;
            o.cancel = cancel.get();
            finding.proof = regex::proveBacktracking(pattern, finding.analysis, o);
        }
        // Checked after each long stage, so a cancelled run neither starts the rewrites nor posts
        // a result.
        if (cancel->load())
            return;
        // The rewrites are judged by PCRE2, the engine they are written for.
        if (!timedIn && marksFinding(finding)) {
            regex::RewriteOptions judged = rewriting;
            judged.cancel = cancel.get();
            finding.rewrites = regex::rewriteBacktracking(pattern, finding.analysis, judged);
        }
        if (cancel->load())
            return;
        // The editor may only be touched on the GUI thread, so the finding is copied into the
        // posted call.
        runs::postToGui(this, [this, generation, finding] { applyFinding(generation, finding); });
    });
}

void BacktrackingMarker::applyFinding(std::uint64_t generation, const BacktrackingFinding& finding)
{
    // A stale result, or one arriving after a switch to a non-backtracking flavor, is dropped.
    if (generation != m_generation || !active())
        return;
    clearMark();
    m_finding = finding;
    const regex::BacktrackingAnalysis& a = finding.analysis;
    if (marksFinding(finding)) {
        m_tooltip = findingText(finding);
        for (const regex::BacktrackingHotspot& h : a.hotspots)
            ui::fillIndicator(m_editor, m_indicator, static_cast<long>(h.begin), static_cast<long>(h.end - h.begin));
        m_marked = true;
    }
    emit checked();
}

void BacktrackingMarker::clearMark()
{
    if (m_marked)
        ui::clearIndicator(m_editor, m_indicator);
    m_marked = false;
    m_tooltip.clear();
}

QString BacktrackingMarker::tooltipAt(long position) const
{
    if (!m_marked || position < 0)
        return {};
    // The tooltip only shows while the mouse rests over a marked range.
    return ui::indicatorValueAt(m_editor, m_indicator, position) != 0 ? m_tooltip : QString();
}

} // namespace nimra::debugger
