#pragma once

#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimra::debugger {

class DebuggerWindow;

// 转为 on the 兼容 page: the expression written for the flavor chosen beside the button where a
// faithful translation exists, what cannot be carried over, and whether the translation finds
// what the expression finds on the texts (run in the flavor's engine on a thread of its own).
class ConvertPanel : public QWidget {
    Q_OBJECT
public:
    using Texts = std::function<std::vector<std::shared_ptr<const std::string>>()>;

    ConvertPanel(DebuggerWindow& window, Texts texts, QWidget* parent = nullptr);
    ~ConvertPanel() override;

    QComboBox* targetBox() const { return m_target; }
    QPushButton* convertButton() const { return m_convert; }
    QLineEdit* result() const { return m_result; }
    QLabel* note() const { return m_note; }

public slots:
    void convert();

signals:
    // The run of both over the texts has ended and its verdict is shown.
    void verified();

private:
    DebuggerWindow& m_window;
    Texts m_texts;
    QComboBox* m_target = nullptr;
    QPushButton* m_convert = nullptr;
    QLineEdit* m_result = nullptr;
    QLabel* m_note = nullptr;
    QThreadPool m_pool;
    std::uint64_t m_generation = 0;
};

} // namespace nimra::debugger
