// A thousand match runs and a thousand replace runs in a row through the real window: memory
// stays flat once warmed up, and the run button never stays busy.
#include "AppFixture.h"

#include <QFile>

using nimra::ui::kGlobalMode;

namespace {

// Resident memory of this process in KiB, from /proc/self/status.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows by design there.
constexpr bool kMeasurableMemory =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

} // namespace

class TestLoad : public QObject {
    Q_OBJECT
private slots:
    void thousandsOfRunsInARow_data();
    void thousandsOfRunsInARow();
};

void TestLoad::thousandsOfRunsInARow_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("match runs") << int(nimra::ui::kMatchMode);
    QTest::newRow("replace runs") << int(nimra::ui::kReplaceMode);
}

void TestLoad::thousandsOfRunsInARow()
{
    QFETCH(int, mode);
    constexpr int kWarmUp = 200;
    // NIMRA_LOAD_RUNS makes a longer soak by hand.
    const int kRuns = qEnvironmentVariableIsSet("NIMRA_LOAD_RUNS") ? qEnvironmentVariableIntValue("NIMRA_LOAD_RUNS") : 1000;

    AppFixture app;
    app.window().modeBox->setCurrentIndex(mode);
    app.setOption(kGlobalMode, true);
    app.window().replacementEditor->setUtf8Text("<$2:$1>");
    // Texts change from run to run, so every run builds new results of a varying size.
    const QString source = QStringLiteral("键%1=值%2; ").repeated(40);
    const QString idleCaption = app.window().runButton->text();

    qint64 afterWarmUp = 0;
    for (int i = 0; i < kRuns; ++i) {
        if (i == kWarmUp)
            afterWarmUp = residentKiB();
        app.setTexts(QStringLiteral("(\\S+?)=(\\S+?);"), source.arg(i).arg(i % 7));
        QVERIFY2(app.run(), qPrintable(QStringLiteral("run %1 did not finish").arg(i)));
        QVERIFY2(app.window().runToolbar->isEnabled(), qPrintable(QStringLiteral("run %1").arg(i)));
        QCOMPARE(app.window().runButton->text(), idleCaption);
        if (mode == nimra::ui::kMatchMode) {
            QCOMPARE(app.table().rowCount(), 40);
        } else {
            const std::string first = QStringLiteral("<值%1:键%2> ").arg(i % 7).arg(i).toStdString();
            QCOMPARE(app.window().replaceView->utf8Text().substr(0, first.size()), first);
        }
    }
    const qint64 atEnd = residentKiB();
    qInfo("resident memory after %d runs: %lld KiB, after all %d: %lld KiB", kWarmUp,
          static_cast<long long>(afterWarmUp), kRuns, static_cast<long long>(atEnd));
    QVERIFY(afterWarmUp > 0 && atEnd > 0);
    if (!kMeasurableMemory)
        return;
    // Noise: allocator caches and Qt's own caches settle in the first runs. 800 more runs that
    // each kept as little as 1.3 KiB would break this bound.
    QVERIFY2(atEnd - afterWarmUp < 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(atEnd - afterWarmUp)));
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
