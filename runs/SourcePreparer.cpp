#include "SourcePreparer.h"

#include "ValidRevision.h"
#include "ui/RichEdit.h"

namespace nimra::runs {

SourcePreparer::SourcePreparer(ui::RichEdit& source, ValidRevision& validRevision, QObject* parent)
    : QObject(parent), m_source(&source), m_validRevision(validRevision)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&source, &ui::RichEdit::textChanged, &m_quiet, qOverload<>(&QTimer::start));
    connect(&m_quiet, &QTimer::timeout, this, &SourcePreparer::prepare);
}

SourcePreparer::~SourcePreparer()
{
    if (m_check.joinable())
        m_check.join();
}

void SourcePreparer::prepare()
{
    if (!m_source || m_source->utf8Length() < kSmallestPrepared)
        return;
    const std::uint64_t revision = m_source->textRevision();
    if (m_validRevision.known(revision))
        return;
    // The editor keeps this copy until its text changes, and a run of the same revision takes it.
    std::shared_ptr<const std::string> text = m_source->utf8Snapshot();
    // The previous check is over long before the user has edited and paused again.
    if (m_check.joinable())
        m_check.join();
    m_check = std::thread([text = std::move(text), revision, &valid = m_validRevision] { valid.check(*text, revision); });
}

} // namespace nimra::runs
