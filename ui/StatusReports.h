#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace nimra::ui {

class MainWindow;
class ResultsTableModel;
class RichEdit;

// The status-bar reports that follow the user around: where the caret stands in an editor, the
// expression being typed, and the match of the row that becomes current in the results table.
class StatusReports : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLineTextLimit = 8187; // GBK bytes of the caret line shown

    explicit StatusReports(MainWindow& window, QObject* parent = nullptr);

    // "源文本：" + GBK length + "  位置：" + (line + 1) + "/" + lines + "  行文本：" + line text
    // without spaces; the same label for every editor.
    static QString caretReport(const RichEdit& editor);
    // "源文本：" + GBK length + "  正则表达式：" + the whole expression.
    static QString expressionReport(const RichEdit& editor);
    // "捕获文本：" + column 0 of the row (empty for a row that does not exist).
    static QString rowReport(const ResultsTableModel& model, int row);

    // At most `limit` GBK bytes of a line, cut at a character boundary, without its spaces
    // (code 32 only: tabs and full-width spaces stay).
    static std::string reportedLineText(std::string_view line, std::size_t limit = kLineTextLimit);

private:
    static QString caretReport(const RichEdit& editor, std::size_t gbkTextLength);
    std::size_t cachedGbkLength(const RichEdit& editor);
    void watchEditor(RichEdit* editor, bool expression);

    MainWindow& m_window;
    // GBK length of each editor's text, kept until the text changes: moving the caret through a
    // large text then costs nothing.
    struct LengthCache {
        const RichEdit* editor = nullptr;
        bool valid = false;
        std::size_t length = 0;
    };
    LengthCache m_cache[5];
};

} // namespace nimra::ui
