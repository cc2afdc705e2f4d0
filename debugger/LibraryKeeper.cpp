/*
 * Keeps the library file in step with memory. changed() marks a change and restarts a short
 * single-shot timer, so a burst of changes becomes one save. When that timer fires, the writer
 * starts and a zero-interval timer drives writeStep, which builds the text one slice of entries
 * per turn of the event loop and hands the finished text to a one-thread pool that writes it.
 * saveNow stops both timers, waits for the pool and saves synchronously; the destructor calls it,
 * so a pending change is written on exit.
 */
#include "LibraryKeeper.h"

#include <QDateTime>
#include <QTimer>

namespace nimra::debugger {
namespace {

// Runs and edits in quick succession are one write.
constexpr int kSaveDelayMs = 500;
// About a millisecond of work per turn of the event loop.
constexpr std::size_t kEntriesPerStep = 300;

} // namespace

LibraryKeeper::LibraryKeeper(std::string folder, QObject* parent)
    : QObject(parent), m_store(std::move(folder)), m_writer(m_store.file()), m_saveTimer(new QTimer(this)),
      m_stepTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        // An unreadable file is never written over, and with nothing pending no write starts.
        if (!m_pending || m_store.broken())
            return;
        m_writer.start();
        m_stepTimer->start();
    });
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, &LibraryKeeper::writeStep);
    m_disk.setMaxThreadCount(1);
}

LibraryKeeper::~LibraryKeeper()
{
    saveNow();
    m_disk.waitForDone();
}

void LibraryKeeper::writeStep()
{
    // When the writer reports stale, building starts over from the beginning before taking the
    // next step.
    if (m_writer.stale())
        m_writer.start();
    if (!m_writer.step(kEntriesPerStep))
        return;
    m_stepTimer->stop();
    // Cleared before the worker writes, so a change made during the write sets it again and
    // schedules another save.
    m_pending = false;
    m_disk.start([this, text = m_writer.take()] {
        if (!m_store.write(text))
            QMetaObject::invokeMethod(this, [this] {
                emit notice(QStringLiteral("无法写入 %1，收藏和历史的改动还没有保存").arg(QString::fromStdString(m_store.path())));
            });
    });
}

QString LibraryKeeper::problemText() const
{
    if (!m_store.broken())
        return {};
    return QStringLiteral("library.json 读不了，收藏和历史的改动不会写入它（文件保持原样）：") +
           QString::fromStdString(m_store.problem());
}

void LibraryKeeper::changed()
{
    m_pending = true;
    m_saveTimer->start();
}

bool LibraryKeeper::saveNow()
{
    m_saveTimer->stop();
    m_stepTimer->stop();
    // A write still on its way must not land after this one.
    m_disk.waitForDone();
    if (!m_pending)
        return true;
    if (m_store.broken())
        return false; // said once, at start: the file stays as the user left it
    if (!m_store.save()) {
        emit notice(QStringLiteral("无法写入 %1，收藏和历史的改动还没有保存").arg(QString::fromStdString(m_store.path())));
        return false;
    }
    m_pending = false;
    return true;
}

void LibraryKeeper::recordRun(const library::Entry& expression)
{
    library::HistoryItem item{expression.pattern, expression.flags, expression.flavor,
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()};
    if (!m_store.file().record(item))
        return;
    emit historyChanged();
    changed();
}

} // namespace nimra::debugger
