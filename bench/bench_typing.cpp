// Typing in a long expression: the real window offscreen with a 10,000-character expression,
// the "正则调试" window open on its "解释" page, and keys sent to `超级编辑框_正则` at a quick
// typist's pace, with pauses long enough for the compile check and the explanation to run. The
// same typing into a bare editor of the same kind as it comes (wrapping by character, without
// the short style runs the expression editor is given), alone in a window, is the peer: what the
// editor costs by itself, so the ratio shows what the program saves over it. For each, the
// longest pause of the event loop, as wall time, as the GUI thread's own processor time, and as
// wall time less the machine's own stalls within it (what StallProbe saw; on a virtual machine
// the processor time counts the host's stalls as well).
//   bench_typing [rounds]
// Prints one JSON line.

#include "StallProbe.h"
#include "WindowClick.h"
#include "app/MainController.h"
#include "app/ProgramObjects.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/ExplainPage.h"
#include "dialect/Explanation.h"
#include "debugger/ExpressionErrorMarker.h"
#include "ui/MainWindow.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

std::string longExpression(std::size_t size)
{
    // Groups, classes, quantifiers, alternatives and a lookbehind, repeated.
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += "(?<=[A-Z])(\\d{1,3}(?:,\\d{3})*)(\\.\\d+)?[a-z_]*|w" + std::to_string(i % 10) + "+?\\b";
    out.resize(size - 7);
    out += "(?:end)";
    return out;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Pauses {
    double wallMs = 0;
    double cpuMs = 0;
    int keys = 0;
    int over30Ms = 0; // spans longer than 30 ms, wall time
    // The GUI thread's processor time over the whole typing, per key: everything a key costs,
    // its paint, the checks and the explanations included.
    double cpuPerKeyMs = 0;
    // The longest span after each key, until the next (the last of a group also covers the
    // check and the explanation that follow it): median and 90th percentile over the keys. A
    // single maximum on a shared machine is often a stall of the machine itself.
    double keyMedianMs = 0;
    double keyP90Ms = 0;
    double keyCpuMedianMs = 0;
    double keyCpuP90Ms = 0;
    // The same longest pause and count less the machine's stalls within each span.
    double ownMs = 0;
    int ownOver30Ms = 0;
    // Every round types the same keys, so each key of a group (the last with the check and
    // the explanation after it) comes once per round: the longest span after it, its median
    // over the rounds, and the largest of these medians over the group's keys. The worst pause
    // the typing itself causes, robust to a stall of the machine that hits one round.
    double worstKeyMedianMs = 0;
    double worstKeyMedianLessStallsMs = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// Types groups that leave the expression open (not compiling) until their ")", pausing after
// each group; a fine timer notes the longest span between two of its ticks.
Pauses typeInto(nimra::ui::RichEdit& editor, int rounds, const nimra::bench::StallProbe& probe)
{
    editor.setFocus();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, editor.utf8Length() / 2);
    const QString typed = QStringLiteral("(?:ab|[c-e]+)*");
    const int kKeyMs = 35;    // about 30 keys a second
    const int kPauseMs = 450; // the check and the explanation run in these
    Pauses pauses;
    std::vector<double> keyWall, keyCpu;
    double spanWall = 0, spanCpu = 0; // the longest since the last key
    int round = 0;
    int position = 0;
    QEventLoop loop;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(kKeyMs);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (position == typed.size()) {
            position = 0;
            if (++round == rounds) {
                keys.stop();
                QTimer::singleShot(kPauseMs, &loop, &QEventLoop::quit);
                return;
            }
            keys.setInterval(kPauseMs);
            return;
        }
        keys.setInterval(kKeyMs);
        if (pauses.keys > 0) {
            keyWall.push_back(spanWall);
            keyCpu.push_back(spanCpu);
        }
        spanWall = spanCpu = 0;
        const QChar c = typed.at(position++);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&editor, &press);
        QCoreApplication::sendEvent(&editor, &release);
        ++pauses.keys;
    });

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QElapsedTimer wall;
    using Clock = nimra::bench::StallProbe::Clock;
    std::vector<nimra::bench::StallProbe::Span> spans;
    std::vector<int> keyOfSpan; // the number of keys sent before the span ended
    Clock::time_point lastTick;
    int lastCpu = nimra::bench::StallProbe::currentCpu();
    double lastWall = 0;
    double lastCpuMs = threadCpuMs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double nowWall = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        const double nowCpu = threadCpuMs();
        const Clock::time_point now = Clock::now();
        const int cpu = nimra::bench::StallProbe::currentCpu();
        spans.push_back({lastTick, now, lastCpu, cpu});
        keyOfSpan.push_back(pauses.keys);
        lastTick = now;
        lastCpu = cpu;
        pauses.wallMs = std::max(pauses.wallMs, nowWall - lastWall);
        pauses.cpuMs = std::max(pauses.cpuMs, nowCpu - lastCpuMs);
        pauses.over30Ms += nowWall - lastWall > 30 ? 1 : 0;
        spanWall = std::max(spanWall, nowWall - lastWall);
        spanCpu = std::max(spanCpu, nowCpu - lastCpuMs);
        lastWall = nowWall;
        lastCpuMs = nowCpu;
    });
    const double startCpu = lastCpuMs;
    wall.start();
    lastTick = Clock::now();
    tick.start();
    keys.start();
    loop.exec();
    keyWall.push_back(spanWall);
    keyCpu.push_back(spanCpu);
    pauses.cpuPerKeyMs = (threadCpuMs() - startCpu) / std::max(1, pauses.keys);
    pauses.keyMedianMs = percentile(keyWall, 0.5);
    pauses.keyP90Ms = percentile(keyWall, 0.9);
    pauses.keyCpuMedianMs = percentile(keyCpu, 0.5);
    pauses.keyCpuP90Ms = percentile(keyCpu, 0.9);
    std::vector<double> afterKeyWall(pauses.keys + 1), afterKeyOwn(pauses.keys + 1);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const double own = probe.ownMs(spans[i]);
        pauses.ownMs = std::max(pauses.ownMs, own);
        pauses.ownOver30Ms += own > 30 ? 1 : 0;
        afterKeyWall[keyOfSpan[i]] = std::max(afterKeyWall[keyOfSpan[i]], spans[i].wallMs());
        afterKeyOwn[keyOfSpan[i]] = std::max(afterKeyOwn[keyOfSpan[i]], own);
    }
    const auto groupSize = static_cast<int>(typed.size());
    for (int position = 1; position <= groupSize; ++position) {
        std::vector<double> wallOverRounds, ownOverRounds;
        for (int key = position; key <= pauses.keys; key += groupSize) {
            wallOverRounds.push_back(afterKeyWall[key]);
            ownOverRounds.push_back(afterKeyOwn[key]);
        }
        pauses.worstKeyMedianMs = std::max(pauses.worstKeyMedianMs, percentile(wallOverRounds, 0.5));
        pauses.worstKeyMedianLessStallsMs = std::max(pauses.worstKeyMedianLessStallsMs, percentile(ownOverRounds, 0.5));
    }
    return pauses;
}

double millisecondsOf(const std::function<void()>& work, int rounds)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const std::string expression = longExpression(10000);
    const nimra::bench::StallProbe probe;

    // The peer: the same kind of editor alone, wrapping as the expression editor does but
    // styled as it comes: every key measures its whole line again.
    Pauses bare;
    {
        QWidget top;
        top.resize(720, 120);
        auto* editor = new nimra::ui::RichEdit(&top);
        editor->setWrapMode(QsciScintilla::WrapCharacter);
        editor->setGeometry(8, 8, 700, 100);
        top.show();
        editor->setUtf8Text(expression);
        nimra::bench::handlePendingEvents(20);
        bare = typeInto(*editor, rounds, probe);
    }

    QTemporaryDir storage;
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(
        objects, {QDir(storage.path()).filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    nimra::ui::MainWindow& window = controller.window();
    window.show();
    nimra::ui::RichEdit& editor = *window.expressionEditor;
    editor.setUtf8Text(expression);
    controller.debugger().open();
    nimra::bench::handlePendingEvents(20);

    int checks = 0;
    int marked = 0;
    int explanations = 0;
    auto& marker = controller.debugger().errorMarker();
    QObject::connect(&marker, &nimra::debugger::ExpressionErrorMarker::checked, [&] {
        ++checks;
        marked += marker.hasMark() ? 1 : 0;
    });
    auto* page = controller.debugger().existingWindow()->findChild<nimra::debugger::ExplainPage*>();
    QObject::connect(page, &nimra::debugger::ExplainPage::explained, [&] { ++explanations; });
    const Pauses full = typeInto(editor, rounds, probe);

    // The work done off the window's thread, for reference.
    const nimra::regex::DialectOptions options{true, false};
    const std::string typed = editor.utf8Text();
    const double explainLongMs = millisecondsOf([&] { nimra::regex::explain(typed, options); }, 5);
    const std::string typical = "(?<=￥)(\\d{1,3}(?:,\\d{3})*)(\\.\\d+)?[a-z]*";
    const double explainTypicalMs = millisecondsOf([&] { nimra::regex::explain(typical, options); }, 200);

    // The window's share of a new explanation: the view takes the rows and opens them all.
    double presentMs = 0;
    {
        auto explanation = nimra::regex::explain(typed, options);
        nimra::debugger::ExplainModel model;
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        nimra::bench::handlePendingEvents(20);
        presentMs = millisecondsOf(
            [&] {
                model.setExplanation(explanation);
                nimra::debugger::ExplainPage::openRows(view, explanation->rows.size());
                QCoreApplication::processEvents();
            },
            5);
    }

    std::printf("{\"present_10k_ms\": %.1f, \"keys\": %d, \"max_pause_ms\": %.1f, \"max_pause_cpu_ms\": %.1f, \"bare_editor_max_pause_ms\": %.1f, "
                "\"bare_editor_max_pause_cpu_ms\": %.1f, \"checks\": %d, \"checks_with_mark\": %d, "
                "\"explanations\": %d, \"rows\": %zu, \"explain_10k_ms\": %.2f, \"explain_typical_ms\": %.3f, "
                "\"expression_bytes\": %zu, \"over_30ms\": %d, \"bare_editor_over_30ms\": %d, \"cpu_per_key_ms\": %.2f, "
                "\"bare_editor_cpu_per_key_ms\": %.2f, \"key_pause_median_ms\": %.1f, \"key_pause_p90_ms\": %.1f, "
                "\"key_pause_cpu_median_ms\": %.1f, \"key_pause_cpu_p90_ms\": %.1f, \"bare_editor_key_pause_median_ms\": %.1f, "
                "\"bare_editor_key_pause_p90_ms\": %.1f, \"bare_editor_key_pause_cpu_median_ms\": %.1f, "
                "\"bare_editor_key_pause_cpu_p90_ms\": %.1f, \"max_pause_less_stalls_ms\": %.1f, "
                "\"over_30ms_less_stalls\": %d, \"bare_editor_max_pause_less_stalls_ms\": %.1f, "
                "\"bare_editor_over_30ms_less_stalls\": %d, \"worst_key_median_ms\": %.1f, "
                "\"worst_key_median_less_stalls_ms\": %.1f, \"bare_editor_worst_key_median_ms\": %.1f, "
                "\"bare_editor_worst_key_median_less_stalls_ms\": %.1f}\n",
                presentMs, full.keys, full.wallMs, full.cpuMs, bare.wallMs, bare.cpuMs, checks, marked, explanations,
                page->explanation() ? page->explanation()->rows.size() : 0, explainLongMs, explainTypicalMs,
                editor.utf8Length(), full.over30Ms, bare.over30Ms, full.cpuPerKeyMs, bare.cpuPerKeyMs, full.keyMedianMs,
                full.keyP90Ms, full.keyCpuMedianMs, full.keyCpuP90Ms, bare.keyMedianMs, bare.keyP90Ms, bare.keyCpuMedianMs,
                bare.keyCpuP90Ms, full.ownMs, full.ownOver30Ms, bare.ownMs, bare.ownOver30Ms, full.worstKeyMedianMs,
                full.worstKeyMedianLessStallsMs, bare.worstKeyMedianMs, bare.worstKeyMedianLessStallsMs);
    std::fflush(stdout);
    editor.setUtf8Text({});
    window.close();
    return 0;
}
