#pragma once

#include <QObject>
#include <QString>

class QPoint;

namespace nimra::ui {

class MainWindow;
class ResultsTableModel;

// The popup menu `弹出菜单` of the results table and its three copy commands. Each command
// copies part of the current row to the clipboard and confirms with what the clipboard then
// holds.
class CopyCommands : public QObject {
    Q_OBJECT
public:
    explicit CopyCommands(MainWindow& window, QObject* parent = nullptr);

    // Right click at `pos` (viewport coordinates of the table): opens the menu only when the
    // table has a row. True when it opened.
    bool openPopup(const QPoint& pos);

    void copyMatch();      // "<复制>捕获文本"
    void copySubmatches(); // "<复制>匹配文本"
    void copyWholeRow();   // "<复制>整行文本"

    // The first selected row, or -1.
    int currentRow() const;

    // Two spaces before each cell text from `firstColumn` to the last column, all joined.
    static QString joinedCells(const ResultsTableModel& model, int row, int firstColumn);

private:
    // Puts the text on the clipboard; returns what the clipboard then gives back.
    static QString putOnClipboard(const QString& text);

    MainWindow& m_window;
};

} // namespace nimra::ui
