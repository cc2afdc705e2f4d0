/*
 * Prepares one traced run for display and moves through it. buildTraceView maps every step to its
 * node in the expression tree and counts characters per 4096-byte block of the subject.
 * TraceSession holds one current step index into a shared view; each move clamps to the recorded
 * steps and reports whether the index changed. Breakpoints are stored as expression spans, so
 * adopt can carry them onto an edited expression through followEdit. adopt then rebuilds the
 * per-node flags that breaksAt reads.
 */
#include "TraceSession.h"

#include "dialect/ExpressionCheck.h"
#include "text/Utf8Check.h"
#include "trace/BacktrackAlarm.h"

#include <algorithm>
#include <climits>

namespace nimra::regex {

namespace {

// Bytes that start a character: a block boundary may fall inside a character, and the
// character is counted in the block where it starts.
std::size_t countStarts(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s)
        n += isUtf8Continuation(c) ? 0 : 1;
    return n;
}

} // namespace

std::shared_ptr<TraceView> buildTraceView(std::string_view pattern, std::string_view subject,
                                          const TraceOptions& options,
                                          const std::atomic<bool>* cancel)
{
    auto view = std::make_shared<TraceView>();
    view->trace = traceExpression(pattern, subject, options, cancel);
    // The trace runs the program's own dialect, and its steps are shown on that reading.
    view->tree = readExpression(pattern, DialectOptions{!options.caseSensitive, options.multiline,
                                                        EscapeReading::JavaScript});
    view->stepNodes.reserve(view->trace.steps().size());
    // Most steps repeat a few items; each item's node is looked up once.
    std::vector<std::pair<std::uint64_t, std::int32_t>> memo;
    for (const TraceStep& s : view->trace.steps()) {
        const std::uint64_t key = (std::uint64_t{s.patternPos} << 16) | s.itemLength;
        // Pairing the key with INT32_MIN makes lower_bound land on this key's entry whatever node
        // it holds, and inserting each miss at that spot keeps the memo sorted.
        auto it = std::lower_bound(memo.begin(), memo.end(), std::make_pair(key, INT32_MIN));
        if (it == memo.end() || it->first != key)
            it = memo.insert(it, {key, nodeForItem(view->tree, s.patternPos, s.itemLength)});
        view->stepNodes.push_back(it->second);
    }
    const std::string& text = view->trace.subject();
    std::size_t count = 0;
    // Entry k holds the characters before byte k × 4096; a 10,000-byte subject gets entries for
    // bytes 0, 4096 and 8192.
    for (std::size_t at = 0; at < text.size(); at += TraceView::kBlock) {
        view->charactersBeforeBlock.push_back(count);
        count += countStarts(std::string_view(text).substr(at, TraceView::kBlock));
    }
    return view;
}

std::size_t TraceView::characterOffset(std::size_t byteOffset) const
{
    const std::string& text = trace.subject();
    byteOffset = std::min(byteOffset, text.size());
    const std::size_t block = byteOffset / kBlock;
    // Only the very end of a subject whose size is a multiple of kBlock, or an empty subject, has
    // no entry; the whole subject is counted then. Otherwise, for example, byte 5000 is entry 1
    // plus the starts in bytes 4096–4999.
    if (block >= charactersBeforeBlock.size())
        return countStarts(text);
    return charactersBeforeBlock[block] +
           countStarts(std::string_view(text).substr(block * kBlock, byteOffset - block * kBlock));
}

std::string positionText(const TraceView& view, std::size_t byteOffset)
{
    const std::size_t characters = view.characterOffset(byteOffset);
    std::string text = std::to_string(characters);
    if (characters != byteOffset)
        text += "（字节 " + std::to_string(byteOffset) + "）";
    return text;
}

std::string stepItemText(const Trace& trace, const TraceStep& step)
{
    if (step.itemLength == 0)
        return "（表达式结束）";
    return trace.pattern().substr(step.patternPos, step.itemLength);
}

std::string attemptResultText(const Trace& trace, const TraceAttempt& attempt)
{
    if (attempt.matched)
        return "成功";
    // The last attempt of a trace that stopped early did not fail: it was not finished.
    if (!trace.attempts().empty() && &attempt == &trace.attempts().back()) {
        switch (trace.end()) {
        case TraceEnd::StepCap:
            return "未完：跟踪到了步数上限";
        case TraceEnd::MemoryCap:
            return "未完：跟踪记录到了上限";
        case TraceEnd::Cancelled:
            return "未完：跟踪已取消";
        case TraceEnd::EngineLimit:
            return "未完：引擎达到了匹配限制";
        default:
            break;
        }
    }
    return "失败：" + (attempt.failItemLength == 0
                          ? std::string("（表达式结束）")
                          : trace.pattern().substr(attempt.failPatternPos, attempt.failItemLength));
}

void TraceSession::adopt(std::shared_ptr<const TraceView> view)
{
    // The place is read from the old trace before m_view is replaced. When that trace has no
    // steps, m_place keeps whatever an earlier adopt stored.
    if (m_view && !m_view->trace.steps().empty()) {
        const Trace& old = m_view->trace;
        m_place.valid = true;
        m_place.attempt = old.attemptOf(m_current);
        m_place.within = m_current - old.attempts()[m_place.attempt].firstStep;
        m_place.inMatch = false;
        for (std::size_t k = 0; k < old.matches().size(); ++k)
            if (old.matches()[k].attempt == m_place.attempt) {
                m_place.inMatch = true;
                m_place.match = k;
            }
    }
    if (m_view && m_view->trace.pattern() != view->trace.pattern())
        followEdit(m_view->trace.pattern(), view->trace.pattern(), view->tree);
    m_view = std::move(view);
    const Trace& t = m_view->trace;
    const std::size_t count = t.steps().size();
    std::size_t target = 0;
    if (m_place.valid && count > 0) {
        std::size_t attempt = m_place.attempt;
        if (m_place.inMatch && m_place.match < t.matches().size())
            attempt = t.matches()[m_place.match].attempt;
        if (attempt < t.attempts().size()) {
            const TraceAttempt& a = t.attempts()[attempt];
            // Example: step 57 of an attempt starting at 50 is within 7; if that attempt now
            // starts at 40 with 5 steps, the view lands on 44.
            target = a.firstStep + std::min(m_place.within, a.stepCount - 1);
        } else {
            target = count - 1;
        }
    }
    m_current = target;
    // m_breakAtNode is indexed by the tree on show, so it is rebuilt for every adopted view.
    refreshBreakpointNodes();
}

bool TraceSession::goToStep(std::size_t step)
{
    if (!m_view || m_view->trace.steps().empty())
        return false;
    // An index past the end lands on the last step; false means nothing moved, including on an
    // empty trace.
    step = std::min(step, m_view->trace.steps().size() - 1);
    if (step == m_current)
        return false;
    m_current = step;
    return true;
}

bool TraceSession::stepForward()
{
    return m_view && m_current + 1 < m_view->trace.steps().size() && goToStep(m_current + 1);
}

bool TraceSession::stepBack()
{
    return m_view && m_current > 0 && goToStep(m_current - 1);
}

bool TraceSession::firstStep()
{
    return goToStep(0);
}

bool TraceSession::lastStep()
{
    return m_view && !m_view->trace.steps().empty() && goToStep(m_view->trace.steps().size() - 1);
}

bool TraceSession::nextMatch()
{
    if (!m_view)
        return false;
    const Trace& t = m_view->trace;
    for (const TraceMatch& m : t.matches()) {
        const TraceAttempt& a = t.attempts()[m.attempt];
        const std::size_t last = a.firstStep + a.stepCount - 1;
        // Takes the first match, in matches() order, whose final step lies after the current one;
        // attempts without steps are skipped.
        if (a.stepCount > 0 && last > m_current)
            return goToStep(last);
    }
    return false;
}

bool TraceSession::previousMatch()
{
    if (!m_view)
        return false;
    const Trace& t = m_view->trace;
    for (auto it = t.matches().rbegin(); it != t.matches().rend(); ++it) {
        const TraceAttempt& a = t.attempts()[it->attempt];
        const std::size_t last = a.firstStep + a.stepCount - 1;
        if (a.stepCount > 0 && last < m_current)
            return goToStep(last);
    }
    return false;
}

bool TraceSession::nextBacktrack()
{
    if (!m_view)
        return false;
    const auto& steps = m_view->trace.steps();
    for (std::size_t i = m_current + 1; i < steps.size(); ++i)
        if (steps[i].backtrack())
            return goToStep(i);
    return false;
}

bool TraceSession::breaksAt(std::size_t step) const
{
    if (!m_view || m_breakAtNode.empty() || step >= m_view->stepNodes.size())
        return false;
    const std::int32_t n = m_view->stepNodes[step];
    // A negative node is a step with no node in the tree, and it never breaks.
    return n >= 0 && m_breakAtNode[static_cast<std::size_t>(n)];
}

bool TraceSession::continueToBreakpoint(bool forward)
{
    if (!m_view || m_breakAtNode.empty())
        return false;
    const std::size_t count = m_view->stepNodes.size();
    if (forward) {
        for (std::size_t i = m_current + 1; i < count; ++i)
            if (breaksAt(i))
                return goToStep(i);
    } else {
        // Counting down with i-- > 0 visits current-1 down to 0 without the unsigned index
        // wrapping.
        for (std::size_t i = std::min(m_current, count); i-- > 0;)
            if (breaksAt(i))
                return goToStep(i);
    }
    return false;
}

bool TraceSession::hasBreakpoint(int node) const
{
    if (!m_view || node < 0 || static_cast<std::size_t>(node) >= m_view->tree.nodes.size())
        return false;
    const ExpressionNode& n = m_view->tree.nodes[static_cast<std::size_t>(node)];
    // Only a breakpoint on exactly this node's span counts; unlike breaksAt, one on an enclosing
    // node does not.
    return hasBreakpointSpan(n.begin, n.end);
}

void TraceSession::toggleBreakpointOnNode(int node)
{
    if (!m_view || node < 0 || static_cast<std::size_t>(node) >= m_view->tree.nodes.size())
        return;
    const ExpressionNode& n = m_view->tree.nodes[static_cast<std::size_t>(node)];
    toggleBreakpointSpan(n.begin, n.end);
}

void TraceSession::toggleBreakpointSpan(std::size_t begin, std::size_t end)
{
    if (end <= begin)
        return;
    const std::pair<std::size_t, std::size_t> key{begin, end};
    // erase returns how many spans it removed, so an existing span goes and a new one is added.
    if (!m_breakpoints.erase(key))
        m_breakpoints.insert(key);
    refreshBreakpointNodes();
}

void TraceSession::toggleBreakpointAt(std::size_t expressionByte)
{
    if (!m_view || m_view->tree.nodes.empty())
        return;
    int node = m_view->tree.innermostAt(expressionByte);
    // A breakpoint on a character of a longer literal is one on the repetition or group
    // around it when there is one: that is the part the user points at.
    const auto& nodes = m_view->tree.nodes;
    if (node >= 0 && nodes[static_cast<std::size_t>(node)].kind == NodeKind::Literal) {
        const int parent = nodes[static_cast<std::size_t>(node)].parent;
        if (parent >= 0 && nodes[static_cast<std::size_t>(parent)].kind == NodeKind::Quantifier)
            node = parent;
    }
    toggleBreakpointOnNode(node);
}

void TraceSession::followEdit(std::string_view before, std::string_view after,
                              const ExpressionTree& tree)
{
    // The edit as one replaced stretch: what the two texts share at the start and at the end
    // is untouched.
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The suffix is bounded by what the prefix leaves of each text, so the two never overlap; "ab"
    // → "aXb" gives prefix 1, suffix 1, editEnd 1.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::size_t editEnd = before.size() - suffix; // end of the replaced stretch, before
    // Shifts a position after the edit by the change in length; in that example, position 1
    // becomes 2.
    const auto moved = [&](std::size_t at) { return at - editEnd + (after.size() - suffix); };
    std::set<std::pair<std::size_t, std::size_t>> kept;
    for (const auto& [begin, end] : m_breakpoints) {
        std::size_t b = 0, e = 0;
        // Tested before begin < prefix, so for a pure insertion, where prefix equals editEnd, a
        // part starting at the insertion point moves with the text after it.
        if (begin >= editEnd)
            b = moved(begin); // the part lies after the edit
        else if (begin < prefix)
            b = begin;
        else
            continue; // its start was replaced
        // Tested first, so a part ending at an insertion point keeps its end; the breakpoint on b,
        // [1,2), becomes [2,3).
        if (end <= prefix)
            e = end;
        else if (end >= editEnd)
            e = moved(end);
        else
            continue; // its end was replaced
        // Only a part the new expression still has keeps its breakpoint.
        for (const ExpressionNode& n : tree.nodes)
            if (n.begin == b && n.end == e && b < e) {
                kept.insert({b, e});
                break;
            }
    }
    m_breakpoints = std::move(kept);
}

void TraceSession::refreshBreakpointNodes()
{
    // Left empty when there are no breakpoints, which breaksAt and continueToBreakpoint read as
    // nothing to stop at.
    m_breakAtNode.clear();
    if (!m_view || m_breakpoints.empty())
        return;
    const auto& nodes = m_view->tree.nodes;
    m_breakAtNode.assign(nodes.size(), 0);
    // Nodes come before their descendants, so one pass carries a breakpoint down to its parts.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const bool own = hasBreakpointSpan(nodes[k].begin, nodes[k].end);
        const bool inherited =
            nodes[k].parent >= 0 && m_breakAtNode[static_cast<std::size_t>(nodes[k].parent)];
        m_breakAtNode[k] = own || inherited;
    }
    // The engine reports a repeated single item (\s+, \d{4}, [a-z]*) as one step at the
    // repetition: a breakpoint on the item stops there. A repeated group's parts have steps of
    // their own.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != NodeKind::Quantifier || nodes[k].children.empty())
            continue;
        const ExpressionNode& item = nodes[static_cast<std::size_t>(nodes[k].children.front())];
        if (item.kind != NodeKind::Group && hasBreakpointSpan(item.begin, item.end))
            m_breakAtNode[k] = 1;
    }
}

} // namespace nimra::regex
