/*
 * Builds the user-facing failure messages in Chinese from fixed phrases. runName chooses the word
 * for a replace run or a match run, so the same sentences fit both.
 */
#include "engines/RunFailures.h"

namespace nimra::engines::messages {
namespace {

std::string_view runName(bool replaceRun) { return replaceRun ? "替换" : "匹配"; }

} // namespace

std::string badExpression() { return "您填写的表达式出错啦，快检查一下表达式是否正确吧！"; }

// The defaults are the time-limit and backtracking phrases, kept for TimeLimit and None. StepLimit
// swaps only the limit phrase, while Memory swaps both.
std::string runaway(regex::RunawayCause cause, bool replaceRun)
{
    std::string_view limit = "超过时限";
    std::string_view what = "回溯";
    switch (cause) {
    case regex::RunawayCause::StepLimit: limit = "超过步数上限"; break;
    case regex::RunawayCause::Memory:
        what = "占用内存";
        limit = "超过内存上限";
        break;
    case regex::RunawayCause::TimeLimit:
    case regex::RunawayCause::None: break;
    }
    return "表达式" + std::string(what) + "太多啦，" + std::string(runName(replaceRun)) + "已停下（" +
           std::string(limit) + "），换个更精确的写法再试试吧！";
}

std::string resultTooLarge(std::size_t limitBytes)
{
    // limitBytes >> 20 shows whole MiB rounded down: 52428800 gives 50, and a limit under 1 MiB
    // shows 0.
    return "结果太大啦（超过 " + std::to_string(limitBytes >> 20) + "MB），运行已停下，换个更精确的写法再试试吧！";
}

std::string engineMissing(std::string_view flavor, std::string_view package)
{
    return "没有找到 " + std::string(flavor) + " 的引擎，安装软件包 " + std::string(package) + " 后再运行试试吧！";
}

std::string engineFailed(std::string_view flavor, bool replaceRun)
{
    return std::string(flavor) + " 的引擎意外停下了（可能是内存不够），这次" + std::string(runName(replaceRun)) +
           "没有结果；再运行一次会重新启动它。";
}

} // namespace nimra::engines::messages
