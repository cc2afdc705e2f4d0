#include "runs/RunWorker.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using nimra::runs::RunWorker;

class TestRunWorker : public QObject {
    Q_OBJECT
private slots:
    void jobsRunInOrderOnOneKeptThread();
    void stopWaitsForEveryPostedJob();
};

// Runs follow one another on the same thread, never beside each other.
void TestRunWorker::jobsRunInOrderOnOneKeptThread()
{
    RunWorker worker;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> inside{0};
    bool overlapped = false;
    for (int k = 0; k < 20; ++k)
        worker.post([&, k] {
            overlapped |= inside.fetch_add(1) != 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            order.push_back(k);
            threads.push_back(std::this_thread::get_id());
            inside.fetch_sub(1);
        });
    worker.stop();
    QCOMPARE(order.size(), std::size_t{20});
    for (int k = 0; k < 20; ++k)
        QCOMPARE(order[std::size_t(k)], k);
    QVERIFY(!overlapped);
    for (const auto& id : threads)
        QCOMPARE(id, threads.front());
    QVERIFY(threads.front() != std::this_thread::get_id());
}

// Stopping lets a run still working finish (the window closing cancels it first) and the jobs
// waiting behind it run too; a worker stopped starts again for the next job.
void TestRunWorker::stopWaitsForEveryPostedJob()
{
    RunWorker worker;
    worker.start();
    QVERIFY(worker.started());
    std::atomic<int> done{0};
    worker.post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++done;
    });
    worker.post([&] { ++done; });
    QVERIFY(worker.started());
    worker.stop();
    QCOMPARE(done.load(), 2);
    QVERIFY(!worker.started());
    worker.post([&] { ++done; });
    worker.stop();
    QCOMPARE(done.load(), 3);
}

QTEST_GUILESS_MAIN(TestRunWorker)
#include "tst_runworker.moc"
