#pragma once

#include <QWidget>

#include <cstddef>
#include <vector>

#include "trace/BacktrackAlarm.h"

namespace nimra::debugger {

// The alarm's step counts drawn against the repetitions of the input, steps on a logarithmic
// scale, with the cap where counting stopped as a dashed line: a straight rising line is
// exponential growth, a flattening one polynomial.
class GrowthPlot : public QWidget {
    Q_OBJECT
public:
    explicit GrowthPlot(QWidget* parent = nullptr);

    void setGrowth(std::vector<regex::GrowthRow> rows, std::size_t cap);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<regex::GrowthRow> m_rows;
    std::size_t m_cap = 0;
};

} // namespace nimra::debugger
