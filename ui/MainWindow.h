#pragma once

#include "Layout.h"

#include <QIcon>
#include <QWidget>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace nimra::ui {

class RichEdit;
class ResultsTableModel;

// Indices of the buttons of `工具条_主`.
enum MainToolbarIndex {
    kGenerateCode = 0,
    kGlobalMode = 2,
    kMultilineMode = 3,
    kIgnoreCase = 4,
    kShowCaptures = 6,
    kClearData = 7,
    kAbout = 9,
    kDebugger = 10, // opens the "正则调试" window; handled by debugger/, not by the toolbar commands
    kMainToolbarButtons = 11,
};

// The main window: its controls (named as the program names them), their layout and the
// match/replace mode. Commands and runs live in their own classes and work on these controls.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 744;
    static constexpr int kInitialHeight = 552;
    // No screen needs more; a window far larger only costs memory and time to paint.
    static constexpr int kMaximumWidth = 7680;
    static constexpr int kMaximumHeight = 4320;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Controls, by their names in the program.
    QToolBar* runToolbar = nullptr;        // 工具条
    QAction* runButton = nullptr;          // button 0 of 工具条
    QComboBox* modeBox = nullptr;          // 组合框
    QComboBox* flavorBox = nullptr;        // 组合框_风格: the engine that runs the expression
    QToolBar* mainToolbar = nullptr;       // 工具条_主
    QGroupBox* expressionGroup = nullptr;  // 分组框
    RichEdit* expressionEditor = nullptr;  // 超级编辑框_正则
    QGroupBox* sourceGroup = nullptr;      // 分组框_源文
    RichEdit* sourceEditor = nullptr;      // 超级编辑框_源文本
    QLineEdit* searchBox = nullptr;        // 编辑框_搜索
    QGroupBox* replaceGroup = nullptr;     // 分组框_替换
    RichEdit* replacementEditor = nullptr; // 超级编辑框_替换数据
    QGroupBox* resultGroup = nullptr;      // 分组框_匹配
    QTabWidget* tabs = nullptr;            // 选择夹
    QTableView* table = nullptr;           // 超级列表框
    ResultsTableModel* tableModel = nullptr;
    RichEdit* replaceView = nullptr;       // 超级编辑框_替换
    QTreeWidget* tree = nullptr;           // 树型框
    RichEdit* textView = nullptr;          // 超级编辑框_文本
    QPushButton* exportButton = nullptr;   // 按钮_导出
    QMenu* popupMenu = nullptr;            // 弹出菜单
    QStatusBar* statusBar = nullptr;       // 状态条
    QAction* liveButton = nullptr;         // 实时匹配: live matching on or off

    QAction* mainToolbarButton(int index) const; // separators included; null out of range

    int mode() const; // 0 match, 1 replace
    void showStatus(const QString& text);
    QString statusText() const;

    // Busy: "匹配中..." with the busy picture and the run toolbar disabled. Idle: the caption
    // of the current mode and the toolbar enabled again.
    void setRunButtonBusy(bool busy);

    // Runs the size layout for the window's current size.
    void layOut();

signals:
    void runRequested();             // button 0 of 工具条
    void mainToolbarClicked(int index);
    void exportRequested();
    void aboutToClose();             // the window is closing; its controls still exist

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createToolbars();
    void createGroups();
    void createResultPages();
    void createStatusBar();
    void placeFixedControls();
    void placeSourceEditor();
    void fitFrameOnce();
    void loadResultHeaderFaces();

    WindowGeometry currentGeometry() const;
    void applyGeometry(const WindowGeometry& geometry);
    QSize outerSize() const;
    void resizeOuter(int width, int height);

    void showStatusLine();
    void switchMode(int mode);
    void lockTab(int index);

    QAction* m_mainButtons[kMainToolbarButtons] = {};
    QLabel* m_statusLabel = nullptr;
    QToolButton* m_liveToggle = nullptr;
    // Made once: every new icon leaves its painted pixmaps in Qt's pixmap cache, so building
    // them at each run would make every run cost memory.
    QIcon m_runIcon;
    QIcon m_busyIcon;
    int m_statusPart0Width = 0;
    Rect m_sourceEditorPlace; // where the last layout put the source editor
    bool m_frameFitted = false;
    bool m_headerFacesPending = true;
    bool m_runBusy = false;
    bool m_closing = false;
};

} // namespace nimra::ui
