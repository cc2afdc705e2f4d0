/*
 * Builds the alarm panel once and hidden: a column holding the headline, the scrolling rich-text
 * explanation and the read-only input, then the step-growth table and the growth plot. present
 * fills every part from a BacktrackAlarm and the expression it was raised for, or hides the panel
 * when the alarm is not raised. Each call rewrites every part, so nothing from an earlier alarm
 * stays on screen.
 */
#include "AlarmPanel.h"

#include "AttemptModel.h"
#include "GrowthPlot.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nimra::debugger {

AlarmPanel::AlarmPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("面板_回溯警报"));
    setFrameShape(QFrame::StyledPanel);
    // The ID selector limits the pale background to this frame, so child widgets do not inherit
    // it.
    setStyleSheet(QStringLiteral("#面板_回溯警报 { background: #fff4e0; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    auto* left = new QVBoxLayout;
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("标签_回溯警报"));
    m_headline->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    // Created without a parent: setWidget below places it inside the scroll area.
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("标签_回溯原因"));
    m_text->setWordWrap(true);
    // present writes HTML: a code block with highlighted spans.
    m_text->setTextFormat(Qt::RichText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The explanation is a few sentences; in a small window it scrolls instead of being cut.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("滚动_回溯原因"));
    scroll->setWidget(m_text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the scroll area and its viewport are made transparent, so the frame's background shows
    // behind the text.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("编辑框_爆炸输入"));
    // Read-only, but its text can still be selected and copied.
    m_input->setReadOnly(true);
    m_input->setAccessibleName(QStringLiteral("会让引擎失控的输入"));
    left->addWidget(m_headline);
    left->addWidget(scroll, 1);
    left->addWidget(m_input);

    m_growth = new QTableWidget(0, 3, this);
    m_growth->setObjectName(QStringLiteral("表格_步数增长"));
    m_growth->setAccessibleName(QStringLiteral("步数增长"));
    m_growth->setHorizontalHeaderLabels(
        {QStringLiteral("重复次数"), QStringLiteral("输入长度"), QStringLiteral("步数")});
    m_growth->verticalHeader()->hide();
    m_growth->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_growth->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_growth->horizontalHeader()->setStretchLastSection(true);
    m_growth->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_growth->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Narrow enough to leave the words most of a small window.
    const QFontMetrics fm = m_growth->fontMetrics();
    m_growth->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    // The width fits this sample of header text and a capped step count, plus 48 pixels.
    m_growth->setFixedWidth(fm.horizontalAdvance(QStringLiteral("重复次数输入长度≥ 1,000,000")) + 48);
    // The height allows the header, six rows and the frame, so more than six growth rows scroll.
    m_growth->setMaximumHeight(m_growth->horizontalHeader()->sizeHint().height() +
                               6 * m_growth->verticalHeader()->defaultSectionSize() +
                               2 * m_growth->frameWidth() + 2);
    m_plot = new GrowthPlot(this);
    layout->addLayout(left, 1);
    layout->addWidget(m_growth, 0, Qt::AlignTop);
    layout->addWidget(m_plot);
    // Stays hidden until present is given a raised alarm.
    hide();
}

QList<QWidget*> AlarmPanel::focusOrder() const
{
    return {m_input, m_growth};
}

void AlarmPanel::present(const regex::BacktrackAlarm& alarm, const std::string& pattern)
{
    if (!alarm.raised) {
        hide();
        return;
    }
    // The panel's copy of the expression with the parts to blame marked.
    QString marked;
    std::size_t at = 0;
    for (const regex::AlarmPart& p : alarm.parts) {
        // Parts are taken in order and must not overlap. A part that starts before the end of the
        // previous one, or that ends past the expression, is skipped. With parts [2,5) and [4,6),
        // the second is dropped.
        if (p.end > pattern.size() || p.begin < at)
            continue;
        // Each piece is escaped on its own, so markup characters in the expression show literally
        // beside the highlight spans.
        marked += QString::fromStdString(pattern.substr(at, p.begin - at)).toHtmlEscaped();
        marked += QStringLiteral("<span style=\"background:#ffb060;\">%1</span>")
                      .arg(QString::fromStdString(pattern.substr(p.begin, p.end - p.begin))
                               .toHtmlEscaped());
        at = p.end;
    }
    // The rest of the expression after the last marked part.
    if (at <= pattern.size())
        marked += QString::fromStdString(pattern.substr(at)).toHtmlEscaped();
    m_headline->setText(QString::fromStdString(alarm.headline));
    QString text = QStringLiteral("<code>%1</code><br>%2")
                       .arg(marked, QString::fromStdString(alarm.reason).toHtmlEscaped());
    if (!alarm.input.empty())
        text += QStringLiteral("<br>会让引擎失控的输入：“%1”重复 %2 次。%3")
                    .arg(QString::fromStdString(alarm.pump).toHtmlEscaped())
                    .arg(alarm.repetitions)
                    .arg(QString::fromStdString(alarm.verification).toHtmlEscaped());
    m_text->setText(text);
    QString input = QString::fromStdString(alarm.input);
    // The edit has one line, so newlines are shown as \n and the whole input stays visible.
    input.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    m_input->setText(input);
    m_input->setVisible(!alarm.input.empty());
    m_growth->setRowCount(static_cast<int>(alarm.growth.size()));
    for (std::size_t r = 0; r < alarm.growth.size(); ++r) {
        const regex::GrowthRow& g = alarm.growth[r];
        const int row = static_cast<int>(r);
        m_growth->setItem(row, 0, new QTableWidgetItem(QString::number(g.repetitions)));
        m_growth->setItem(row, 1, new QTableWidgetItem(QString::number(g.inputChars)));
        m_growth->setItem(row, 2,
                          new QTableWidgetItem((g.capped ? QStringLiteral("≥ ") : QString()) +
                                               thousands(g.steps)));
    }
    m_growth->setVisible(!alarm.growth.empty());
    m_plot->setGrowth(alarm.growth, alarm.growthCap);
    m_plot->setAccessibleDescription(QString::fromStdString(alarm.growthKind));
    // The plot needs at least two points to show growth.
    m_plot->setVisible(alarm.growth.size() >= 2);
    show();
}

} // namespace nimra::debugger
