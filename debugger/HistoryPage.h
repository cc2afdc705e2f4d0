#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

namespace nimra::library {
class LibraryFile;
}

namespace nimra::debugger {

class DebuggerWindow;
class LibraryKeeper;

// The history as a list, newest first, filtered by a search text.
class HistoryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kTime, kPattern, kFlags, kFlavor, kColumns };

    explicit HistoryListModel(const library::LibraryFile& file, QObject* parent = nullptr);
    void setFilter(const QString& text);
    void refresh();
    // The history item a row shows.
    std::size_t item(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const library::LibraryFile& m_file;
    QString m_filter;
    std::vector<std::size_t> m_rows;
};

// The "历史" page: the runs the user made (run button, or a live result that stayed on screen),
// searchable; Enter or a double-click puts one back into the main window.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle; // "历史"

    HistoryPage(DebuggerWindow& window, LibraryKeeper& keeper);

    HistoryListModel& model() { return *m_model; }
    QTableView& table() { return *m_table; }
    QLineEdit& searchBox() { return *m_search; }
    void restoreSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DebuggerWindow& m_window;
    LibraryKeeper& m_keeper;
    HistoryListModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace nimra::debugger
