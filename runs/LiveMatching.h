#pragma once

#include "LiveColours.h"
#include "LiveScheduler.h"

#include <QObject>
#include <QTimer>

#include <string>

class QEvent;

namespace nimra::ui {
class MainWindow;
}

namespace nimra::runs {

class RunCoordinator;

// The toggle 实时匹配 and what it switches: while it is on, every change of the expression, the
// source text, the replacement, the mode, a check button or the flavor starts a run after a
// short quiet time, without a click. Its state is kept in ReLive.ini beside the state files
// (section ReLive, key 实时匹配), written when the user changes it. While an input method is
// composing a word in one of the editors, the text shown there is not the user's yet: no run
// starts until the word is committed.
class LiveMatching : public QObject {
    Q_OBJECT
public:
    LiveMatching(ui::MainWindow& window, RunCoordinator& runs, std::string stateFolder, QObject* parent = nullptr);
    ~LiveMatching() override;

    bool isOn() const { return m_scheduler.isEnabled(); }
    LiveScheduler& scheduler() { return m_scheduler; }
    LiveColours& colours() { return m_colours; }
    bool isComposing() const { return m_composing; }

    static std::string stateFile(const std::string& folder);
    // How long a live result stays unchanged on screen before it counts as the user's answer.
    static constexpr int kSettledMs = 2000;

signals:
    // A live run's results have stood kSettledMs without a change of what they answer: the
    // expression was not a passing state of the typing (for a history of what was tried).
    void liveResultSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void store() const;
    bool restore() const;

    ui::MainWindow& m_window;
    LiveScheduler m_scheduler;
    LiveColours m_colours;
    QTimer m_settle;
    std::string m_folder;
    bool m_composing = false;
};

} // namespace nimra::runs
