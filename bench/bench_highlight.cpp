// Colouring 100,000 occurrences in a 10 MB source text through the real highlighter, the way the
// search box runs it: one pass, sliced through the event loop, until the last slice is done.
#include "runs/Highlighter.h"
#include "ui/RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>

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
