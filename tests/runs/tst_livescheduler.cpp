#include "runs/LiveScheduler.h"

#include <QSignalSpy>
#include <QtTest>

using nimra::runs::LiveScheduler;

class TestLiveScheduler : public QObject {
    Q_OBJECT
private slots:
    void aBurstOfChangesMakesOneRunOfTheNewest();
    void aChangeDuringARunStopsItAndOutdatesIt();
    void offFollowsNothingAndOutdatesWhatRuns();
    void heldChangesWaitForTheRelease();
    void runNowSkipsTheQuietTime();
};

// Typing fast: no run until the keys pause, then one, for what is on screen by then.
void TestLiveScheduler::aBurstOfChangesMakesOneRunOfTheNewest()
{
    LiveScheduler live;
    live.setEnabled(true);
    QSignalSpy due(&live, &LiveScheduler::runDue);
    for (int k = 0; k < 5; ++k) {
        live.changed();
        QTest::qWait(10);
    }
    QCOMPARE(due.count(), 0);
    QVERIFY(due.wait(5000));
    QTest::qWait(2 * LiveScheduler::kQuietMs);
    QCOMPARE(due.count(), 1);
    const auto generation = due.at(0).at(0).value<std::uint64_t>();
    QCOMPARE(generation, live.generation());
    QVERIFY(live.isCurrent(generation));
}

// A run under way when the next key comes is asked to stop, and what it would bring is stale.
void TestLiveScheduler::aChangeDuringARunStopsItAndOutdatesIt()
{
    LiveScheduler live;
    live.setEnabled(true);
    live.setQuietMilliseconds(0);
    QSignalSpy due(&live, &LiveScheduler::runDue);
    QSignalSpy cancel(&live, &LiveScheduler::cancelRequested);
    live.changed();
    QVERIFY(due.wait(5000));
    const auto first = due.at(0).at(0).value<std::uint64_t>();
    live.changed(); // no run under way: nothing to stop
    QCOMPARE(cancel.count(), 0);
    live.runStarted();
    live.changed();
    QCOMPARE(cancel.count(), 1);
    QVERIFY(!live.isCurrent(first));
    QVERIFY(due.wait(5000));
    QVERIFY(live.isCurrent(due.last().at(0).value<std::uint64_t>()));
    live.runEnded();
    live.changed();
    QCOMPARE(cancel.count(), 1);
}

void TestLiveScheduler::offFollowsNothingAndOutdatesWhatRuns()
{
    LiveScheduler live;
    QSignalSpy due(&live, &LiveScheduler::runDue);
    QSignalSpy cancel(&live, &LiveScheduler::cancelRequested);
    live.changed();
    live.runNow();
    QTest::qWait(3 * LiveScheduler::kQuietMs);
    QCOMPARE(due.count(), 0);

    live.setEnabled(true);
    live.changed();
    live.runStarted();
    const auto generation = live.generation();
    QVERIFY(live.isCurrent(generation));
    live.setEnabled(false);
    QVERIFY(!live.isCurrent(generation));
    QCOMPARE(cancel.count(), 1);
    // The run asked for before the switch never comes.
    QTest::qWait(3 * LiveScheduler::kQuietMs);
    QCOMPARE(due.count(), 0);
}

// An input method's composition holds the runs back; its commit lets them go.
void TestLiveScheduler::heldChangesWaitForTheRelease()
{
    LiveScheduler live;
    live.setEnabled(true);
    live.setQuietMilliseconds(10);
    QSignalSpy due(&live, &LiveScheduler::runDue);
    live.changed();
    live.setHeld(true); // the composition began before the quiet time passed
    live.changed();
    live.runNow();
    QTest::qWait(100);
    QCOMPARE(due.count(), 0);
    live.setHeld(false);
    QVERIFY(due.wait(5000));
    QCOMPARE(due.count(), 1);
    QVERIFY(live.isCurrent(due.at(0).at(0).value<std::uint64_t>()));

    // Held and let go with nothing changed: nothing is due.
    live.setHeld(true);
    live.setHeld(false);
    QTest::qWait(100);
    QCOMPARE(due.count(), 1);
}

void TestLiveScheduler::runNowSkipsTheQuietTime()
{
    LiveScheduler live;
    live.setEnabled(true);
    QSignalSpy due(&live, &LiveScheduler::runDue);
    live.changed();
    live.runNow();
    QCOMPARE(due.count(), 1);
    QTest::qWait(3 * LiveScheduler::kQuietMs);
    QCOMPARE(due.count(), 1);
}

QTEST_GUILESS_MAIN(TestLiveScheduler)
#include "tst_livescheduler.moc"
