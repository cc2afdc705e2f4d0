// The two state files and the export under faults: a full disk, a file-size limit, a folder
// that cannot exist, and a writer killed halfway. Whatever happens, each file holds either its
// old or its new content whole, and the program carries on.
#include "AppFixture.h"

#include "app/StateStore.h"
#include "platform/FileIo.h"
#include "ui/DialogSeams.h"
#include "ui/MainToolbarCommands.h"

#include <QDir>
#include <QProcess>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

using nimra::app::StateStore;
namespace file = nimra::file;

namespace {

QByteArray readFile(const std::string& path)
{
    const auto bytes = file::readAll(path);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("<missing>");
}

// Every write past `bytes` fails with EFBIG while this lives, as on a disk that filled up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

QStringList filesIn(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestStateFaults : public QObject {
    Q_OBJECT
private slots:
    void fileSizeLimitAtCloseKeepsTheOldFiles();
    void fullFilesystemKeepsTheOldFiles();
    void killedMidWriteKeepsTheOldFiles();
    void exportBelowARegularFileFails();
};

void TestStateFaults::fileSizeLimitAtCloseKeepsTheOldFiles()
{
    AppFixture app;
    app.setTexts(QStringLiteral("old (\\d+)"), QStringLiteral("old source 旧"));
    app.restart();
    const QByteArray oldIni = readFile(app.folder() + "/ReData.ini");
    const QByteArray oldSource = readFile(app.folder() + "/ReStd.ini");

    // Both new texts are larger than the disk lets through.
    app.setTexts(QStringLiteral("x").repeated(6000), QStringLiteral("新").repeated(40000));
    {
        FileSizeLimit limit(4096);
        QVERIFY(limit.active());
        app.window().close();
        app.controller.reset();
    }
    QCOMPARE(readFile(app.folder() + "/ReData.ini"), oldIni);
    QCOMPARE(readFile(app.folder() + "/ReStd.ini"), oldSource);
    QCOMPARE(filesIn(app.folder()), (QStringList{QStringLiteral("ReData.ini"), QStringLiteral("ReStd.ini")}));

    // The next start finds the old texts.
    app.start();
    QCOMPARE(QString::fromStdString(app.window().expressionEditor->utf8Text()), QStringLiteral("old (\\d+)"));
    QCOMPARE(QString::fromStdString(app.window().sourceEditor->utf8Text()), QStringLiteral("old source 旧"));
}

void TestStateFaults::fullFilesystemKeepsTheOldFiles()
{
    // A real full disk: a tiny tmpfs, where the write fails with ENOSPC rather than EFBIG.
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("ReStr")).toStdString();
    QVERIFY(file::makePath(folder));
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        QSKIP("no tmpfs can be mounted here; the file-size limit test covers the same path");
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};

    StateStore store(folder);
    QVERIFY(store.save({"old", "old source"}));
    const QByteArray oldIni = readFile(store.expressionFile());
    const QByteArray oldSource = readFile(store.sourceFile());

    QVERIFY(!store.save({"new", std::string(200 * 1024, 'n')}));
    QCOMPARE(readFile(store.sourceFile()), oldSource);
    // The expression file still fits, so it was stored: each file is old or new, never half.
    QCOMPARE(QString::fromStdString(store.loadExpression()), QStringLiteral("new"));
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("ReData.ini"), QStringLiteral("ReStd.ini")}));
    QVERIFY(readFile(store.expressionFile()) != oldIni);

    // Now the expression is too large while the source fits.
    const QByteArray iniBefore = readFile(store.expressionFile());
    QVERIFY(!store.save({std::string(100 * 1024, 'e'), "small"}));
    QCOMPARE(store.loadSource(), std::string("small"));
    QCOMPARE(readFile(store.expressionFile()), iniBefore);
    QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("ReData.ini"), QStringLiteral("ReStd.ini")}));
}

void TestStateFaults::killedMidWriteKeepsTheOldFiles()
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("ReStr")).toStdString();
    QVERIFY(file::makePath(folder));
    StateStore store(folder);
    QVERIFY(store.save({"old expression", "old source 旧"}));
    const QByteArray oldIni = readFile(store.expressionFile());
    const QByteArray oldSource = readFile(store.sourceFile());

    QProcess writer;
    writer.start(QStringLiteral(NIMRA_STATE_WRITER), {QString::fromStdString(folder), QStringLiteral("256")});
    QVERIFY(writer.waitForStarted());
    // The new source goes to a temporary file first: kill the writer as soon as it exists.
    const bool writing = QTest::qWaitFor(
        [&] {
            return filesIn(folder).size() > 2 || writer.state() == QProcess::NotRunning;
        },
        120000);
    QVERIFY(writing);
    QVERIFY2(writer.state() == QProcess::Running, "the writer ended before it could be killed");
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(readFile(store.sourceFile()), oldSource);
    QCOMPARE(readFile(store.expressionFile()), oldIni);
    QCOMPARE(store.loadSource(), std::string("old source 旧"));
    // The killed write leaves its temporary file, never a damaged state file; the next save
    // goes on as usual.
    QVERIFY(store.save({"next", "next source"}));
    QCOMPARE(store.loadSource(), std::string("next source"));
    QCOMPARE(store.loadExpression(), std::string("next"));
}

void TestStateFaults::exportBelowARegularFileFails()
{
    AppFixture app;
    const QString blocker = app.dir.filePath(QStringLiteral("blocker"));
    QVERIFY(file::writeAtomically(blocker.toStdString(), "a file, not a folder"));
    app.window().textView->setUtf8Text("listing");
    QVERIFY(!nimra::ui::exportTextFile(blocker + QStringLiteral("/out.txt"), "listing"));

    nimra::ui::dialogs::setNextSaveFileName(blocker + QStringLiteral("/out.txt"));
    emit app.window().exportRequested();
    QCOMPARE(readFile(blocker.toStdString()), QByteArray("a file, not a folder"));
    QVERIFY(app.window().isVisible());
}

QTEST_MAIN(TestStateFaults)
#include "tst_statefaults.moc"
