#pragma once

#include <QFrame>

#include <string>

#include "trace/BacktrackAlarm.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace nimra::debugger {

class GrowthPlot;

// The backtracking alarm under the 跟踪 page's lists: the headline, the expression with the
// parts to blame marked, why, the input the engine gives up on, and how the steps grow. Its
// text scrolls when the window is small rather than being cut.
class AlarmPanel : public QFrame {
    Q_OBJECT
public:
    explicit AlarmPanel(QWidget* parent);

    // Shows a raised alarm for pattern; hides the panel otherwise.
    void present(const regex::BacktrackAlarm& alarm, const std::string& pattern);

    QLineEdit* input() const { return m_input; }
    QTableWidget* growth() const { return m_growth; }
    // The controls the keyboard reaches, in order.
    QList<QWidget*> focusOrder() const;

private:
    QLabel* m_headline = nullptr;
    QLabel* m_text = nullptr;
    QLineEdit* m_input = nullptr;
    QTableWidget* m_growth = nullptr;
    GrowthPlot* m_plot = nullptr;
};

} // namespace nimra::debugger
