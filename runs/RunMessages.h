#pragma once

#include "engines/RunFailures.h"
#include "regex/RegexObject.h"

#include <QString>

#include <cstddef>

// Status texts of the runs; the words a run fails with are the engines' (shared with the
// command line).
namespace nimra::runs::messages {

inline QString emptyExpression() { return QStringLiteral("您没有填写正则表达式哦，要填写表达式的呢！"); }
inline QString emptySource() { return QStringLiteral("您还没有写入要匹配的文本数据，要写入数据哦！"); }
inline QString badExpression() { return QString::fromStdString(engines::messages::badExpression()); }
// A search stopped by one of its limits; the text names the limit and the kind of run.
inline QString runaway(regex::RunawayCause cause, bool replaceRun)
{
    return QString::fromStdString(engines::messages::runaway(cause, replaceRun));
}
inline QString resultTooLarge(std::size_t limitBytes)
{
    return QString::fromStdString(engines::messages::resultTooLarge(limitBytes));
}
// A flavor whose engine is not installed (or has no engine in this build).
inline QString engineMissing(const QString& flavor, const QString& package)
{
    return QString::fromStdString(engines::messages::engineMissing(flavor.toStdString(), package.toStdString()));
}
// The helper of a flavor's engine crashed, ran out of memory or answered nonsense.
inline QString engineFailed(const QString& flavor, bool replaceRun)
{
    return QString::fromStdString(engines::messages::engineFailed(flavor.toStdString(), replaceRun));
}
inline QString matching() { return QStringLiteral("匹配中，请稍后..."); }
inline QString noMatch() { return QStringLiteral("匹配失败咯，快检查一下表达式是否正确吧！"); }
// A live run still working, with the share of the text searched so far.
inline QString liveProgress(int percent) { return QStringLiteral("实时匹配中，已查 %1%...").arg(percent); }
// The first matches of a live run on a long text, shown while it looks for the rest.
inline QString liveFirstMatches(std::size_t count)
{
    return QStringLiteral("实时匹配中，已找到前 %1 个匹配，其余的还在查找...").arg(count);
}
inline QString replacing() { return QStringLiteral("替换中，请稍后..."); }
inline QString replaceFinished(quint32 ms) { return QStringLiteral("数据替换完毕   耗时：%1ms").arg(ms); }

} // namespace nimra::runs::messages
