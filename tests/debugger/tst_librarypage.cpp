/*
 * Checks the debugger's library and history pages against a full app fixture, comparing what is on
 * screen, what the library keeper holds in memory, and what reaches the library file on disk.
 * page<> opens a tab by its kTitle and finds the page by type; onDisk reads the file from the
 * fixture's folder; rowNamed maps a name to a row in the list model as currently filtered. Dialogs
 * are answered in advance through the dialog seams, so confirmations and file choosers never
 * block. The tests cover saving and opening entries with their options, cases and replacement,
 * search, rename, duplicate, delete with undo, the shipped 常用 section, import and export, the run
 * history, and a library file that fails to parse.
 */
#include "../app/AppFixture.h"

#include "debugger/Debugger.h"
#include "debugger/DebuggerWindow.h"
#include "debugger/HistoryPage.h"
#include "debugger/LibraryKeeper.h"
#include "debugger/LibraryListModel.h"
#include "debugger/LibraryPage.h"
#include "debugger/TestsPage.h"
#include "library/CommonLibrary.h"
#include "library/LibraryStore.h"
#include "ui/DialogSeams.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTableView>

using nimra::debugger::HistoryPage;
using nimra::debugger::LibraryListModel;
using nimra::debugger::LibraryPage;
using nimra::debugger::TestsPage;
using nimra::library::Expect;
using nimra::library::LibraryFile;
namespace ui = nimra::ui;

namespace {

// Opening the tab first makes sure the page exists; the result is dereferenced unchecked, and
// findChild returns the first page of that type.
template <typename Page>
Page& page(AppFixture& app)
{
    auto& window = app.controller->debugger().window();
    window.open(Page::kTitle);
    return *window.findChild<Page*>();
}

// The path comes from LibraryStore::pathIn, so this reads the same file the app writes; a failed
// read gives an empty optional and the problem text is dropped.
std::optional<LibraryFile> onDisk(AppFixture& app)
{
    std::string problem;
    return LibraryFile::read(nimra::library::LibraryStore::pathIn(app.folder()), problem);
}

// Rows come from the model as it stands, so with a search active only matching rows are seen;
// returns -1 when no name matches.
int rowNamed(LibraryPage& library, const QString& name)
{
    for (int row = 0; row < library.model().rowCount(); ++row)
        if (library.model().index(row, LibraryListModel::kName).data().toString() == name)
            return row;
    return -1;
}

} // namespace

class TestLibraryPage : public QObject {
    Q_OBJECT
private slots:
    void savesAndOpensTheWholeExpression();
    void searchesRenamesDuplicatesAndUndoesADelete();
    void copiesACommonEntryAndMovesFilesInAndOut();
    void historyRecordsRunsAndRestoresThem();
    void aBrokenLibraryFileIsSaidAndKept();
};

// Saving an entry records the expression, options, flavor, replacement and test cases; opening it
// restores them, and the source text only when asked.
void TestLibraryPage::savesAndOpensTheWholeExpression()
{
    AppFixture app;
    app.setTexts(QStringLiteral("(\\d{4})-(\\d{2})"), QStringLiteral("源 2024-05"));
    app.window().replacementEditor->setUtf8Text("$2/$1");
    app.setOption(ui::kGlobalMode, true);
    TestsPage& tests = page<TestsPage>(app);
    nimra::library::TestCase full;
    full.input = "2024-05";
    full.expect = Expect::FullMatch;
    tests.setCases({full});
    LibraryPage& library = page<LibraryPage>(app);
    library.saveCurrent(QStringLiteral("年月"), QStringLiteral("年和月"), false);
    // Forces the write now; without it the file would be written only after a delay, as the last
    // check of the next test shows.
    app.controller->debugger().library().saveNow();
    auto file = onDisk(app);
    QVERIFY(file);
    QCOMPARE(file->entries().size(), 1u);
    const auto& saved = file->entries()[0];
    QCOMPARE(saved.name, std::string("年月"));
    QCOMPARE(saved.description, std::string("年和月"));
    QCOMPARE(saved.pattern, std::string("(\\d{4})-(\\d{2})"));
    // "g" comes from 全局模式 being on; "i" from 忽略大小 being off.
    QCOMPARE(saved.flags, std::string("gi")); // 忽略大小 off ignores case
    QCOMPARE(saved.flavor, std::string("pcre2"));
    QCOMPARE(saved.replacement, std::string("$2/$1"));
    QCOMPARE(saved.tests.size(), 1u);
    QVERIFY(saved.source.empty());

    // Everything changed, then the entry opened: all comes back but the source text.
    app.setTexts(QStringLiteral("x"), QStringLiteral("other"));
    app.window().replacementEditor->setUtf8Text("");
    app.setOption(ui::kGlobalMode, false);
    app.setOption(ui::kIgnoreCase, true);
    tests.setCases({});
    // Saved entries are listed before the 常用 section, so the only saved one is row 0.
    const int row = rowNamed(library, QStringLiteral("年月"));
    QCOMPARE(row, 0);
    library.table().setCurrentIndex(library.model().index(row, 0));
    library.table().setFocus();
    // Return on a row opens that entry into the main window.
    QTest::keyClick(&library.table(), Qt::Key_Return);
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("(\\d{4})-(\\d{2})"));
    QCOMPARE(app.window().replacementEditor->utf8Text(), std::string("$2/$1"));
    QVERIFY(app.objects.runOptions.globalMode);
    QVERIFY(!app.objects.runOptions.ignoreCaseChecked);
    QCOMPARE(tests.cases().size(), 1u);
    // The source editor keeps "other": opening without the source leaves it alone.
    QCOMPARE(app.window().sourceEditor->utf8Text(), std::string("other"));
    // Asked for, the source text comes too (the first case's, as none was saved).
    library.openSelected(true);
    QCOMPARE(app.window().sourceEditor->utf8Text(), std::string("2024-05"));
    // This time the third argument is true, so the source text is saved as well.
    library.saveCurrent(QStringLiteral("带源文本"), QString(), true);
    app.window().sourceEditor->setUtf8Text("gone");
    library.openSelected(true);
    QCOMPARE(app.window().sourceEditor->utf8Text(), std::string("2024-05"));

    // Updating an entry takes the current expression and cases; its name, description and
    // source stay. Declined, nothing changes.
    library.table().setCurrentIndex(library.model().index(0, 0));
    app.setTexts(QStringLiteral("(\\d{4})/(\\d{2})"), QString());
    tests.setCases({});
    // Sets the answer to the next confirmation dialog, so updateSelected gets No without a modal
    // box.
    ui::dialogs::setNextAnswer(QMessageBox::No);
    library.updateSelected();
    // A reference into the keeper's live list, read again after the second update.
    const auto& mine = app.controller->debugger().library().file().entries();
    QCOMPARE(mine[0].pattern, std::string("(\\d{4})-(\\d{2})"));
    ui::dialogs::setNextAnswer(QMessageBox::Yes);
    library.updateSelected();
    QCOMPARE(mine[0].pattern, std::string("(\\d{4})/(\\d{2})"));
    QCOMPARE(mine[0].name, std::string("年月"));
    QCOMPARE(mine[0].description, std::string("年和月"));
    // The cases were cleared before the update, and the update takes them along with the
    // expression.
    QVERIFY(mine[0].tests.empty());
}

// Three entries are saved with patterns "pat-甲", "pat-乙" and "pat-丙", each with the description
// 说明.
void TestLibraryPage::searchesRenamesDuplicatesAndUndoesADelete()
{
    AppFixture app;
    LibraryPage& library = page<LibraryPage>(app);
    for (const char* name : {"甲", "乙", "丙"}) {
        app.setTexts(QStringLiteral("pat-%1").arg(QString::fromUtf8(name)), QString());
        library.saveCurrent(QString::fromUtf8(name), QStringLiteral("说明"), false);
    }
    const int shipped = int(nimra::library::commonLibrary().entries().size());
    QCOMPARE(library.model().rowCount(), 3 + shipped);

    // Search: name, description, expression; the 常用 section is searched too.
    const auto search = [&](const QString& text) {
        library.searchBox().setText(text);
        return QTest::qWaitFor([&] { return library.model().filter() == text; });
    };
    QVERIFY(search(QStringLiteral("pat-乙")));
    QCOMPARE(library.model().rowCount(), 1);
    // 身份证 matches a single shipped entry only, showing the 常用 section is searched.
    QVERIFY(search(QStringLiteral("身份证")));
    QCOMPARE(library.model().rowCount(), 1);
    QVERIFY(library.model().row(0).common);
    // All three saved entries share this description, and no shipped entry matches it.
    QVERIFY(search(QStringLiteral("说明")));
    QCOMPARE(library.model().rowCount(), 3);
    QVERIFY(search(QString()));
    QCOMPARE(library.model().rowCount(), 3 + shipped);

    // Rename in place by keyboard.
    library.table().setFocus();
    // The current cell is in the pattern column, yet F2 opens an editor holding the name "乙".
    library.table().setCurrentIndex(library.model().index(1, LibraryListModel::kPattern));
    QTest::keyClick(&library.table(), Qt::Key_F2);
    auto* editor = library.table().viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("乙"));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("-2"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename reaches the keeper's entries after the editor commits, hence QTRY.
    QTRY_COMPARE(app.controller->debugger().library().file().entries()[1].name, std::string("乙-2"));

    // Duplicate, delete, undo: the deleted entry comes back whole in its place.
    library.table().setCurrentIndex(library.model().index(0, 0));
    // Ctrl+D appends a copy at the end with （副本） after the name.
    QTest::keyClick(&library.table(), Qt::Key_D, Qt::ControlModifier);
    const auto& entries = app.controller->debugger().library().file().entries();
    QCOMPARE(entries.size(), 4u);
    QCOMPARE(entries[3].name, std::string("甲（副本）"));
    QCOMPARE(entries[3].pattern, std::string("pat-甲"));
    // The serialized file is the reference for checking that undo restores the entry in its old
    // place and not just its content.
    const std::string before = app.controller->debugger().library().file().serialize();
    library.table().setCurrentIndex(library.model().index(1, 0));
    QTest::keyClick(&library.table(), Qt::Key_Delete);
    QCOMPARE(entries.size(), 3u);
    QCOMPARE(rowNamed(library, QStringLiteral("乙-2")), -1);
    QTest::keyClick(&library.table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(app.controller->debugger().library().file().serialize(), before);
    // The 常用 section stays as shipped.
    library.table().setCurrentIndex(library.model().index(4, 0));
    QVERIFY(library.model().row(4).common);
    // Delete on a shipped entry does nothing: the row count stays at 4 plus the shipped ones.
    QTest::keyClick(&library.table(), Qt::Key_Delete);
    QCOMPARE(library.model().rowCount(), 4 + shipped);
    QVERIFY(!(library.model().flags(library.model().index(4, LibraryListModel::kName)) & Qt::ItemIsEditable));
    // What changed is in the file a moment later.
    QTRY_VERIFY(onDisk(app) && onDisk(app)->entries().size() == 4u);
}

// A shipped entry can be copied into the user's entries with its cases; the user's entries export
// to a file and import back, and an invalid file adds nothing.
void TestLibraryPage::copiesACommonEntryAndMovesFilesInAndOut()
{
    AppFixture app;
    LibraryPage& library = page<LibraryPage>(app);
    library.searchBox().setText(QStringLiteral("IPv4 地址"));
    QTRY_COMPARE(library.model().filter(), QStringLiteral("IPv4 地址"));
    QCOMPARE(library.model().rowCount(), 1);
    library.table().setCurrentIndex(library.model().index(0, 0));
    library.findChild<QPushButton*>(QStringLiteral("按钮_复制到我的收藏"))->click();
    const auto& mine = app.controller->debugger().library().file().entries();
    QCOMPARE(mine.size(), 1u);
    QCOMPARE(mine[0].name, std::string("IPv4 地址"));
    QVERIFY(mine[0].tests.size() >= 3);
    // Both rows match the filter; the user's copy comes first, then the shipped one.
    QCOMPARE(library.model().rowCount(), 2); // the copy, first, and the shipped one
    QVERIFY(!library.model().row(0).common && library.model().row(1).common);

    const QString exported = QDir(app.dir.path()).filePath(QStringLiteral("导出.json"));
    // Answers the next save dialog with this path.
    ui::dialogs::setNextSaveFileName(exported);
    library.exportFile();
    std::string problem;
    // encodeName turns the path into the local file-system encoding before the library reader gets
    // it.
    const auto file = LibraryFile::read(QFile::encodeName(exported).toStdString(), problem);
    QVERIFY2(file, problem.c_str());
    QCOMPARE(file->entries().size(), 1u);

    ui::dialogs::setNextOpenFileName(exported);
    // Import appends the file's entry, so the same pattern now appears twice.
    library.importFile();
    QCOMPARE(mine.size(), 2u);
    QCOMPARE(mine[1].pattern, mine[0].pattern);
    // A file that is no library: nothing added, the reason said.
    const QString bad = QDir(app.dir.path()).filePath(QStringLiteral("bad.json"));
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    // A lone "{" is not valid JSON, so the import must fail.
    badFile.write("{");
    badFile.close();
    ui::dialogs::setNextOpenFileName(bad);
    library.importFile();
    QCOMPARE(mine.size(), 2u);
    // The reason for the failure is shown in the library page's label.
    QVERIFY(library.findChild<QLabel*>(QStringLiteral("标签_收藏"))->text().contains(QStringLiteral("不是有效的 JSON")));
}

// Runs are recorded in history: an identical repeated run adds no item, changed options add one,
// and the history page lists, searches and restores items.
void TestLibraryPage::historyRecordsRunsAndRestoresThem()
{
    AppFixture app;
    app.setTexts(QStringLiteral("a+"), QStringLiteral("caaab"));
    QVERIFY(app.run());
    // The second run repeats the first exactly, so history keeps one item for both.
    QVERIFY(app.run()); // the same run again: one item
    app.setOption(ui::kMultilineMode, true);
    QVERIFY(app.run());
    app.setTexts(QStringLiteral("b"), QStringLiteral("caaab"));
    QVERIFY(app.run());
    const auto& history = app.controller->debugger().library().file().history();
    QCOMPARE(history.size(), 3u);
    // With 忽略大小 off the flags hold "i"; turning on 多行模式 adds "m", giving "mi".
    QCOMPARE(history[0].flags, std::string("i"));
    QCOMPARE(history[1].flags, std::string("mi"));
    QCOMPARE(history[2].pattern, std::string("b"));

    HistoryPage& historyPage = page<HistoryPage>(app);
    QCOMPARE(historyPage.model().rowCount(), 3);
    // The search "A+" finds both "a+" items, so it ignores case.
    historyPage.searchBox().setText(QStringLiteral("A+"));
    QCOMPARE(historyPage.model().rowCount(), 2);
    // The first row is the newest: a+ with 多行模式.
    historyPage.table().setFocus();
    // With the filter, row 0 is the newest a+ run (flags "mi") and row 1 the older one (flags
    // "i"), so restoring row 1 turns 多行模式 off.
    historyPage.table().setCurrentIndex(historyPage.model().index(1, 0));
    QTest::keyClick(&historyPage.table(), Qt::Key_Return);
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("a+"));
    QVERIFY(!app.objects.runOptions.multilineMode);

    // A live result that stayed on screen counts as a run.
    app.controller->debugger().recordLiveResult();
    QCOMPARE(history.size(), 4u);
    QTRY_COMPARE(historyPage.model().rowCount(), 3);
    // Closing the main window writes the history to the file.
    app.window().close();
    const auto file = onDisk(app);
    QVERIFY(file);
    QCOMPARE(file->history().size(), 4u);
}

// A library file that fails to parse is reported and is never overwritten, not by runs, saves or
// closing.
void TestLibraryPage::aBrokenLibraryFileIsSaidAndKept()
{
    AppFixture app;
    app.window().close();
    // Closing and resetting the controller lets the broken file be written before the app loads it
    // again in start().
    app.controller.reset();
    const QByteArray broken = "{\"format\": \"nimra-regex-library\", \"version\": 1, \"entries\": [{\"name\": 5, \"pattern\": \"a\"}]}";
    const QString path = QString::fromStdString(nimra::library::LibraryStore::pathIn(app.folder()));
    QDir().mkpath(QString::fromStdString(app.folder()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    app.start();
    // The status message names the offending field: entry 0's name is a number, not a string.
    QVERIFY2(app.status().contains(QStringLiteral("entries[0].name")), qPrintable(app.status()));
    // Runs, saves and the close all leave the file as it was.
    app.setTexts(QStringLiteral("a"), QStringLiteral("a"));
    QVERIFY(app.run());
    // The save still works in memory, giving one entry, but must not reach the file.
    page<LibraryPage>(app).saveCurrent(QStringLiteral("x"), QString(), false);
    QCOMPARE(app.controller->debugger().library().file().entries().size(), 1u);
    app.window().close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A byte-for-byte comparison proves the file was left untouched.
    QCOMPARE(file.readAll(), broken);
}

QTEST_MAIN(TestLibraryPage)
#include "tst_librarypage.moc"
