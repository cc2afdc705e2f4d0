#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>

namespace nimra::ui {
class RichEdit;
struct RunOptions;
} // namespace nimra::ui

namespace nimra::debugger {

// Marks the character where the expression stops compiling with a red squiggle, and tells why
// ("第 N 个字符：" and the reason) in a tooltip when the mouse rests on it. The expression is
// checked a short while after the last edit, on a thread of its own, so typing never waits for
// the engine; the mark goes as soon as the expression compiles again.
class ExpressionErrorMarker : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 150;
    static constexpr int kDwellMs = 400;

    ExpressionErrorMarker(ui::RichEdit& editor, const ui::RunOptions& options, QObject* parent = nullptr);
    ~ExpressionErrorMarker() override;

    // The marked error: byte position and length of the marked character, and the tooltip.
    bool hasMark() const { return m_markLength > 0; }
    long markPosition() const { return m_markPosition; }
    long markLength() const { return m_markLength; }
    QString markText() const { return m_markText; }
    int indicator() const { return m_indicator; }

    // The tooltip for a byte position of the editor: the reason when the mark covers it.
    QString tooltipAt(long position) const;

    // Checks again after the debounce (the options decide how the engine reads some texts).
    void scheduleCheck();

    // Off while the chosen flavor's engine is not PCRE2: what the program's dialect refuses,
    // another language may accept, and a mark must never claim an error its engine would not
    // make. Off clears the mark at once; on checks again.
    void setActive(bool active);
    bool isActive() const { return m_active; }

signals:
    // A check finished and its outcome is shown (for the tests and the benchmark).
    void checked();

private:
    void startCheck();
    void applyOutcome(std::uint64_t generation, bool ok, int errorCode, std::size_t errorOffset);
    void clearMark();

    ui::RichEdit& m_editor;
    const ui::RunOptions& m_options;
    QTimer m_debounce;
    QThreadPool m_pool;
    std::uint64_t m_generation = 0;
    int m_indicator = -1;
    long m_markPosition = 0;
    long m_markLength = 0;
    QString m_markText;
    bool m_active = true;
};

} // namespace nimra::debugger
