#include "MainWindow.h"

#include "Icons.h"
#include "ResultsTableModel.h"
#include "RichEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace nimra::ui {
namespace {

constexpr int kToolbarHeight = 30;
constexpr int kStatusBarHeight = 20;
constexpr int kFlavorBoxWidth = 104;
// The live toggle stands in the expression's title line, above the editor (16 px down).
constexpr int kLiveToggleHeight = 16;

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

QRect toQRect(const Rect& r) { return {r.left, r.top, r.width, r.height}; }
Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Nimra正则调试"));
    setObjectName(QStringLiteral("窗口_主"));
    createToolbars();
    createGroups();
    createResultPages();
    createStatusBar();
    replaceGroup->hide();
    searchBox->hide();
    tree->hide();

    setMaximumSize(kMaximumWidth, kMaximumHeight);
    // The frame is not known before the window manager has framed the window; until then the
    // window's own size stands for its outer size (see fitFrameOnce).
    resize(kInitialWidth, kInitialHeight);
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(kInitialWidth / 2, kInitialHeight / 2));
    }
    searchBox->installEventFilter(this);
    for (RichEdit* editor : {expressionEditor, sourceEditor, replacementEditor, replaceView, textView})
        connect(editor, &RichEdit::notice, this, &MainWindow::showStatus);

    connect(modeBox, &QComboBox::currentIndexChanged, this, &MainWindow::switchMode);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::lockTab);
}

MainWindow::~MainWindow() = default;

void MainWindow::createToolbars()
{
    runToolbar = named(new QToolBar(this), "工具条");
    runToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    runToolbar->setIconSize(QSize(16, 16));
    m_runIcon = makeIcon(IconKind::Run);
    m_busyIcon = makeIcon(IconKind::Busy);
    runButton = runToolbar->addAction(m_runIcon, QStringLiteral("正则匹配"));
    connect(runButton, &QAction::triggered, this, &MainWindow::runRequested);

    modeBox = named(new QComboBox(this), "组合框");
    modeBox->addItems({QStringLiteral("匹配"), QStringLiteral("替换")});
    modeBox->setEditable(false);

    // Its items (and which of them can be chosen) come from the runs, which know the engines.
    // It stands at the right end of the status bar, in the room part 0 leaves there: in the
    // top row it would push the main toolbar's last buttons out of sight at the smallest
    // window. It is made with the status bar (createStatusBar).

    mainToolbar = named(new QToolBar(this), "工具条_主");
    mainToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mainToolbar->setIconSize(QSize(16, 16));
    // Eight captions have to share the width of the smallest window beside the run button.
    const QString compact = QStringLiteral("QToolBar { spacing: 0px; } QToolButton { padding: 1px 0px; margin: 0px; font-size: 12px; }");
    mainToolbar->setStyleSheet(compact);
    runToolbar->setStyleSheet(compact);
    struct Button {
        const char* caption;
        IconKind icon;
        bool checkable;
    };
    const Button buttons[kMainToolbarButtons] = {
        {"生成代码", IconKind::Code, false},     {nullptr, {}, false},
        {"全局模式", IconKind::Global, true},    {"多行模式", IconKind::Multiline, true},
        {"忽略大小", IconKind::IgnoreCase, true}, {nullptr, {}, false},
        {"显示捕获", IconKind::Captures, true},  {"清空数据", IconKind::Clear, false},
        {nullptr, {}, false},                   {"关于软件", IconKind::About, false},
        {"调试", IconKind::Debugger, false},
    };
    for (int i = 0; i < kMainToolbarButtons; ++i) {
        const Button& b = buttons[i];
        QAction* action = b.caption ? mainToolbar->addAction(makeIcon(b.icon), QString::fromUtf8(b.caption))
                                    : mainToolbar->addSeparator();
        action->setCheckable(b.checkable);
        if (b.caption)
            connect(action, &QAction::triggered, this, [this, i] { emit mainToolbarClicked(i); });
        m_mainButtons[i] = action;
    }
    // A button with its caption beside the icon keeps the width of a space on either side of
    // the caption as air; without it the captions fit the smallest window whole beside the run
    // button and the mode box, in whatever face the system gives them.
    for (QAction* action : mainToolbar->actions()) {
        QWidget* button = mainToolbar->widgetForAction(action);
        if (action->isSeparator() || !button)
            continue;
        button->ensurePolished();
        button->setMaximumWidth(button->sizeHint().width() -
                                2 * button->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    }
}

void MainWindow::createGroups()
{
    expressionGroup = named(new QGroupBox(QStringLiteral("表达式"), this), "分组框");
    expressionEditor = named(new RichEdit(expressionGroup), "超级编辑框_正则");
    expressionEditor->setWrapMode(QsciScintilla::WrapCharacter);
    expressionEditor->useShortStyleRuns();
    // The toggle of live matching (switched by runs/LiveMatching). The main toolbar has no room
    // left for it at the smallest window, so it stands at the right end of the expression's
    // title line, over the frame and clear of the editor, where it moves nothing.
    liveButton = new QAction(makeIcon(IconKind::Run), QStringLiteral("实时匹配"), this);
    liveButton->setObjectName(QStringLiteral("实时匹配"));
    liveButton->setCheckable(true);
    liveButton->setToolTip(QStringLiteral("实时匹配：输入时自动匹配，不必点击“正则匹配”"));
    m_liveToggle = new QToolButton(expressionGroup);
    m_liveToggle->setObjectName(QStringLiteral("实时匹配"));
    m_liveToggle->setDefaultAction(liveButton);
    m_liveToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_liveToggle->setIconSize(QSize(12, 12));
    m_liveToggle->setAutoRaise(true);
    m_liveToggle->setStyleSheet(QStringLiteral("QToolButton { font-size: 12px; padding: 0px 1px; margin: 0px; }"));
    m_liveToggle->setFixedHeight(kLiveToggleHeight);

    sourceGroup = named(new QGroupBox(QStringLiteral("源文本"), this), "分组框_源文");
    sourceEditor = named(new RichEdit(sourceGroup), "超级编辑框_源文本");
    searchBox = named(new QLineEdit(sourceGroup), "编辑框_搜索");
    searchBox->setPlaceholderText(QStringLiteral("查找（多个词用 ||| 分隔，回车着色）"));
    searchBox->setFixedHeight(22);

    replaceGroup = named(new QGroupBox(QStringLiteral("替换"), this), "分组框_替换");
    replacementEditor = named(new RichEdit(replaceGroup), "超级编辑框_替换数据");
    replacementEditor->setWrapMode(QsciScintilla::WrapCharacter);
    replacementEditor->useShortStyleRuns();

    resultGroup = named(new QGroupBox(QStringLiteral("结果"), this), "分组框_匹配");
    exportButton = named(new QPushButton(QStringLiteral("导出文本"), this), "按钮_导出");
    exportButton->resize(75, 24);
    connect(exportButton, &QPushButton::clicked, this, &MainWindow::exportRequested);
}

void MainWindow::createResultPages()
{
    tabs = named(new QTabWidget(resultGroup), "选择夹");
    auto* tablePage = new QWidget;
    auto* replacePage = new QWidget;
    auto* textPage = new QWidget;
    tabs->addTab(tablePage, QStringLiteral("表格"));
    tabs->addTab(replacePage, QStringLiteral("替换"));
    tabs->addTab(textPage, QStringLiteral("文本"));

    table = named(new QTableView(tablePage), "超级列表框");
    tableModel = new ResultsTableModel(this);
    table->setModel(tableModel);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Fixed row heights let the view skip measuring millions of rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(false);

    replaceView = named(new RichEdit(replacePage), "超级编辑框_替换");
    tree = named(new QTreeWidget(replacePage), "树型框");
    textView = named(new RichEdit(textPage), "超级编辑框_文本");
    replaceView->useUnstyledDocuments();
    textView->useUnstyledDocuments();

    popupMenu = named(new QMenu(this), "弹出菜单");
    popupMenu->addAction(QStringLiteral("<复制>捕获文本"));
    popupMenu->addAction(QStringLiteral("<复制>匹配文本"));
    popupMenu->addAction(QStringLiteral("<复制>整行文本"));
}

void MainWindow::createStatusBar()
{
    statusBar = named(new QStatusBar(this), "状态条");
    statusBar->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(statusBar);
    m_statusLabel->setObjectName(QStringLiteral("状态条_0"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusBar->addWidget(m_statusLabel);

    // Placed by placeFixedControls, outside the status bar's own layout, which would squeeze
    // it beside the fixed width of part 0.
    flavorBox = named(new QComboBox(statusBar), "组合框_风格");
    flavorBox->setEditable(false);
    flavorBox->setStyleSheet(QStringLiteral("QComboBox { font-size: 12px; padding: 0px 2px; }"));
}

QAction* MainWindow::mainToolbarButton(int index) const
{
    return index >= 0 && index < kMainToolbarButtons ? m_mainButtons[index] : nullptr;
}

int MainWindow::mode() const { return modeBox->currentIndex(); }

void MainWindow::showStatus(const QString& text)
{
    m_statusLabel->setProperty("fullText", text);
    showStatusLine();
}

void MainWindow::showStatusLine()
{
    // A status line is one line: a matched text with line breaks must not push it out of view.
    // It shows no more characters than its width can hold even in the narrowest face; laying
    // out the thousands of characters a caret report may carry, which are clipped anyway,
    // would hold up every report on a long line.
    QString line = statusText();
    const qsizetype fits = std::max<qsizetype>(256, m_statusLabel->width() / 2);
    if (line.size() > fits)
        line.truncate(line.at(fits - 1).isHighSurrogate() ? fits - 1 : fits);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_statusLabel->setText(line);
}

QString MainWindow::statusText() const { return m_statusLabel->property("fullText").toString(); }

void MainWindow::setRunButtonBusy(bool busy)
{
    m_runBusy = busy;
    runButton->setIcon(busy ? m_busyIcon : m_runIcon);
    runButton->setText(busy ? QStringLiteral("匹配中...")
                            : (mode() == kReplaceMode ? QStringLiteral("正则替换") : QStringLiteral("正则匹配")));
    runToolbar->setEnabled(!busy);
}

QSize MainWindow::outerSize() const
{
    // The layout reads the outer size, frame included; before the window is shown there is no
    // frame yet and the outer size is the window's own.
    const QSize frame = frameGeometry().size();
    return frame.isValid() && isVisible() ? frame : size();
}

void MainWindow::resizeOuter(int width, int height)
{
    const QSize extra = outerSize() - size();
    resize(width - extra.width(), height - extra.height());
}

void MainWindow::placeFixedControls()
{
    runToolbar->setGeometry(0, 1, 86, kToolbarHeight);
    modeBox->setGeometry(88, 4, 54, 24);
    mainToolbar->setGeometry(144, 1, std::max(0, width() - 144), kToolbarHeight);
    statusBar->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    flavorBox->setGeometry(std::max(0, width() - kFlavorBoxWidth - 2), 0, kFlavorBoxWidth, kStatusBarHeight);
}

WindowGeometry MainWindow::currentGeometry() const
{
    WindowGeometry g;
    g.expressionGroup = toRect(expressionGroup->geometry());
    g.expressionEditor = toRect(expressionEditor->geometry());
    g.sourceGroup = toRect(sourceGroup->geometry());
    g.searchBox = toRect(searchBox->geometry());
    g.sourceEditor = toRect(sourceEditor->geometry());
    g.resultGroup = toRect(resultGroup->geometry());
    g.replaceGroup = toRect(replaceGroup->geometry());
    g.replacementEditor = toRect(replacementEditor->geometry());
    g.tabs = toRect(tabs->geometry());
    g.table = toRect(table->geometry());
    g.textView = toRect(textView->geometry());
    g.tree = toRect(tree->geometry());
    g.replaceView = toRect(replaceView->geometry());
    g.exportButton = toRect(exportButton->geometry());
    g.statusBarHeight = statusBar->height();
    g.statusPart0Width = m_statusPart0Width;
    g.tableColumn0Width = table->columnWidth(0);
    return g;
}

void MainWindow::applyGeometry(const WindowGeometry& g)
{
    expressionGroup->setGeometry(toQRect(g.expressionGroup));
    expressionEditor->setGeometry(toQRect(g.expressionEditor));
    m_liveToggle->adjustSize();
    m_liveToggle->move(std::max(0, expressionGroup->width() - m_liveToggle->width() - 6), 0);
    sourceGroup->setGeometry(toQRect(g.sourceGroup));
    searchBox->setGeometry(g.searchBox.left, g.searchBox.top, g.searchBox.width, searchBox->height());
    m_sourceEditorPlace = g.sourceEditor;
    placeSourceEditor();
    resultGroup->setGeometry(toQRect(g.resultGroup));
    replaceGroup->setGeometry(toQRect(g.replaceGroup));
    replacementEditor->setGeometry(toQRect(g.replacementEditor));
    tabs->setGeometry(toQRect(g.tabs));
    // A Qt tab page starts below the tab bar, so the views are kept inside their page rather
    // than reaching under the tab control's lower edge.
    const QSize page = tabs->currentWidget() ? tabs->currentWidget()->size() : QSize();
    exportButton->setGeometry(toQRect(g.exportButton));
    // The export button sits in the result group's lower right corner, over the lower edge of
    // the views, where their scroll bars are; the views end above it instead.
    const int buttonTop = tabs->currentWidget() ? tabs->currentWidget()->mapFrom(this, exportButton->pos()).y() : 0;
    auto placeView = [&](QWidget* view, const Rect& r) {
        QRect rect = toQRect(r);
        if (page.isValid() && page.width() > 2 && page.height() > 2)
            rect = rect.intersected(QRect(QPoint(0, 0), page - QSize(1, 1)));
        if (buttonTop > rect.top() + 40 && rect.bottom() >= buttonTop - 2)
            rect.setBottom(buttonTop - 3);
        view->setGeometry(rect);
    };
    placeView(table, g.table);
    placeView(textView, g.textView);
    placeView(tree, g.tree);
    placeView(replaceView, g.replaceView);
    exportButton->raise();
    m_statusPart0Width = g.statusPart0Width;
    if (m_statusLabel->width() != std::max(0, g.statusPart0Width)) {
        m_statusLabel->setFixedWidth(std::max(0, g.statusPart0Width));
        showStatusLine();
    }
    if (tableModel->columnCount() > 0)
        table->setColumnWidth(0, g.tableColumn0Width);
    searchBox->raise();
}

void MainWindow::placeSourceEditor()
{
    // The search box has a strip of its own above the source text while it is shown, so it
    // covers none of the lines the user is working on.
    QRect place = toQRect(m_sourceEditorPlace);
    if (!searchBox->isHidden()) {
        const int below = searchBox->y() + searchBox->height() + 2;
        if (below > place.top())
            place.setTop(std::min(below, place.bottom() + 1));
    }
    sourceEditor->setGeometry(place);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchBox && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        placeSourceEditor();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::fitFrameOnce()
{
    // The window manager frames the window after it is shown. Once the frame is known, the
    // start-up size becomes the outer size it was meant to be, centred as a whole, and the
    // layout runs again with the outer size it reads from now on.
    if (m_frameFitted || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() <= 0 && frame.height() <= 0)
        return;
    m_frameFitted = true;
    if (size() == QSize(kInitialWidth, kInitialHeight) && windowState() == Qt::WindowNoState) {
        resize(kInitialWidth - frame.width(), kInitialHeight - frame.height());
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            move(available.center() - QPoint(kInitialWidth / 2, kInitialHeight / 2));
        }
    }
    layOut();
}

void MainWindow::layOut()
{
    placeFixedControls();
    const QSize outer = outerSize();
    const SizeLayoutResult result =
        sizeLayout(currentGeometry(), outer.width(), outer.height(), mode(), isMinimized());
    if (result.snapToMinimum) {
        resizeOuter(kSnapWidth, kSnapHeight);
        return;
    }
    applyGeometry(result.geometry);
}

void MainWindow::switchMode(int newMode)
{
    // A working run keeps its busy button and disabled toolbar; the caption of the mode in
    // force comes back when the run ends.
    if (!m_runBusy)
        setRunButtonBusy(false);
    // The whole size layout, not only the groups: the views, the tabs and the export button
    // otherwise keep the other mode's places, and the button covers the replace view's scroll bar.
    if (newMode == kMatchMode) {
        layOut();
        replaceGroup->hide();
        tabs->setCurrentIndex(0);
    } else if (newMode == kReplaceMode) {
        replaceGroup->show();
        tabs->setCurrentIndex(1);
        layOut();
    }
}

void MainWindow::lockTab(int index)
{
    if (mode() == kReplaceMode && index != 1) {
        tabs->setCurrentIndex(1);
        showStatus(QStringLiteral("当前状态是\"替换\"模式，不能改变哦！"));
    } else if (mode() == kMatchMode && index == 1) {
        tabs->setCurrentIndex(0);
        showStatus(QStringLiteral("当前状态是\"匹配\"模式，不能改变哦！"));
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
    fitFrameOnce();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitFrameOnce();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layOut();
    fitFrameOnce();
    if (m_headerFacesPending) {
        m_headerFacesPending = false;
        // Well after the first paint, which must not wait for it.
        QTimer::singleShot(250, this, &MainWindow::loadResultHeaderFaces);
    }
}

void MainWindow::loadResultHeaderFaces()
{
    // The results header measures its labels in bold (room for a highlighted section), a face of
    // the Chinese font nothing else on the window uses. Loading it cost the first run about two
    // milliseconds before its status could show; here it costs the idle window.
    const QHeaderView& header = *table->horizontalHeader();
    const QString labels = ResultsTableModel::headerText(0) + ResultsTableModel::headerText(1);
    QFont bold = header.font();
    bold.setBold(true);
    QFontMetrics(bold).size(0, labels);
    QFontMetrics(header.font()).size(0, labels);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        layOut();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        m_closing = true;
        emit aboutToClose();
    }
    event->accept();
}

} // namespace nimra::ui
