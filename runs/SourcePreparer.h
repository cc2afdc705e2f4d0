#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <thread>

namespace nimra::ui {
class RichEdit;
}

namespace nimra::runs {

class ValidRevision;

// Readies a large source text for the next run while the user is not changing it: the copy a
// run works on is taken, and its UTF-8 check is done on a thread of its own. A run after a
// paste then starts searching at once instead of first copying and checking megabytes.
class SourcePreparer : public QObject {
    Q_OBJECT
public:
    // validRevision is where the revision of a text found valid is noted (the runs read it).
    SourcePreparer(ui::RichEdit& source, ValidRevision& validRevision, QObject* parent = nullptr);
    ~SourcePreparer() override;

    // Texts under this many bytes are copied and checked in less time than a click takes.
    static constexpr std::size_t kSmallestPrepared = std::size_t{1} << 20;
    // Quiet time after the last edit before the text is taken.
    static constexpr int kQuietMs = 300;

private:
    void prepare();

    QPointer<ui::RichEdit> m_source; // the window may go first
    ValidRevision& m_validRevision;
    QTimer m_quiet;
    std::thread m_check;
};

} // namespace nimra::runs
