#pragma once

#include <nlohmann/json.hpp>

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace nimra::debugger {

class DebuggerWindow;
class LibraryKeeper;
class LibraryListModel;
class TestsPage;

// The "收藏" page: the user's saved expressions and the shipped 常用 section. Saves the main
// window's expression with the 测试 page's cases, searches, opens an entry into the main window
// (its source text only when asked), renames and describes in place, duplicates, deletes with
// undo, copies a 常用 entry into the user's part, imports and exports a file.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle; // "收藏"

    LibraryPage(DebuggerWindow& window, LibraryKeeper& keeper, TestsPage& tests);
    ~LibraryPage() override;

    LibraryListModel& model() { return *m_model; }
    QTableView& table() { return *m_table; }
    QLineEdit& searchBox() { return *m_search; }

    // Saves the current expression, its options, flavor, replacement and cases (and the source
    // text when asked) as a new entry of the user's; it is then selected.
    void saveCurrent(const QString& name, const QString& description, bool withSource);
    // The selected entry of the user's takes the current expression, options, flavor,
    // replacement and cases (its name, description, source text and unknown keys stay), after a
    // confirmation.
    void updateSelected();
    // The selected entry into the main window and the 测试 page.
    void openSelected(bool withSource);
    // A copy of the selected entry (a 常用 one too) at the end of the user's part.
    void duplicateSelected();
    void removeSelected();
    void undoRemove();
    void renameSelected(); // starts editing the name in place
    void importFile();
    void exportFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askAndSave();
    int selectedRow() const;
    void selectMine(std::size_t index);
    void entriesChanged();
    void updateButtons();
    void say(const QString& text);

    DebuggerWindow& m_window;
    LibraryKeeper& m_keeper;
    TestsPage& m_tests;
    LibraryListModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_note = nullptr;
    QTimer* m_searchDelay = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_copyCommon = nullptr;
    // What the deletes took, newest last, for 撤销删除: the place and the whole object.
    std::vector<std::pair<std::size_t, nlohmann::ordered_json>> m_removed;
};

} // namespace nimra::debugger
