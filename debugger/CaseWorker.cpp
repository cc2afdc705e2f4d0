#include "CaseWorker.h"

#include "engines/ExpressionRunner.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace nimra::debugger {
namespace {

// A part of the outcomes goes to the window at most this often, so that 10,000 quick cases
// are not 10,000 updates of the table.
constexpr qint64 kPartMs = 100;

} // namespace

CaseWorker::CaseWorker(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->runner = std::make_unique<engines::ExpressionRunner>();
    m_pool.setMaxThreadCount(1);
    // The helper processes belong to the runner; a thread that ends between runs is no loss.
    m_pool.setExpiryTimeout(-1);
}

CaseWorker::~CaseWorker()
{
    cancel();
    m_pool.waitForDone();
}

void CaseWorker::cancel()
{
    ++m_shared->generation;
    m_shared->runner->requestCancel();
}

void CaseWorker::start(const library::Entry& expression, Cases cases)
{
    cancel();
    const std::uint64_t generation = m_shared->generation.load();
    m_pool.start([this, generation, expression, cases = std::move(cases)] { run(generation, expression, cases); });
}

void CaseWorker::run(std::uint64_t generation, const library::Entry& expression, const Cases& cases)
{
    Shared& shared = *m_shared;
    if (shared.generation.load() != generation)
        return;
    shared.runner->resetCancel();
    // A cancel raised between the check above and the reset must still count.
    if (shared.generation.load() != generation)
        return;
    library::CaseRunner runner(*shared.runner);
    std::vector<library::CaseOutcome> part;
    std::size_t first = 0;
    QElapsedTimer clock;
    clock.start();
    const auto send = [&] {
        QMetaObject::invokeMethod(this, [this, generation, first, part = std::move(part)] {
            if (m_shared->generation.load() == generation)
                emit outcomes(first, part);
        });
        part = {};
        clock.restart();
    };
    for (std::size_t k = 0; k < cases->size(); ++k) {
        if (shared.generation.load() != generation)
            return;
        library::CaseOutcome outcome = runner.run(expression, (*cases)[k]);
        if (shared.generation.load() != generation)
            return; // a cancelled run's last outcome says "cancelled", not what the case gives
        part.push_back(std::move(outcome));
        if (clock.elapsed() >= kPartMs) {
            send();
            first = k + 1;
        }
    }
    send();
    QMetaObject::invokeMethod(this, [this, generation] {
        if (m_shared->generation.load() == generation)
            emit finished();
    });
}

} // namespace nimra::debugger
