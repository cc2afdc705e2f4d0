#include "AccessibleNames.h"

#include "MainWindow.h"
#include "RichEdit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>

namespace nimra::ui {

void describeForAssistiveTechnology(MainWindow& w)
{
    w.setAccessibleName(w.windowTitle());
    w.runToolbar->setAccessibleName(QStringLiteral("运行"));
    w.modeBox->setAccessibleName(QStringLiteral("模式"));
    w.flavorBox->setAccessibleName(QStringLiteral("风格"));
    w.flavorBox->setAccessibleDescription(QStringLiteral("运行表达式的正则引擎"));
    w.mainToolbar->setAccessibleName(QStringLiteral("选项和命令"));
    w.expressionEditor->setAccessibleName(w.expressionGroup->title());
    w.sourceEditor->setAccessibleName(w.sourceGroup->title());
    w.searchBox->setAccessibleName(QStringLiteral("查找"));
    w.searchBox->setAccessibleDescription(w.searchBox->placeholderText());
    w.replacementEditor->setAccessibleName(w.replaceGroup->title());
    w.tabs->setAccessibleName(w.resultGroup->title());
    // The result views are called by their page, after the group: "替换" alone would be
    // the replacement editor's name too.
    const QString results = w.resultGroup->title();
    w.table->setAccessibleName(results + QLatin1Char(' ') + w.tabs->tabText(0));
    w.replaceView->setAccessibleName(results + QLatin1Char(' ') + w.tabs->tabText(1));
    w.tree->setAccessibleName(results + QStringLiteral(" 捕获"));
    w.textView->setAccessibleName(results + QLatin1Char(' ') + w.tabs->tabText(2));
    w.exportButton->setAccessibleName(w.exportButton->text());
    w.popupMenu->setAccessibleName(QStringLiteral("复制"));
    w.statusBar->setAccessibleName(QStringLiteral("状态"));

    // The tab control brings its pages' views along, in page order; the flavor box stands
    // last, at the right end of the status bar.
    QWidget* const order[] = {w.modeBox,      w.expressionEditor, w.replacementEditor, w.searchBox,
                              w.sourceEditor, w.tabs,             w.exportButton,      w.flavorBox};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace nimra::ui
