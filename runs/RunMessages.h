#pragma once

#include "regex/RegexObject.h"

#include <QString>

#include <cstddef>

// Status texts of the runs.
namespace nimra::runs::messages {

inline QString emptyExpression() { return QStringLiteral("您没有填写正则表达式哦，要填写表达式的呢！"); }
inline QString emptySource() { return QStringLiteral("您还没有写入要匹配的文本数据，要写入数据哦！"); }
inline QString badExpression() { return QStringLiteral("您填写的表达式出错啦，快检查一下表达式是否正确吧！"); }
// A search stopped by one of its limits; the text names the limit and the kind of run.
inline QString runaway(regex::RunawayCause cause, bool replaceRun)
{
    const QString run = replaceRun ? QStringLiteral("替换") : QStringLiteral("匹配");
    switch (cause) {
    case regex::RunawayCause::StepLimit:
        return QStringLiteral("表达式回溯太多啦，%1已停下（超过步数上限），换个更精确的写法再试试吧！").arg(run);
    case regex::RunawayCause::Memory:
        return QStringLiteral("表达式占用内存太多啦，%1已停下（超过内存上限），换个更精确的写法再试试吧！").arg(run);
    case regex::RunawayCause::TimeLimit:
    case regex::RunawayCause::None: break;
    }
    return QStringLiteral("表达式回溯太多啦，%1已停下（超过时限），换个更精确的写法再试试吧！").arg(run);
}
inline QString resultTooLarge(std::size_t limitBytes)
{
    return QStringLiteral("结果太大啦（超过 %1MB），运行已停下，换个更精确的写法再试试吧！").arg(limitBytes >> 20);
}
// A flavor whose engine is not installed (or has no engine in this build).
inline QString engineMissing(const QString& flavor, const QString& package)
{
    return QStringLiteral("没有找到 %1 的引擎，安装软件包 %2 后再运行试试吧！").arg(flavor, package);
}
// The helper of a flavor's engine crashed, ran out of memory or answered nonsense.
inline QString engineFailed(const QString& flavor, bool replaceRun)
{
    return QStringLiteral("%1 的引擎意外停下了（可能是内存不够），这次%2没有结果；再运行一次会重新启动它。")
        .arg(flavor, replaceRun ? QStringLiteral("替换") : QStringLiteral("匹配"));
}
inline QString matching() { return QStringLiteral("匹配中，请稍后..."); }
inline QString noMatch() { return QStringLiteral("匹配失败咯，快检查一下表达式是否正确吧！"); }
inline QString replacing() { return QStringLiteral("替换中，请稍后..."); }
inline QString replaceFinished(quint32 ms) { return QStringLiteral("数据替换完毕   耗时：%1ms").arg(ms); }

} // namespace nimra::runs::messages
