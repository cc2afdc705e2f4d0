#include "LiveMatching.h"

#include "RunCoordinator.h"
#include "platform/ProfileIni.h"
#include "platform/TextCodec.h"
#include "ui/MainWindow.h"
#include "ui/ResultsTableModel.h"
#include "ui/RichEdit.h"

#include <QAction>
#include <QComboBox>
#include <QInputMethodEvent>

namespace nimra::runs {
namespace {

constexpr const char* kSection = "ReLive";
const std::string& liveKey()
{
    static const std::string key = text::utf8ToGb18030("实时匹配");
    return key;
}

} // namespace

LiveMatching::LiveMatching(ui::MainWindow& window, RunCoordinator& runs, std::string stateFolder, QObject* parent)
    : QObject(parent), m_window(window), m_colours(*window.sourceEditor, *window.table),
      m_folder(std::move(stateFolder))
{
    runs.setLiveScheduler(&m_scheduler);
    auto colour = [this] {
        // The table holds the live run's matches; a replace run colours nothing.
        if (m_window.mode() == ui::kMatchMode)
            m_colours.show(m_window.tableModel->matches());
        else
            m_colours.clear();
    };
    connect(&runs, &RunCoordinator::liveResultShown, this, colour);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettledMs);
    connect(&m_settle, &QTimer::timeout, this, &LiveMatching::liveResultSettled);
    connect(&runs, &RunCoordinator::liveResultShown, &m_settle, qOverload<>(&QTimer::start));
    connect(&runs, &RunCoordinator::liveFirstMatchesShown, this, colour);
    auto changed = [this] {
        m_settle.stop();
        m_scheduler.changed();
    };
    for (ui::RichEdit* editor : {window.expressionEditor, window.sourceEditor, window.replacementEditor}) {
        connect(editor, &QsciScintilla::textChanged, this, changed);
        editor->installEventFilter(this);
        editor->viewport()->installEventFilter(this);
    }
    connect(window.modeBox, &QComboBox::currentIndexChanged, this, changed);
    connect(window.flavorBox, &QComboBox::currentIndexChanged, this, changed);
    for (int index : {ui::kGlobalMode, ui::kMultilineMode, ui::kIgnoreCase, ui::kShowCaptures})
        connect(window.mainToolbarButton(index), &QAction::toggled, this, changed);

    window.liveButton->setChecked(restore());
    m_scheduler.setEnabled(window.liveButton->isChecked());
    // The texts put in at start count as changes: the first run comes after them.
    // Connected after the restore: only the user's own switching is written.
    connect(window.liveButton, &QAction::toggled, this, [this](bool on) {
        m_scheduler.setEnabled(on);
        if (!on) {
            m_colours.clear();
            m_settle.stop();
        }
        // What is on screen is answered at once.
        m_scheduler.runNow();
        store();
    });
}

LiveMatching::~LiveMatching() = default;

std::string LiveMatching::stateFile(const std::string& folder) { return folder + "/ReLive.ini"; }

void LiveMatching::store() const
{
    ini::writeProfileString(stateFile(m_folder), kSection, liveKey(), m_window.liveButton->isChecked() ? "1" : "0");
}

bool LiveMatching::restore() const
{
    return ini::readProfileString(stateFile(m_folder), kSection, liveKey(), "0") == "1";
}

bool LiveMatching::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        // A word being chosen stands in the editor's text until it is committed (or dropped):
        // the runs wait for the committed text.
        const auto* input = static_cast<const QInputMethodEvent*>(event);
        const bool composing = !input->preeditString().isEmpty();
        if (composing != m_composing) {
            m_composing = composing;
            m_scheduler.setHeld(composing);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nimra::runs
