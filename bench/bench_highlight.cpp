// Colouring 100,000 occurrences in a 10 MB source text through the real highlighter, the way the
// search box runs it: one pass, sliced through the event loop, until the last slice is done.
#include "EventLoopWatch.h"
#include "runs/Highlighter.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::string sourceText()
{
    const std::string filler = std::string(95, '.') + "\n";
    std::string text;
    text.reserve(100000 * 100);
    for (int i = 0; i < 100000; ++i)
        text.append("Fox ").append(filler); // 100 bytes a line, one occurrence each
    return text;
}

void BM_HighlightPass(benchmark::State& state)
{
    static const std::string text = sourceText();
    nimra::ui::RichEdit editor;
    editor.resize(600, 400);
    if (qEnvironmentVariableIsSet("BENCH_SHOW")) editor.show();
    nimra::runs::HighlightState highlight;
    highlight.highlightTerms = "fox|||";
    nimra::runs::Highlighter highlighter(editor, highlight);
    qint64 worstSlice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor.setUtf8Text(text); // a fresh, uncoloured text each round
        QApplication::processEvents();
        state.ResumeTiming();
        highlighter.HighlightSource();
        QElapsedTimer slice;
        slice.start();
        while (highlighter.isBusy()) {
            QApplication::processEvents();
            worstSlice = std::max(worstSlice, slice.restart());
        }
        QApplication::processEvents(); // the repaint of the coloured view
    }
    state.counters["occurrences"] = 100000;
    state.counters["worst_slice_ms"] = static_cast<double>(worstSlice);
}
BENCHMARK(BM_HighlightPass)->Unit(benchmark::kMillisecond)->Iterations(5);

// The hand-off after a run of 1.6 million matches, all different (the worst case for the terms):
// appending them and one whole pass over the 11 MB text.
void BM_HandOffOfAMillionMatches(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 1600000; ++i)
        text.append("w").append(std::to_string(i % 800000)).append(i % 10 == 9 ? "\n" : " ");
    nimra::regex::RegexObject regex;
    regex.Search("\\w+", text, true, false, true);
    const auto matches = regex.matches();
    nimra::ui::RichEdit editor;
    editor.setUtf8Text(text);
    nimra::runs::HighlightState highlight;
    nimra::runs::Highlighter highlighter(editor, highlight);
    // The window's own event loop runs the pass, as in the program, and a fine timer notes the
    // longest time the loop went without turning: what the user's input would wait. (Spinning
    // processEvents() instead counted one slice per call, where the real loop ran two slices
    // back to back; and it kept a second core busy while the terms were prepared.)
    const nimra::bench::StallProbe probe;
    nimra::bench::EventLoopWatch watch(1, &probe);
    double longestPauseMs = 0;
    double longestOwnPauseMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&highlighter, &nimra::runs::Highlighter::passFinished, &loop, &QEventLoop::quit);
        watch.start();
        highlight.pendingCaptures.push_back(matches); // what the hand-off after a run does
        highlighter.HighlightSource();
        if (highlighter.isBusy())
            loop.exec();
        // The pass is over when the window is idle again: what it leaves to release counts.
        QApplication::processEvents();
        longestPauseMs = std::max(longestPauseMs, watch.stopMs());
        state.PauseTiming(); // reading the stalls waits for the probes' last notes
        longestOwnPauseMs = std::max(longestOwnPauseMs, watch.longestOwnMs());
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(matches->count());
    state.counters["longest_pause_ms"] = longestPauseMs;
    state.counters["longest_pause_less_stalls_ms"] = longestOwnPauseMs;
}
BENCHMARK(BM_HandOffOfAMillionMatches)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
