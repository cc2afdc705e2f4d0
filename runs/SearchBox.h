#pragma once

#include "HighlightState.h"

#include <QObject>

#include <memory>

namespace nimra::regex {
class MatchSet;
}
namespace nimra::ui {
class MainWindow;
}

namespace nimra::runs {

class Highlighter;

// The search box `编辑框_搜索` over the source editor: Ctrl+F in the source editor shows or hides
// it, Enter in it makes its text the highlight terms and colours them; and the hand-off that
// colours the matched texts of a match run made with "显示捕获".
class SearchBox : public QObject {
    Q_OBJECT
public:
    SearchBox(ui::MainWindow& window, HighlightState& state, Highlighter& highlighter,
              QObject* parent = nullptr);

    // A key pressed in the source editor: Ctrl+F alone toggles the box.
    void onSourceKey(int key, Qt::KeyboardModifiers modifiers);
    // Enter in the box: a non-empty text replaces the terms; the terms are coloured either way.
    void onEnter();
    // After a match run with "显示捕获": every matched text joins the terms, then a pass runs.
    void handOffCaptures(std::shared_ptr<const regex::MatchSet> matches);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::MainWindow& m_window;
    HighlightState& m_state;
    Highlighter& m_highlighter;
};

} // namespace nimra::runs
