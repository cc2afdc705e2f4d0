/*
 * Builds the 收藏 page and carries out each of its actions on the keeper's library file. Actions
 * that change the user's entries follow one order: change the file, call entriesChanged so the
 * model rereads it and the keeper schedules a save, select the affected entry with selectMine,
 * then put a message in the note label. Typing in the search box is held back by a single-shot
 * timer before setFilter runs, and Enter applies the filter at once. Keys on the table go through
 * eventFilter. updateButtons keeps the update, copy and undo buttons in step with the selection
 * and the removal stack.
 */
#include "LibraryPage.h"

#include "DebuggerWindow.h"
#include "ExpressionState.h"
#include "LibraryKeeper.h"
#include "LibraryListModel.h"
#include "SearchableList.h"
#include "TestsPage.h"
#include "library/CommonLibrary.h"
#include "ui/DialogSeams.h"
#include "ui/RichEdit.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace nimra::debugger {
namespace {

// Searching a library of 100,000 entries waits for a pause in the typing.
constexpr int kSearchDelayMs = 150;
constexpr int kNarrowestButton = 40;

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

const QString LibraryPage::kTitle = QStringLiteral("收藏");

LibraryPage::LibraryPage(DebuggerWindow& window, LibraryKeeper& keeper, TestsPage& tests)
    : QWidget(&window), m_window(window), m_keeper(keeper), m_tests(tests),
      m_model(new LibraryListModel(keeper.file(), library::commonLibrary(), this))
{
    setObjectName(QStringLiteral("收藏"));
    const SearchableList list = makeSearchableList(this, m_model, QStringLiteral("编辑框_收藏搜索"),
                                                   QStringLiteral("表格_收藏"), QStringLiteral("搜索名称、说明或表达式"));
    m_search = list.search;
    m_table = list.table;
    // Editing begins with the edit key or a click on a cell that is already selected, but not with
    // a double-click, which opens the entry. eventFilter catches F2 everywhere except the
    // description column.
    m_table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_table->setColumnWidth(LibraryListModel::kName, 150);
    m_table->setColumnWidth(LibraryListModel::kPattern, 200);
    m_table->setColumnWidth(LibraryListModel::kDescription, 200);
    m_table->setColumnWidth(LibraryListModel::kCases, 40);
    // Lets eventFilter see key presses before the table handles them.
    m_table->installEventFilter(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("标签_收藏"));
    m_note->setWordWrap(true);

    // Each button gets an object name, a minimum width and one click handler.
    const auto button = [this](const char* text, const char* name, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setMinimumWidth(kNarrowestButton); // a narrow window clips the words, it is not held wide
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(button("保存当前…", "按钮_保存当前", [this] { askAndSave(); }), 0, 0);
    m_update = button("更新所选", "按钮_更新所选", [this] { updateSelected(); });
    grid->addWidget(m_update, 0, 1);
    grid->addWidget(button("打开", "按钮_打开收藏", [this] { openSelected(false); }), 0, 2);
    grid->addWidget(button("打开（含源文本）", "按钮_打开含源文本", [this] { openSelected(true); }), 0, 3);
    grid->addWidget(button("重命名", "按钮_重命名", [this] { renameSelected(); }), 0, 4);
    grid->addWidget(button("复制一份", "按钮_复制一份", [this] { duplicateSelected(); }), 0, 5);
    grid->addWidget(button("删除", "按钮_删除收藏", [this] { removeSelected(); }), 1, 0);
    m_undo = button("撤销删除", "按钮_撤销删除", [this] { undoRemove(); });
    grid->addWidget(m_undo, 1, 1);
    // Runs the same action as 复制一份. duplicateSelected adds the 副本 suffix only to the user's own
    // entries, so a common entry keeps its name.
    m_copyCommon = button("复制到我的收藏", "按钮_复制到我的收藏", [this] { duplicateSelected(); });
    grid->addWidget(m_copyCommon, 1, 2, 1, 2);
    grid->addWidget(button("导入…", "按钮_导入", [this] { importFile(); }), 1, 4);
    grid->addWidget(button("导出…", "按钮_导出", [this] { exportFile(); }), 1, 5);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_table, 1);
    layout->addLayout(grid);
    layout->addWidget(m_note);

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);
    // Each keystroke restarts the timer, so filtering runs once, after typing pauses for the
    // delay.
    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_searchDelay, &QTimer::timeout, this, [this] { m_model->setFilter(m_search->text()); });
    // Enter cancels the wait, filters now and moves the focus to the first match, so it can be
    // opened with a second Enter.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_searchDelay->stop();
        m_model->setFilter(m_search->text());
        m_table->setFocus();
        if (m_model->rowCount() > 0)
            m_table->selectRow(0);
    });
    // An in-place edit is already in the model, so it only schedules a save; no refresh follows.
    connect(m_model, &LibraryListModel::entryEdited, &m_keeper, &LibraryKeeper::changed);
    // A reset drops the current index, so the buttons are checked again against the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &LibraryPage::updateButtons);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &LibraryPage::updateButtons);
    connect(m_table, &QTableView::doubleClicked, this, [this] { openSelected(false); });
    // Changes the keeper makes to the user's entries reach this list through its entriesChanged
    // signal.
    connect(&m_keeper, &LibraryKeeper::entriesChanged, m_model, &LibraryListModel::refresh);
    // A file that could not be read is reported here once, when the page is built.
    if (!m_keeper.problemText().isEmpty())
        say(m_keeper.problemText());
    updateButtons();
}

LibraryPage::~LibraryPage() = default;

void LibraryPage::say(const QString& text)
{
    m_note->setText(text);
}

int LibraryPage::selectedRow() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void LibraryPage::selectMine(std::size_t index)
{
    int row = m_model->rowOfMine(index);
    if (row < 0) { // hidden by the search: the new entry must be seen
        m_search->clear();
        m_searchDelay->stop();
        m_model->setFilter(QString());
        // The lookup runs again on the unfiltered rows.
        row = m_model->rowOfMine(index);
    }
    m_table->selectRow(row);
    // Scrolls the selected row into view, which matters after adding at the end of a long list.
    m_table->scrollTo(m_model->index(row, 0));
}

void LibraryPage::entriesChanged()
{
    // Every change to the user's entries made on this page goes through here, so the list and the
    // file on disk follow it together.
    m_model->refresh();
    m_keeper.changed();
}

void LibraryPage::updateButtons()
{
    const int row = selectedRow();
    // The copy button is only for common rows and the update button only for the user's rows; undo
    // is available while anything is on the removal stack.
    m_copyCommon->setEnabled(row >= 0 && m_model->row(row).common);
    m_update->setEnabled(row >= 0 && !m_model->row(row).common);
    m_undo->setEnabled(!m_removed.empty());
}

void LibraryPage::askAndSave()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("保存到收藏"));
    auto* name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("编辑框_收藏名称"));
    // The name is suggested from the first 30 characters of the current expression.
    name->setText(QString::fromStdString(m_window.expressionEditor().utf8Text()).left(30));
    auto* description = new QLineEdit(&dialog);
    description->setObjectName(QStringLiteral("编辑框_收藏说明"));
    auto* withSource = new QCheckBox(QStringLiteral("同时保存源文本"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("名称"), name);
    form->addRow(QStringLiteral("说明"), description);
    form->addRow(withSource);
    form->addRow(buttons);
    // The entry is saved only on OK; Cancel leaves the library untouched.
    if (dialog.exec() == QDialog::Accepted)
        saveCurrent(name->text(), description->text(), withSource->isChecked());
}

void LibraryPage::saveCurrent(const QString& name, const QString& description, bool withSource)
{
    // Starts from the main window's current expression, then fills in the name, description and
    // the 测试 page's cases.
    library::Entry entry = currentExpression(m_window);
    entry.name = name.toStdString();
    entry.description = description.toStdString();
    entry.tests = m_tests.cases();
    if (withSource)
        entry.source = m_window.sourceEditor().utf8Text();
    m_keeper.file().addEntry(entry);
    entriesChanged();
    // The new entry is taken to be the last of the user's, at index size - 1.
    selectMine(m_keeper.file().entries().size() - 1);
    say(QStringLiteral("已保存“%1”（%2 个用例）").arg(name).arg(entry.tests.size()));
}

void LibraryPage::updateSelected()
{
    const int row = selectedRow();
    if (row < 0 || m_model->row(row).common) {
        say(row < 0 ? QStringLiteral("请先选中一项") : QStringLiteral("常用里的表达式不能修改，可先复制到我的收藏"));
        return;
    }
    // The file index is kept before the change, because row numbers can move once the model
    // refreshes.
    const std::size_t index = m_model->row(row).index;
    library::Entry entry = m_model->entry(row);
    const QString name = fromUtf8(entry.name);
    if (ui::dialogs::askYesNo(this, QStringLiteral("更新收藏"),
                              QStringLiteral("用当前的表达式、选项、风格、替换文本和测试用例替换“%1”的内容吗？").arg(name)) !=
        QMessageBox::Yes)
        return;
    // Only the expression, flags, flavor, replacement and cases are replaced; the name,
    // description and source stay as they were.
    const library::Entry current = currentExpression(m_window);
    entry.pattern = current.pattern;
    entry.flags = current.flags;
    entry.flavor = current.flavor;
    entry.replacement = current.replacement;
    entry.tests = m_tests.cases();
    m_keeper.file().setEntry(index, entry);
    entriesChanged();
    selectMine(index);
    say(QStringLiteral("已更新“%1”（%2 个用例）").arg(name).arg(entry.tests.size()));
}

void LibraryPage::openSelected(bool withSource)
{
    const int row = selectedRow();
    if (row < 0) {
        say(QStringLiteral("请先选中一项"));
        return;
    }
    const library::Entry entry = m_model->entry(row);
    // A false result is reported to the user as a flavor this machine lacks, with the flavor left
    // unchanged.
    const bool flavorSet = applyExpression(m_window, entry);
    m_tests.setCases(entry.tests);
    if (withSource)
        m_window.sourceEditor().setUtf8Text(!entry.source.empty() || entry.tests.empty() ? entry.source
                                                                                         : entry.tests.front().input);
    QString said = QStringLiteral("已打开“%1”").arg(fromUtf8(entry.name));
    if (!flavorSet)
        said += QStringLiteral("；它的风格 %1 在本机不可用，风格未改").arg(fromUtf8(entry.flavor));
    say(said);
}

void LibraryPage::duplicateSelected()
{
    const int row = selectedRow();
    if (row < 0) {
        say(QStringLiteral("请先选中一项"));
        return;
    }
    library::Entry copy = m_model->entry(row);
    const bool common = m_model->row(row).common;
    // A common entry keeps its name in the user's part; only a copy of the user's own entry gets
    // the suffix.
    if (!common)
        copy.name += "（副本）";
    copy.flavors.clear(); // the user's copy is theirs to change
    m_keeper.file().addEntry(copy);
    entriesChanged();
    selectMine(m_keeper.file().entries().size() - 1);
    say(common ? QStringLiteral("已复制到我的收藏") : QStringLiteral("已复制一份"));
}

void LibraryPage::removeSelected()
{
    const int row = selectedRow();
    if (row < 0 || m_model->row(row).common) {
        say(row < 0 ? QStringLiteral("请先选中一项") : QStringLiteral("常用里的表达式不能删除"));
        return;
    }
    const std::size_t index = m_model->row(row).index;
    const QString name = fromUtf8(m_model->entry(row).name);
    // Stores the file index together with the object removeEntry returns, so undo can put the
    // entry back in the same place.
    m_removed.emplace_back(index, m_keeper.file().removeEntry(index));
    entriesChanged();
    // Selects the row that took the removed one's place, or the new last row when the last one was
    // removed. For example, with 3 rows and row 2 removed, min(2, 1) selects row 1.
    if (m_model->rowCount() > 0)
        m_table->selectRow(std::min(row, m_model->rowCount() - 1));
    say(QStringLiteral("已删除“%1”（可撤销：Ctrl+Z）").arg(name));
    updateButtons();
}

void LibraryPage::undoRemove()
{
    if (m_removed.empty())
        return;
    // Undo goes newest first, the reverse of the removals.
    auto [index, object] = std::move(m_removed.back());
    m_removed.pop_back();
    // If the list is now shorter than the stored index, the entry goes at the end instead of past
    // it.
    index = std::min(index, m_keeper.file().entries().size());
    m_keeper.file().insertEntry(index, std::move(object));
    entriesChanged();
    selectMine(index);
    // The message reads the name back from the restored entry.
    say(QStringLiteral("已恢复“%1”").arg(fromUtf8(m_keeper.file().entries()[index].name)));
    updateButtons();
}

void LibraryPage::renameSelected()
{
    const int row = selectedRow();
    if (row < 0 || m_model->row(row).common) {
        say(row < 0 ? QStringLiteral("请先选中一项") : QStringLiteral("常用里的表达式不能改名，可先复制到我的收藏"));
        return;
    }
    const QModelIndex name = m_model->index(row, LibraryListModel::kName);
    // Moves the current cell to the name before opening the editor there; the edit is committed
    // through the model's setData.
    m_table->setCurrentIndex(name);
    m_table->edit(name);
}

void LibraryPage::importFile()
{
    const QString path = ui::dialogs::askOpenFileName(this, QStringLiteral("导入正则库"), QStringLiteral("正则库 (*.json)"));
    if (path.isEmpty())
        return;
    std::size_t added = 0;
    std::string problem;
    // importFrom reports the number of entries added and any problem text through its
    // out-parameters. On failure nothing is refreshed.
    if (!m_keeper.store().importFrom(QFile::encodeName(path).toStdString(), added, problem)) {
        say(QStringLiteral("没有导入：%1").arg(fromUtf8(problem)));
        return;
    }
    entriesChanged();
    say(QStringLiteral("已导入 %1 项").arg(added));
}

void LibraryPage::exportFile()
{
    const QString path = ui::dialogs::askSaveFileName(this, QStringLiteral("导出正则库"), QStringLiteral("正则库 (*.json)"));
    if (path.isEmpty())
        return;
    if (m_keeper.store().exportTo(QFile::encodeName(path).toStdString()))
        say(QStringLiteral("已导出 %1 项到 %2").arg(m_keeper.file().entries().size()).arg(path));
    else
        say(QStringLiteral("无法写入 %1").arg(path));
}

bool LibraryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is removed so that Enter on the number pad counts as Enter with no
        // modifier.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            openSelected(false);
            return true;
        }
        if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            removeSelected();
            return true;
        }
        // In the description column, F2 falls through to the table's own edit key and edits the
        // description; in any other column it renames.
        if (key->key() == Qt::Key_F2 && modifiers == Qt::NoModifier &&
            m_table->currentIndex().column() != LibraryListModel::kDescription) {
            renameSelected();
            return true;
        }
        if (key->key() == Qt::Key_Z && modifiers == Qt::ControlModifier) {
            undoRemove();
            return true;
        }
        if (key->key() == Qt::Key_D && modifiers == Qt::ControlModifier) {
            duplicateSelected();
            return true;
        }
    }
    // Anything not handled above goes on to the table as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace nimra::debugger
