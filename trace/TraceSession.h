#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expression/ExpressionModel.h"
#include "trace/StepTrace.h"

// What the 跟踪 page shows, without the page: a finished trace with the expression's tree, the
// step on show, the way from step to step, and the breakpoints. Every key of the page is a call
// here followed by a redraw, so all of it is tested without a window.
namespace nimra::regex {

// One finished trace with what is needed to show it at any step without searching: the
// expression's tree and the node of every step.
struct TraceView {
    Trace trace;
    ExpressionTree tree;
    std::vector<std::int32_t> stepNodes;
    std::uint64_t generation = 0;
    // Characters of the subject before every kBlock-th byte: a position is said in characters
    // (what the user counts) without counting from the start of a megabyte each time.
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::size_t> charactersBeforeBlock;

    // The characters of the subject before byteOffset.
    std::size_t characterOffset(std::size_t byteOffset) const;
};

// Traces pattern over subject and reads the expression the same way, finding every step's node
// once, so that a breakpoint scan is a plain loop.
std::shared_ptr<TraceView> buildTraceView(std::string_view pattern, std::string_view subject,
                                          const TraceOptions& options,
                                          const std::atomic<bool>* cancel = nullptr);

// The words of a step's item: its text in the expression, or the end of the expression.
std::string stepItemText(const Trace& trace, const TraceStep& step);
// A subject position for the user: its character offset, and beside it the byte offset when the
// two differ, as "3（字节 9）".
std::string positionText(const TraceView& view, std::size_t byteOffset);
// Why an attempt ended: "成功", "失败：" and the item it could not get past, or "未完：" and
// why the trace stopped inside it.
std::string attemptResultText(const Trace& trace, const TraceAttempt& attempt);

class TraceSession {
public:
    const TraceView* view() const { return m_view.get(); }
    const std::shared_ptr<const TraceView>& sharedView() const { return m_view; }
    std::size_t current() const { return m_current; }

    // Puts a new trace on show at the place the old one stood: the same match (or attempt) and
    // the same step within it.
    void adopt(std::shared_ptr<const TraceView> view);

    // Each returns whether the step on show changed; none passes an end.
    bool goToStep(std::size_t step);
    bool stepForward();
    bool stepBack();
    bool firstStep();
    bool lastStep();
    // A match is shown at the last step of the attempt that found it.
    bool nextMatch();
    bool previousMatch();
    bool nextBacktrack();
    // To the next (or previous) step at a node with a breakpoint, or at one of its parts.
    bool continueToBreakpoint(bool forward = true);

    // Breakpoints are kept by the span of their node, so they survive an edit elsewhere.
    void toggleBreakpointAt(std::size_t expressionByte);
    void toggleBreakpointOnNode(int node);
    void toggleBreakpointSpan(std::size_t begin, std::size_t end);
    bool hasBreakpoint(int node) const;
    bool hasBreakpointSpan(std::size_t begin, std::size_t end) const
    {
        return m_breakpoints.count({begin, end}) > 0;
    }
    std::size_t breakpointCount() const { return m_breakpoints.size(); }
    const std::set<std::pair<std::size_t, std::size_t>>& breakpoints() const
    {
        return m_breakpoints;
    }
    // Whether the step stops a continue: its node or one enclosing it has a breakpoint.
    bool breaksAt(std::size_t step) const;

private:
    void refreshBreakpointNodes();
    // Moves the breakpoints from the expression before an edit to the one after it; one whose
    // part was edited away, or is no part of the new tree, goes.
    void followEdit(std::string_view before, std::string_view after, const ExpressionTree& tree);

    std::shared_ptr<const TraceView> m_view;
    std::size_t m_current = 0;
    // Where the last trace stood, to come back near it after a re-trace.
    struct Place {
        bool valid = false;
        bool inMatch = false;
        std::size_t match = 0, attempt = 0, within = 0;
    } m_place;
    std::set<std::pair<std::size_t, std::size_t>> m_breakpoints;
    std::vector<char> m_breakAtNode; // per node of the tree on show: it or an enclosing node has one
};

} // namespace nimra::regex
