/*
 * Exercises start-up and shutdown of the program through AppFixture or a bare MainController built
 * on a temporary folder. Each test sets texts, files or settings, starts or restarts the program,
 * and then checks the editors or the stored ReData.ini (expression) and ReStd.ini (source). The
 * helpers go through the program's own file layer. The last test launches the built program as a
 * separate process and signals it, to show that the texts are stored when it is terminated.
 */
#include "AppFixture.h"

#include "platform/FileIo.h"
#include "platform/ProfileIni.h"

#include <QLineEdit>
#include <httplib.h>
#include <QProcess>

#include <csignal>

namespace {
// Gives "<missing>" instead of an empty array when readAll yields nothing, so a file that is
// absent and a file that is present but empty compare differently.
QByteArray readFile(const std::string& path)
{
    const auto bytes = nimra::file::readAll(path);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("<missing>");
}
void writeFile(const std::string& path, const QByteArray& bytes)
{
    // The parent folder is created first because the state-file paths point into folders that do
    // not exist yet. A failing QVERIFY returns only from this helper; the calling test records the
    // failure and runs on.
    QVERIFY(nimra::file::makePath(QFileInfo(QString::fromStdString(path)).path().toStdString()));
    QVERIFY(nimra::file::writeAtomically(path, bytes.toStdString()));
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesTheFolderAndBothFiles();
    void textsComeBack_data();
    void textsComeBack();
    void expressionWithNulKeepsATextFile();
    void brokenStateFilesStartCalmly_data();
    void brokenStateFilesStartCalmly();
    void abandonedTemporariesAreRemoved();
    void unusableStorageFolderIsCalm();
    void startsWithOptionsOffAndSearchBoxHidden();
    void programFileGetsItsName();
    void updateCheckReportsOnTheStatusBar();
    void terminationSignalsStoreTheTexts_data();
    void terminationSignalsStoreTheTexts();
};

void TestStartup::firstStartCreatesTheFolderAndBothFiles()
{
    AppFixture app;
    QVERIFY(QFileInfo(QString::fromStdString(app.folder())).isDir());
    QCOMPARE(app.window().expressionEditor->utf8Length(), std::size_t(0));
    QCOMPARE(app.window().sourceEditor->utf8Length(), std::size_t(0));
    QCOMPARE(app.window().windowTitle(), QStringLiteral("Nimra正则调试"));
    // Restarting makes the program store its state on the way down, so both files exist only after
    // this line.
    app.restart();
    // An empty source is stored as an empty ReStd.ini rather than skipped, which readFile tells
    // apart from "<missing>".
    QCOMPARE(readFile(app.folder() + "/ReStd.ini"), QByteArray(""));
    QVERIFY(readFile(app.folder() + "/ReData.ini").startsWith("[ReData]"));
}

// expressionAfter differs from expression only where storing cuts the expression: at its first
// line break ("ab\r\ncd" gives "ab") or at 10,239 bytes (12,000 'e' give 10,239). The source must
// always come back unchanged.
void TestStartup::textsComeBack_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expressionAfter");
    QTest::newRow("chinese and every line break") << QStringLiteral("(\\d+)中") << QStringLiteral("中文\r\nCR\rLF\nend")
                                                  << QStringLiteral("(\\d+)中");
    QTest::newRow("expression cut at its line break") << QStringLiteral("ab\r\ncd") << QStringLiteral("x")
                                                      << QStringLiteral("ab");
    QTest::newRow("long expression cut to 10,239 bytes") << QString(12000, QLatin1Char('e')) << QStringLiteral("x")
                                                         << QString(10239, QLatin1Char('e'));
    QTest::newRow("spaces and quotes around the expression") << QStringLiteral("  \"a+b\"  ") << QStringLiteral("x")
                                                              << QStringLiteral("  \"a+b\"  ");
    QTest::newRow("characters GBK lacks survive") << QStringLiteral("😀") << QStringLiteral("😀 €")
                                                  << QStringLiteral("😀");
    // The length 10 counts UTF-8 bytes: a, NUL, three for 中, then '%', '0', '0', space and a final
    // NUL. Literal "%00" text is placed between real NULs.
    const QString nuls = QString::fromUtf8("a\0中%00 \0", 10);
    QTest::newRow("NUL bytes and percent signs") << nuls << QStringLiteral("x") << nuls;
    // Six bytes: a NUL followed by the five characters of (\d+), so the text before the first NUL
    // is empty.
    QTest::newRow("NUL first") << QString::fromUtf8("\0(\\d+)", 6) << QStringLiteral("x")
                               << QString::fromUtf8("\0(\\d+)", 6);
}

void TestStartup::textsComeBack()
{
    QFETCH(QString, expression);
    QFETCH(QString, source);
    QFETCH(QString, expressionAfter);
    AppFixture app;
    app.setTexts(expression, source);
    app.restart();
    QCOMPARE(QString::fromStdString(app.window().expressionEditor->utf8Text()), expressionAfter);
    // The source is compared exactly, so CRLF, lone CR and lone LF must all survive without being
    // normalised.
    QCOMPARE(QString::fromStdString(app.window().sourceEditor->utf8Text()), source);
}

// A NUL in the expression never reaches the profile file raw: 表达式 holds the text before it,
// which is all a Windows-style reader takes of such a value, and the whole comes back from the
// escaped copy only while 表达式 agrees with it.
void TestStartup::expressionWithNulKeepsATextFile()
{
    AppFixture app;
    const std::string ini = app.folder() + "/ReData.ini";
    // Four bytes with a NUL in the middle; QStringLiteral would not keep it, hence the explicit
    // length.
    app.setTexts(QString::fromUtf8("ab\0c", 4), QStringLiteral("x"));
    app.restart();
    QVERIFY(!readFile(ini).contains('\0'));
    // The key bytes are 表达式 in GBK (see the comment in terminationSignalsStoreTheTexts); a profile
    // reader gets only "ab".
    QCOMPARE(QByteArray::fromStdString(nimra::ini::readProfileString(ini, "ReData", "\xB1\xED\xB4\xEF\xCA\xBD", "")),
             QByteArray("ab"));
    // The editor gets all four bytes back, so the part after the NUL comes from the escaped copy.
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("ab\0c", 4));

    // Edited by hand since: the key a reader sees wins.
    const QByteArray edited = readFile(ini).replace("\xB1\xED\xB4\xEF\xCA\xBD=ab", "\xB1\xED\xB4\xEF\xCA\xBD=xy");
    // The program is shut down before the edit is written, so its own store on shutdown cannot
    // overwrite the hand edit.
    app.window().close();
    app.controller.reset();
    writeFile(ini, edited);
    app.start();
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("xy"));

    // An expression without NUL is stored as always, and the escaped copy goes.
    app.setTexts(QStringLiteral("ab"), QStringLiteral("x"));
    app.restart();
    QCOMPARE(app.window().expressionEditor->utf8Text(), std::string("ab"));
}

void TestStartup::brokenStateFilesStartCalmly_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expectedSource");
    // Each invalid source byte becomes one U+FFFD; the garbage profile file must not stop
    // start-up.
    QTest::newRow("binary garbage") << QByteArray("\x00\xFF\xFE[\x01\x02", 6) << QByteArray("\xFF\x80", 2)
                                    << QStringLiteral("\uFFFD\uFFFD");
    // The expected text is five UTF-8 bytes, so the NUL and the trailing x survive decoding.
    QTest::newRow("GBK source with NUL") << QByteArray("[ReData]\n") << QByteArray("\xD6\xD0\x00x", 4)
                                         << QString::fromUtf8("中\0x", 5);
}

void TestStartup::brokenStateFilesStartCalmly()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, source);
    QFETCH(QString, expectedSource);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("ReStr/ReData.ini")).toStdString(), ini);
    writeFile(dir.filePath(QStringLiteral("ReStr/ReStd.ini")).toStdString(), source);
    nimra::app::ProgramObjects objects;
    // A bare controller is used so the broken files are in place before anything reads them; the
    // second and third settings stay empty.
    nimra::app::MainController controller(
        objects, {dir.filePath(QStringLiteral("ReStr")).toStdString(), {}, {}});
    controller.createWindow();
    QCOMPARE(QString::fromStdString(controller.window().sourceEditor->utf8Text()), expectedSource);
}

void TestStartup::unusableStorageFolderIsCalm()
{
    // A file stands where the folder should be: nothing can be created or stored there.
    QTemporaryDir dir;
    const std::string blocker = dir.filePath(QStringLiteral("ReStr")).toStdString();
    writeFile(blocker, "not a folder");
    nimra::app::ProgramObjects objects;
    {
        nimra::app::MainController controller(objects, {blocker, {}, {}});
        controller.createWindow();
        // Text is typed and the window closed inside the scope, so the controller's destructor
        // tries to store it into the blocked folder.
        controller.window().sourceEditor->setUtf8Text("typed");
        controller.window().close();
    }
    // The blocking file is left exactly as it was, and getting here at all shows that neither
    // start nor store aborted.
    QCOMPARE(readFile(blocker), QByteArray("not a folder"));
}

void TestStartup::abandonedTemporariesAreRemoved()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ReStr"));
    const QStringList names{QStringLiteral("ReStd.ini.Ab12Cd"), QStringLiteral("ReData.ini.xY34zW"),
                            QStringLiteral("ReStd.ini.fresh1"), QStringLiteral("notes.txt.Ab12Cd")};
    for (const QString& name : names)
        writeFile(QDir(folder).filePath(name).toStdString(), "half");
    // Two of them were left by a save killed long ago; the fresh one may be a save going on now.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    for (int i : {0, 1, 3}) {
        QFile f(QDir(folder).filePath(names[i]));
        // The file must be open to set its modification time.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    nimra::app::ProgramObjects objects;
    nimra::app::MainController controller(objects, {folder.toStdString(), {}, {}});
    controller.createWindow();
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    // Only the aged temporaries of ReStd.ini and ReData.ini go. The young one stays, and so does
    // notes.txt.Ab12Cd although it is old. Sorting puts the uppercase R before the lowercase n.
    QCOMPARE(left, (QStringList{QStringLiteral("ReStd.ini.fresh1"), QStringLiteral("notes.txt.Ab12Cd")}));
}

void TestStartup::startsWithOptionsOffAndSearchBoxHidden()
{
    AppFixture app;
    for (int index : {nimra::ui::kGlobalMode, nimra::ui::kMultilineMode, nimra::ui::kIgnoreCase,
                      nimra::ui::kShowCaptures}) {
        QVERIFY(app.window().mainToolbarButton(index)->isCheckable());
        QVERIFY(!app.window().mainToolbarButton(index)->isChecked());
    }
    // The option fields in runOptions must start off in step with the unchecked buttons.
    QVERIFY(!app.objects.runOptions.globalMode && !app.objects.runOptions.multilineMode &&
            !app.objects.runOptions.ignoreCaseChecked && !app.objects.runOptions.showCaptures);
    QVERIFY(!app.window().searchBox->isVisible());
    QCOMPARE(app.window().mode(), 0);
    QCOMPARE(app.window().runButton->text(), QStringLiteral("正则匹配"));
}

void TestStartup::programFileGetsItsName()
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("copy.exe"));
    writeFile(other.toStdString(), "program");
    nimra::app::ProgramObjects objects;
    {
        // The second setting names the running program's file, here copy.exe. The scope ends so
        // the controller is destroyed before the files are checked.
        nimra::app::MainController controller(objects, {dir.filePath(QStringLiteral("cfg")).toStdString(), other, {}});
        controller.createWindow();
    }
    // The program file is moved, not copied: copy.exe is gone and its bytes sit under the
    // program's own name.
    QVERIFY(!QFile::exists(other));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Nimra正则调试.exe")).toStdString()), QByteArray("program"));

    // An existing program file is never replaced; the new file keeps its name.
    writeFile(other.toStdString(), "newer");
    {
        nimra::app::MainController controller(objects, {dir.filePath(QStringLiteral("cfg")).toStdString(), other, {}});
        controller.createWindow();
    }
    // With the target name taken, copy.exe keeps its name and its newer contents, and the earlier
    // file is untouched.
    QCOMPARE(readFile(other.toStdString()), QByteArray("newer"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Nimra正则调试.exe")).toStdString()), QByteArray("program"));
}

void TestStartup::updateCheckReportsOnTheStatusBar()
{
    httplib::Server server;
    // The reply reports version 5.1.0, which the status text below takes as no update needed.
    server.Get("/Sondex/NimraVer.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"name\":\"Nimra\",\"version\":\"5.1.0\",\"url\":\"\"}", "text/plain");
    });
    // Binding to any port avoids clashing with a port already in use; the chosen number goes into
    // the URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread while the test drives the window.
    std::thread serving([&] { server.listen_after_bind(); });
    QTemporaryDir dir;
    nimra::app::ProgramObjects objects;
    {
        nimra::app::MainController::UpdateSettings update{
            "http://127.0.0.1:" + std::to_string(port) + "/Sondex/NimraVer.txt", dir.path().toStdString(),
            [] { return true; }, NIMRA_TEST_RELEASE_PUBLIC_KEY};
        nimra::app::MainController controller(objects, {dir.filePath(QStringLiteral("cfg")).toStdString(), {}, update});
        controller.createWindow();
        // The check runs asynchronously, so the status text is polled for up to ten seconds inside
        // the controller's lifetime.
        QTRY_COMPARE_WITH_TIMEOUT(controller.window().statusText(), QStringLiteral("版本已是最新，无需更新！"), 10000);
    }
    // The server is stopped only after the controller is gone, then the thread is joined so the
    // lambda's reference to server cannot outlive it.
    server.stop();
    serving.join();
}

void TestStartup::terminationSignalsStoreTheTexts_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartup::terminationSignalsStoreTheTexts()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("ReStr")).toStdString();
    // The quotes are dropped when the value is read, so a rewritten file is told by their absence.
    const QByteArray key = QByteArray("\xB1\xED\xB4\xEF\xCA\xBD"); // 表达式 in GBK
    // The expression is written quoted and in CRLF lines, exactly as the rewritten file is
    // expected to look except for the quotes.
    writeFile(folder + "/ReData.ini", "[ReData]\r\n" + key + "=\"\\d+\"\r\n");
    // The source mixes CRLF, CR and LF after a GBK character and must be stored back byte for
    // byte.
    writeFile(folder + "/ReStd.ini", QByteArray("\xD6\xD0\r\nx\ry\n"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing XDG_CONFIG_HOME at the temporary folder makes the child process use dir/ReStr,
    // where the files were just written.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    // The offscreen platform lets the child process run its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    const QString copy = dir.filePath(QStringLiteral("Nimra正则调试.exe"));
    // The copy carries the program's own file name, the name programFileGetsItsName leaves in
    // place.
    QVERIFY(QFile::copy(QStringLiteral(NIMRA_PROGRAM_PATH), copy));
    program.start(copy, {});
    QVERIFY(program.waitForStarted());
    // The window is up once the process has read its files; give it a moment to reach its loop.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(QString::fromStdString(folder)).exists(), 5000);
    QTest::qWait(500);
    ::kill(static_cast<pid_t>(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(10000));
    // NormalExit means the program handled the signal and ended itself instead of being killed by
    // it.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The missing quotes prove the file was rewritten by the program on the signal, not merely
    // left alone.
    QCOMPARE(readFile(folder + "/ReData.ini"), "[ReData]\r\n" + key + "=\\d+\r\n");
    QCOMPARE(readFile(folder + "/ReStd.ini"), QByteArray("\xD6\xD0\r\nx\ry\n"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
