/*
 * Paints a run's matches in the source editor with Scintilla indicators, one for the whole match
 * and one per group colour, only over the lines near the screen, and repaints when a scroll leaves
 * that stretch. Hovering over a match shows its position and groups in a tooltip, and moving the
 * caret selects that match's row in the table. The matches stay in m_matches from show() until
 * clear(), which any text change queues, because the offsets belong to the text they were found
 * in.
 */
#include "LiveColours.h"

#include "regex/RegexObject.h"
#include "text/Utf8Check.h"
#include "ui/RichEdit.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

namespace nimra::runs {
namespace {

// A screen holds a few thousand matches at most; a text of tiny matches on very long lines is
// coloured no further than this from the top of the screen.
constexpr std::size_t kMostPainted = 20000;
// Half a second of a resting pointer before the tooltip shows.
constexpr int kDwellMs = 500;
// Characters of a group shown in the tooltip.
constexpr qsizetype kShownCharacters = 80;

// Fills under the text, so that the text keeps its own colour: on a light paper strong hues,
// on a dark one lighter hues, each blended in at a strength that leaves the letters readable.
struct Hues {
    QColor whole;
    QColor groups[LiveColours::kGroupColours];
};
const Hues kLightPaper{QColor(0x80, 0x80, 0x80),
                       {QColor(0xff, 0x99, 0x00), QColor(0x33, 0xbb, 0x33), QColor(0x33, 0x88, 0xff),
                        QColor(0xdd, 0x44, 0xdd), QColor(0x00, 0xbb, 0xcc), QColor(0xee, 0xcc, 0x00)}};
const Hues kDarkPaper{QColor(0xc0, 0xc0, 0xc0),
                      {QColor(0xff, 0xaa, 0x33), QColor(0x66, 0xdd, 0x66), QColor(0x66, 0xaa, 0xff),
                       QColor(0xee, 0x77, 0xee), QColor(0x44, 0xdd, 0xee), QColor(0xff, 0xee, 0x55)}};

// Scintilla reads colours as 0xBBGGRR: the hue (0x33, 0x88, 0xff) becomes 0xff8833.
long bgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// A group's text for the tooltip, cut to 80 UTF-16 units with an ellipsis, with carriage returns
// and newlines written as \r and \n so that each group stays on one line.
QString shown(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (s.size() > kShownCharacters)
        s = s.left(kShownCharacters) + QStringLiteral("…");
    return s.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

} // namespace

// The offsets count bytes, the tooltip counts code points: in "é!" byte offset 2 gives 1. An
// offset past the end is clamped to the text's size.
std::size_t characterOffset(const std::string& text, std::size_t byteOffset)
{
    return regex::codePointCount(std::string_view(text).substr(0, std::min(byteOffset, text.size())));
}

// The match number counts from 1; each group gets one line, labelled with its name when it has
// one.
QString matchDescription(const regex::MatchSet& matches, std::size_t i)
{
    const std::size_t start = characterOffset(matches.subject(), matches.start(i));
    const std::size_t length = regex::codePointCount(matches.match(i));
    QStringList lines;
    lines << QStringLiteral("第 %1 个匹配　位置：%2–%3（字符）").arg(i + 1).arg(start).arg(start + length);
    for (std::size_t j = 1; j <= matches.groupCount(); ++j) {
        const std::string_view name = matches.groupName(j);
        const QString label = name.empty() ? QStringLiteral("组 %1").arg(j)
                                           : QStringLiteral("组 %1 <%2>").arg(j).arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        // An unset group and an empty one both read as empty here.
        const std::string_view group = matches.group(i, j);
        lines << (group.empty() ? QStringLiteral("%1：（空或未参与）").arg(label)
                                : QStringLiteral("%1：%2").arg(label, shown(group)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Connects the editor's dwell, scroll, text-change and caret signals to this object; nothing is
// painted until show() is given matches.
LiveColours::LiveColours(ui::RichEdit& source, QTableView& table, QObject* parent)
    : QObject(parent), m_source(&source), m_table(table)
{
    // Scintilla sends dwell notifications only once a dwell time is set.
    source.SendScintilla(QsciScintillaBase::SCI_SETMOUSEDWELLTIME, static_cast<unsigned long>(kDwellMs));
    connect(&source, &QsciScintillaBase::SCN_DWELLSTART, this, [this](int position, int x, int y) {
        if (!m_source || !m_matches)
            return;
        // The close variant gives -1 when the pointer is not near a character; the notification's
        // own position is used then.
        const long under = m_source->SendScintilla(QsciScintillaBase::SCI_CHARPOSITIONFROMPOINTCLOSE,
                                                   static_cast<unsigned long>(x), static_cast<long>(y));
        const QString text = tooltipAt(under >= 0 ? under : position);
        if (!text.isEmpty())
            QToolTip::showText(m_source->viewport()->mapToGlobal(QPoint(x, y)), text, m_source->viewport());
    });
    connect(&source, &QsciScintillaBase::SCN_DWELLEND, this, [this](int, int, int) {
        if (m_matches)
            QToolTip::hideText();
    });
    connect(&source, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // Only a scroll changes which lines are near the screen; other updates leave the painted
        // stretch as it is.
        if (!m_matches || !(updated & (QsciScintillaBase::SC_UPDATE_V_SCROLL | QsciScintillaBase::SC_UPDATE_H_SCROLL)))
            return;
        paintVisible();
    });
    // The colours stand on offsets of the text they were found in.
    connect(&source, &QsciScintilla::textChanged, this, [this] {
        // The clear is queued, so it runs after this notification has returned rather than inside
        // the editor's own change handling.
        if (m_matches)
            QMetaObject::invokeMethod(this, &LiveColours::clear, Qt::QueuedConnection);
    });
    connect(&source, &ui::RichEdit::selectionChangedOrMoved, this, &LiveColours::followCaret);
}

void LiveColours::defineIndicators()
{
    // Lightness below 128 counts as dark paper; the indicators are defined again only on first use
    // or when that reading flips.
    const bool dark = m_source->paper().lightness() < 128;
    if (m_indicatorsDefined && dark == m_darkPaper)
        return;
    m_indicatorsDefined = true;
    m_darkPaper = dark;
    const Hues& hues = dark ? kDarkPaper : kLightPaper;
    auto define = [this](int indicator, int style, const QColor& colour, int alpha, int outline) {
        const auto i = static_cast<unsigned long>(indicator);
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, i, static_cast<long>(style));
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, i, bgr(colour));
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, i, static_cast<long>(alpha));
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, i, static_cast<long>(outline));
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, i, 1L);
    };
    // The whole match: a frame with a light fill; the groups fill their part of it fuller.
    define(kWholeMatchIndicator, QsciScintillaBase::INDIC_STRAIGHTBOX, hues.whole, dark ? 50 : 40, 200);
    // The group fills are more opaque than the whole match's fill and have no outline, so they
    // stand out inside its frame.
    for (int k = 0; k < kGroupColours; ++k)
        define(kFirstGroupIndicator + k, QsciScintillaBase::INDIC_FULLBOX, hues.groups[k], dark ? 110 : 100, 0);
}

void LiveColours::show(std::shared_ptr<const regex::MatchSet> matches)
{
    // The old paint is cleared first, while its painted range is still known.
    unpaint();
    m_matches = std::move(matches);
    // A text shown cut (an overlong line) is not the text the offsets count in.
    if (!m_source || (m_matches && (m_matches->count() == 0 || m_source->showsCutLines() ||
                                    m_matches->subject().size() != m_source->utf8Length()))) {
        // A set with no matches, or one whose subject differs in byte length from the editor's
        // text, is dropped: its offsets would land on the wrong characters.
        m_matches.reset();
        return;
    }
    // A null set only clears, as clear() does.
    if (!m_matches)
        return;
    defineIndicators();
    paintVisible();
    // Selects the row of a match that is already under the caret.
    followCaret();
}

void LiveColours::clear()
{
    unpaint();
    m_matches.reset();
}

void LiveColours::unpaint()
{
    if (!m_source || m_paintedTo <= m_paintedFrom)
        return;
    // Both ends are clamped to the current length, since the text may have shrunk since the paint:
    // a painted 100–500 in a text now 300 bytes long clears 100–300.
    const std::size_t length = std::min(m_paintedTo, m_source->utf8Length()) - std::min(m_paintedFrom, m_source->utf8Length());
    for (int indicator = kWholeMatchIndicator; indicator < kFirstGroupIndicator + kGroupColours; ++indicator) {
        m_source->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
        m_source->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(m_paintedFrom),
                                static_cast<long>(length));
    }
    // An empty range marks that nothing is painted, which both unpaint and paintVisible test for.
    m_paintedFrom = m_paintedTo = 0;
}

void LiveColours::paintVisible()
{
    if (!m_source || !m_matches)
        return;
    ui::RichEdit& e = *m_source;
    // The lines on screen and a screenful either side, so that a short scroll finds them done.
    const long screen = std::max(1L, e.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    const long top = e.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long firstLine = e.SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                           static_cast<unsigned long>(std::max(0L, top - screen)));
    const long lastLine = e.SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                          static_cast<unsigned long>(top + 2 * screen));
    const auto from = static_cast<std::size_t>(e.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                               static_cast<unsigned long>(firstLine)));
    const auto to = static_cast<std::size_t>(
        e.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(lastLine)));
    // A scroll that stays inside the painted stretch needs no work.
    if (m_paintedTo > m_paintedFrom && from >= m_paintedFrom && to <= m_paintedTo)
        return;
    unpaint();
    const regex::MatchSet& m = *m_matches;
    // The first match that ends at or after `from`; ends grow with the starts in a find-all.
    std::size_t lo = 0, hi = m.count();
    // Finds lo, the first match whose end is at or after from: with ends 5, 12, 30 and from 12, lo
    // is 1.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m.end(mid) < from)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::size_t paintedEnd = from;
    // Painting stops at the first match starting after to, or after kMostPainted matches.
    for (std::size_t i = lo, painted = 0; i < m.count() && m.start(i) <= to && painted < kMostPainted; ++i, ++painted) {
        auto fill = [&e](int indicator, std::size_t s, std::size_t end) {
            if (end <= s)
                return;
            e.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
            e.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(s),
                            static_cast<long>(end - s));
        };
        fill(kWholeMatchIndicator, m.start(i), m.end(i));
        // Only groups with text are filled; group j takes indicator (j-1) mod kGroupColours, so
        // the colours repeat after kGroupColours groups. A group's offset is its view's distance
        // from the subject's first byte.
        for (std::size_t j = 1; j <= m.groupCount(); ++j)
            if (!m.group(i, j).empty())
                fill(kFirstGroupIndicator + static_cast<int>((j - 1) % kGroupColours),
                     static_cast<std::size_t>(m.group(i, j).data() - m.subject().data()),
                     static_cast<std::size_t>(m.group(i, j).data() - m.subject().data()) + m.group(i, j).size());
        paintedEnd = std::max(paintedEnd, m.end(i));
    }
    // The painted range covers the window and any match that reaches past it at either end, so
    // that unpaint clears every indicator set here.
    m_paintedFrom = std::min(from, lo < m.count() ? m.start(lo) : from);
    m_paintedTo = std::max(to, paintedEnd);
}

std::optional<std::size_t> LiveColours::matchAt(std::size_t position) const
{
    if (!m_matches || m_matches->count() == 0)
        return std::nullopt;
    const regex::MatchSet& m = *m_matches;
    // The last match starting at or before the position.
    std::size_t lo = 0, hi = m.count();
    // Finds the first match starting after the position: with starts 0, 4, 9 and position 4, lo
    // ends at 2 and match 1 is tried.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m.start(mid) <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The position lies before the first match.
    if (lo == 0)
        return std::nullopt;
    const std::size_t i = lo - 1;
    // A position counts as inside when it comes before the match's end; an empty match counts only
    // at its exact position.
    if (position < m.end(i) || (m.start(i) == m.end(i) && position == m.start(i)))
        return i;
    return std::nullopt;
}

QString LiveColours::tooltipAt(long position) const
{
    if (position < 0)
        return {};
    const std::optional<std::size_t> i = matchAt(static_cast<std::size_t>(position));
    return i ? matchDescription(*m_matches, *i) : QString();
}

void LiveColours::followCaret()
{
    if (!m_source || !m_matches || !m_table.model())
        return;
    const long caret = m_source->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // A negative caret is read as 0.
    const std::optional<std::size_t> i = matchAt(static_cast<std::size_t>(std::max(0L, caret)));
    // A match past the table's last row selects nothing.
    if (!i || static_cast<int>(*i) >= m_table.model()->rowCount())
        return;
    const QModelIndex row = m_table.model()->index(static_cast<int>(*i), 0);
    // The whole row becomes current and selected, replacing any earlier selection, and is scrolled
    // into view.
    m_table.selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table.scrollTo(row);
}

} // namespace nimra::runs
