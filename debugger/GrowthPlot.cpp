/*
 * Draws the growth rows on a plot sized to the widget. setGrowth stores the rows and the cap and
 * asks for a repaint. paintEvent fits a plotting area inside margins for the labels, maps
 * repetitions linearly to x and steps by decades to y, then draws the axes, the decade labels, the
 * cap line, the connecting line and the points.
 */
#include "GrowthPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimra::debugger {

GrowthPlot::GrowthPlot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("图表_步数增长"));
    setAccessibleName(QStringLiteral("步数随重复次数增长的曲线"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setMinimumHeight(60);
}

QSize GrowthPlot::sizeHint() const
{
    // The width fits a sample scale label beside a sample repetitions caption, plus 16 pixels of
    // margin.
    return {fontMetrics().horizontalAdvance(QStringLiteral("10^6 重复 40 次")) + 16, 110};
}

void GrowthPlot::setGrowth(std::vector<regex::GrowthRow> rows, std::size_t cap)
{
    m_rows = std::move(rows);
    m_cap = cap;
    update();
}

void GrowthPlot::paintEvent(QPaintEvent*)
{
    // Drawing nothing for no rows also keeps max_element and back() below from reading an empty
    // vector.
    if (m_rows.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const int scale = fm.horizontalAdvance(QStringLiteral("10^6"));
    // The left margin holds a "10^6" label; the top and bottom leave room for half a text line and
    // the repetitions caption.
    const QRectF area(scale + 8, fm.height() / 2.0 + 2, width() - scale - 14,
                      height() - 1.5 * fm.height() - 6);
    if (area.width() < 20 || area.height() < 20)
        return;
    // The scale reaches both the cap and the highest count, so the cap line always falls inside
    // the plot.
    const double maxSteps = std::max<double>(
        static_cast<double>(m_cap),
        static_cast<double>(std::max_element(m_rows.begin(), m_rows.end(), [](auto& a, auto& b) {
                                return a.steps < b.steps;
                            })->steps));
    // top is the number of decades shown, and it is at least 1, so y never divides by zero: for a
    // highest count of 250000, log10 is about 5.4 and top is 6.
    const double top = std::ceil(std::log10(std::max(10.0, maxSteps)));
    // The last row's repetitions set the right edge, and x never divides by less than 1.
    const double maxN = static_cast<double>(m_rows.back().repetitions);
    const auto x = [&](double n) { return area.left() + area.width() * n / std::max(1.0, maxN); };
    const auto y = [&](double steps) {
        // Counts below 1 are drawn on the bottom edge, since log10 of 0 has no finite value.
        return area.bottom() - area.height() * std::log10(std::max(1.0, steps)) / top;
    };

    // Axes, with decades of steps and the largest repetition count.
    p.setPen(QColor(120, 120, 120));
    p.drawLine(area.bottomLeft(), area.topLeft());
    p.drawLine(area.bottomLeft(), area.bottomRight());
    // Every decade is labelled up to three decades, and fewer beyond that: with top 6 the step is
    // 2, so the labels are 10^0, 10^2, 10^4 and 10^6.
    for (int d = 0; d <= static_cast<int>(top); d += std::max(1, static_cast<int>(top) / 3)) {
        const double at = y(std::pow(10.0, d));
        p.drawText(QRectF(0, at - fm.height() / 2.0, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("10^%1").arg(d));
    }
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), fm.height()),
               Qt::AlignRight, QStringLiteral("重复 %1 次").arg(m_rows.back().repetitions));

    // The cap.
    if (m_cap > 0) {
        p.setPen(QPen(QColor(200, 0, 0), 1, Qt::DashLine));
        p.drawLine(QPointF(area.left(), y(static_cast<double>(m_cap))),
                   QPointF(area.right(), y(static_cast<double>(m_cap))));
        p.drawText(QRectF(area.left() + 4, y(static_cast<double>(m_cap)) - fm.height() - 1,
                          area.width(), fm.height()),
                   Qt::AlignLeft, QStringLiteral("上限"));
    }

    // The counts: filled where measured, hollow where counting stopped at the cap.
    QPainterPath line;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QPointF at(x(static_cast<double>(m_rows[i].repetitions)),
                         y(static_cast<double>(m_rows[i].steps)));
        // The first point starts the path and each later point extends it.
        i == 0 ? line.moveTo(at) : line.lineTo(at);
    }
    p.setPen(QPen(QColor(40, 90, 200), 1.5));
    p.drawPath(line);
    for (const regex::GrowthRow& r : m_rows) {
        const QPointF at(x(static_cast<double>(r.repetitions)), y(static_cast<double>(r.steps)));
        p.setBrush(r.capped ? QBrush(Qt::white) : QBrush(QColor(40, 90, 200)));
        p.drawEllipse(at, 3, 3);
    }
}

} // namespace nimra::debugger
