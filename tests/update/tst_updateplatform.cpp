// The two platform facilities the online update rests on: the connectivity test and the
// detached program start.
#include "platform/Connectivity.h"
#include "platform/ProcessStart.h"

#include <QtTest>

#include <sys/stat.h>

using namespace nimra;

// Tests the two platform helpers the online update relies on: the route-table connectivity check
// and the detached program launch. The parser net::hasDefaultRoute is fed IPv4 and IPv6
// route-table text together with a set of up interfaces, and each data row states whether the
// machine should count as online. The launch tests start a generated shell script and read back
// what it recorded. They also require startDetached to return false for a missing path, a
// non-executable file, a file that is not a program, an empty path and a directory.
class TestUpdatePlatform : public QObject {
    Q_OBJECT
private slots:
    void defaultRouteDecides_data();
    void defaultRouteDecides();
    void connectivityTestIsFast();
    void startedProgramRunsDetached();
    void unstartableFilesAreRefused_data();
    void unstartableFilesAreRefused();
};

void TestUpdatePlatform::defaultRouteDecides_data()
{
    // The IPv4 table starts with this column-name line. Rows that pass only the header still
    // expect false, so the header alone never counts as a route.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t"
                              "MTU\tWindow\tIRTT\n";
    const QByteArray v4Default = header +
                                 "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4LocalOnly =
        header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // The IPv6 table has no header line; each entry is a single space-separated line that ends
    // with the interface name.
    const QByteArray v6Default = "00000000000000000000000000000000 00 "
                                 "00000000000000000000000000000000 00 "
                                 "fe800000000000000000000000000001 00000400 00000002 00000000 "
                                 "00000003     wlan0\n";
    const QByteArray v6Unreachable = "00000000000000000000000000000000 00 "
                                     "00000000000000000000000000000000 00 "
                                     "00000000000000000000000000000000 ffffffff 00000001 "
                                     "00000000 00200200       lo\n";
    QTest::addColumn<QByteArray>("ipv4");
    QTest::addColumn<QByteArray>("ipv6");
    QTest::addColumn<QStringList>("up");
    QTest::addColumn<bool>("online");
    QTest::newRow("IPv4 default route on an up interface")
        << v4Default << QByteArray() << QStringList{QStringLiteral("eth0")} << true;
    // The same table as the first row, but with no interface up, so the result depends on the
    // interface set as well as on the route.
    QTest::newRow("default route on a down interface")
        << v4Default << QByteArray() << QStringList{} << false;
    QTest::newRow("local network only")
        << v4LocalOnly << QByteArray() << QStringList{QStringLiteral("eth0")} << false;
    QTest::newRow("IPv6 default route")
        << header << v6Default << QStringList{QStringLiteral("wlan0")} << true;
    // Even with its interface listed as up, this entry must not count as a default route.
    QTest::newRow("kernel's unreachable entry")
        << header << v6Unreachable << QStringList{QStringLiteral("lo")} << false;
    QTest::newRow("empty tables") << QByteArray() << QByteArray()
                                  << QStringList{QStringLiteral("eth0")} << false;
    // Malformed lines in both tables must be skipped rather than read as routes.
    QTest::newRow("damaged lines")
        << header + "eth0 zz\n\n\t\t\n"
        << QByteArray("x y\n") << QStringList{QStringLiteral("eth0")} << false;
}

void TestUpdatePlatform::defaultRouteDecides()
{
    QFETCH(QByteArray, ipv4);
    QFETCH(QByteArray, ipv6);
    QFETCH(QStringList, up);
    QFETCH(bool, online);
    // The function takes a std::set of std::string, so the QStringList from the row is converted
    // here.
    std::set<std::string> interfaces;
    for (const QString& name : up)
        interfaces.insert(name.toStdString());
    QCOMPARE(net::hasDefaultRoute(ipv4.toStdString(), ipv6.toStdString(), interfaces), online);
}

void TestUpdatePlatform::connectivityTestIsFast()
{
    QElapsedTimer timer;
    timer.start();
    // Ten calls keep the 3000 ms bound far below what even one network round trip would cost.
    for (int i = 0; i < 10; ++i)
        net::isOnline();
    // It reads the routing tables and waits on nothing: one network attempt would take seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestUpdatePlatform::startedProgramRunsDetached()
{
    QTemporaryDir dir;
    // The space and the non-ASCII characters in the name check that the path reaches the script
    // whole and correctly encoded.
    const QString program = dir.filePath(QStringLiteral("prog 程序"));
    QFile f(program);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script records its own path, its argument count and its working directory. It writes to
    // ran.tmp and then renames the file, so "ran" appears only once it is complete.
    f.write("#!/bin/sh\necho \"$0|$#|$(pwd)\" > \"$(dirname \"$0\")/ran.tmp\"\n"
            "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));

    QVERIFY(process::startDetached(program.toStdString(), work.toStdString()));
    const QString ran = dir.filePath(QStringLiteral("ran"));
    // The program runs detached, so the test polls until the result file appears instead of
    // waiting on the process.
    QTRY_VERIFY(QFile::exists(ran));
    QFile result(ran);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // Expects the unchanged path, zero arguments and the requested working directory.
    QCOMPARE(QString::fromUtf8(result.readAll()).trimmed(), program + QStringLiteral("|0|") + work);
}

void TestUpdatePlatform::unstartableFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<bool>("executable");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\ntouch \"$0.ran\"\n") << false;
    // The explicit length of 9 keeps both control bytes plus the seven letters; the file is
    // executable but not a runnable program.
    QTest::newRow("not a program") << QByteArray("\x01\x02garbage", 9) << true;
}

void TestUpdatePlatform::unstartableFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("temp.exe"));
    // An empty content value means that no file is created, which gives the "missing" case.
    if (!content.isEmpty()) {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QVERIFY(::chmod(program.toLocal8Bit().constData(), executable ? 0755 : 0644) == 0);
    }
    QVERIFY(!process::startDetached(program.toStdString(), dir.path().toStdString()));
    // Every row also checks that an empty path and a directory are refused.
    QVERIFY(!process::startDetached(std::string()));
    QVERIFY(!process::startDetached(dir.path().toStdString())); // a folder
}

QTEST_GUILESS_MAIN(TestUpdatePlatform)
#include "tst_updateplatform.moc"
