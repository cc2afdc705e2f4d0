#pragma once

#include "library/LibraryStore.h"
#include "library/LibraryWriter.h"

#include <QObject>
#include <QThreadPool>

class QTimer;

namespace nimra::debugger {

class DebuggerWindow;

// The user's library.json for the window: read at start, written a moment after each change
// (many changes in a row are one write) and when the main window closes. The text is made a few
// hundred entries per turn of the event loop and written on a worker, so a library of 100,000
// entries never holds the window. A file that could not
// be read is said in the status bar and never written over; the library then lives in memory.
class LibraryKeeper : public QObject {
    Q_OBJECT
public:
    // folder: the configuration folder, beside the state files.
    explicit LibraryKeeper(std::string folder, QObject* parent = nullptr);
    ~LibraryKeeper() override;

    library::LibraryStore& store() { return m_store; }
    library::LibraryFile& file() { return m_store.file(); }

    // The library changed: write it soon.
    void changed();
    // Writes now what is pending (nothing when nothing is); false when it could not be written
    // (the reason is said).
    bool saveNow();

    // Adds a run to the history (a run-button run, or a live result that stayed on screen):
    // expression, flags, flavor and the time now.
    void recordRun(const library::Entry& expression);

    // What is wrong with the file on disk, for the status bar; empty when nothing is.
    QString problemText() const;

signals:
    void historyChanged();
    void entriesChanged();
    // Something the user should know (a file that cannot be read or written).
    void notice(const QString& text);

private:
    void writeStep();

    library::LibraryStore m_store;
    library::LibraryWriter m_writer;
    QTimer* m_saveTimer = nullptr;
    QTimer* m_stepTimer = nullptr; // a turn of the event loop between the writer's steps
    QThreadPool m_disk;            // one thread: the writes reach the file in order
    // A change not written yet: a program that changed nothing leaves no file behind.
    bool m_pending = false;
};

} // namespace nimra::debugger
