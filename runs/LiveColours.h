#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class QTableView;

namespace nimra::regex {
class MatchSet;
}
namespace nimra::ui {
class RichEdit;
}

namespace nimra::runs {

// The matches of a live run coloured in the source text: each group in its own colour, the
// whole match beneath them. Only what is on screen (and a screenful either side) is coloured,
// again as the view scrolls, so a text with a million matches costs a keystroke no more than
// a short one. The mouse resting on a coloured match tells its number, its place in
// characters and its groups; the table row of the match under the caret is selected.
// Colours that no longer fit the text (it was edited) are taken away at once.
class LiveColours : public QObject {
    Q_OBJECT
public:
    static constexpr int kWholeMatchIndicator = 24;
    static constexpr int kFirstGroupIndicator = 25;
    static constexpr int kGroupColours = 6;

    LiveColours(ui::RichEdit& source, QTableView& table, QObject* parent = nullptr);

    // Colours these matches (found in the editor's text as it is now); null takes them away.
    void show(std::shared_ptr<const regex::MatchSet> matches);
    void clear();

    // The tooltip for a character position of the editor, empty off the matches.
    QString tooltipAt(long position) const;
    // The match covering a byte position of the text, if any.
    std::optional<std::size_t> matchAt(std::size_t position) const;
    // The source bytes coloured by the last paint (for the tests and the benchmark).
    std::size_t paintedFrom() const { return m_paintedFrom; }
    std::size_t paintedTo() const { return m_paintedTo; }

private:
    void defineIndicators();
    void paintVisible();
    void unpaint();
    void followCaret();

    QPointer<ui::RichEdit> m_source;
    QTableView& m_table;
    std::shared_ptr<const regex::MatchSet> m_matches;
    std::size_t m_paintedFrom = 0;
    std::size_t m_paintedTo = 0;
    bool m_darkPaper = false;
    bool m_indicatorsDefined = false;
};

// Where a byte offset lies in characters (code points) from the start of the text.
std::size_t characterOffset(const std::string& text, std::size_t byteOffset);
// The tooltip text of match i: its number, place in characters, and each group.
QString matchDescription(const regex::MatchSet& matches, std::size_t i);

} // namespace nimra::runs
