#pragma once

#include "library/CaseRunner.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

namespace nimra::engines {
class ExpressionRunner;
}

namespace nimra::debugger {

// Runs test cases on a thread of its own, so typing never waits for them: a new start cancels
// the run before it (a case in a helper process is ended at once, one in the program's engine at
// its next look at the cancel flag) and only the newest run's outcomes come back.
class CaseWorker : public QObject {
    Q_OBJECT
public:
    using Cases = std::shared_ptr<const std::vector<library::TestCase>>;

    explicit CaseWorker(QObject* parent = nullptr);
    ~CaseWorker() override;

    // Runs every case with the entry's expression, flags, flavor and replacement (its own
    // cases are not looked at).
    void start(const library::Entry& expression, Cases cases);
    void cancel();

signals:
    // Outcomes of cases first, first + 1… of the newest run, in order, a part at a time.
    void outcomes(std::size_t first, const std::vector<library::CaseOutcome>& outcomes);
    void finished();

private:
    struct Shared {
        std::atomic<std::uint64_t> generation{0};
        std::unique_ptr<engines::ExpressionRunner> runner;
    };
    void run(std::uint64_t generation, const library::Entry& expression, const Cases& cases);

    std::shared_ptr<Shared> m_shared;
    QThreadPool m_pool;
};

} // namespace nimra::debugger
