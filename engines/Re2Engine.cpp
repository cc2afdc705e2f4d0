/*
 * Runs RE2 in process for search and replace. compile() prefixes (?m) for multi-line, sets case
 * sensitivity and a memory cap, and returns the RE2 object even when compiling failed, so each
 * caller checks ok() first. eachMatch() steps through the subject with RE2::Match from a moving
 * start. search() turns each match's pieces into byte offsets, and replace() hands them to RE2's
 * own Rewrite.
 */
#include "engines/Re2Engine.h"

#include <re2/re2.h>

#include "regex/DeadlineWatch.h"

#include <chrono>
#include <optional>

namespace nimra::engines {

namespace {
using Clock = std::chrono::steady_clock;

// Lead byte to UTF-8 sequence length, used to step past one character after an empty match.
std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

std::unique_ptr<RE2> compile(std::string_view expression, const SearchOptions& options,
                             std::size_t memoryBytes)
{
    RE2::Options o;
    o.set_log_errors(false);
    o.set_case_sensitive(options.caseSensitive);
    // The cap comes from the engine, 256 MiB unless the constructor was given another; an
    // expression too large for it fails ok() in the callers.
    o.set_max_mem(static_cast<int64_t>(memoryBytes));
    // RE2 has no multi-line option outside its POSIX mode; its own inline flag does the same.
    std::string text = options.multiline ? "(?m)" : "";
    text.append(expression);
    return std::make_unique<RE2>(text, o);
}

// Walks the matches the way RE2's own GlobalReplace does: after an empty match the search
// moves on by one character, and an empty match where the previous one ended is skipped.
// Calls found(groups) for each; stops early on the deadline or the cancel flag.
template <typename Found>
std::optional<EngineError> eachMatch(const RE2& re, std::string_view subject, const SearchOptions& options,
                                     const SearchLimits& limits, Found found)
{
    const int groups = re.NumberOfCapturingGroups();
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(groups) + 1);
    const re2::StringPiece text(subject.data(), subject.size());
    // Looked at before every match: one match over a long text can take a good part of the
    // time allowed, and a timer's flag costs nothing to read.
    std::atomic<bool> expired{false};
    std::optional<regex::DeadlineWatch> watch;
    if (limits.deadlineMs > 0)
        watch.emplace(Clock::now() + std::chrono::milliseconds(limits.deadlineMs), expired);
    // previousEnd starts as npos so an empty match at 0 is kept. pos may equal the length, so an
    // empty match at the very end can still be found.
    std::size_t pos = 0, previousEnd = std::string_view::npos;
    while (pos <= subject.size()) {
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed))
            return EngineError{EngineErrorKind::Cancelled, "cancelled"};
        if (expired.load(std::memory_order_relaxed))
            return EngineError{EngineErrorKind::Runaway, "the deadline passed"};
        if (!re.Match(text, pos, subject.size(), RE2::UNANCHORED, sub.data(), groups + 1))
            break;
        const std::size_t start = static_cast<std::size_t>(sub[0].data() - subject.data());
        const std::size_t end = start + sub[0].size();
        // Example with a* over "ba". [0,0] is kept and pos steps to 1; [1,2] is kept and pos
        // becomes 2. The empty [2,2] touches previousEnd 2, so it is skipped and, being at the
        // end, stops the walk with two matches.
        if (start == end && start == previousEnd) {
            if (start >= subject.size())
                break;
            pos = start + utf8Length(static_cast<unsigned char>(subject[start]));
            continue;
        }
        found(sub);
        if (!options.global)
            break;
        previousEnd = end;
        // A non-empty match resumes at its end; an empty one resumes one character later.
        if (end > start)
            pos = end;
        else if (end >= subject.size())
            break;
        else
            pos = end + utf8Length(static_cast<unsigned char>(subject[end]));
    }
    return std::nullopt;
}
} // namespace

Outcome<Matches> Re2Engine::search(std::string_view expression, std::string_view subject,
                                   const SearchOptions& options, const SearchLimits& limits)
{
    const auto re = compile(expression, options, m_memoryBytes);
    // BadExpression carries RE2's own message, which also covers an expression over the memory
    // cap.
    if (!re->ok())
        return EngineError{EngineErrorKind::BadExpression, re->error()};
    Matches m;
    m.groupCount = static_cast<std::size_t>(re->NumberOfCapturingGroups());
    m.groupNames.resize(m.groupCount + 1);
    // Group 0 and unnamed groups keep empty names.
    for (const auto& [index, name] : re->CapturingGroupNames())
        m.groupNames[static_cast<std::size_t>(index)] = name;
    auto error = eachMatch(*re, subject, options, limits, [&](const std::vector<re2::StringPiece>& sub) {
        for (const auto& g : sub) {
            // RE2 gives a group that did not take part a null data pointer; a group that matched
            // empty text has non-null data and size 0.
            if (g.data() == nullptr) {
                m.offsets.push_back(Matches::kUnset);
                m.offsets.push_back(Matches::kUnset);
            } else {
                const auto start = static_cast<std::uint32_t>(g.data() - subject.data());
                m.offsets.push_back(start);
                m.offsets.push_back(start + static_cast<std::uint32_t>(g.size()));
            }
        }
    });
    if (error)
        return *error;
    return m;
}

Outcome<std::string> Re2Engine::replace(std::string_view expression, std::string_view subject,
                                        std::string_view replacement, const SearchOptions& options,
                                        const SearchLimits& limits)
{
    const auto re = compile(expression, options, m_memoryBytes);
    if (!re->ok())
        return EngineError{EngineErrorKind::BadExpression, re->error()};
    const re2::StringPiece rewrite(replacement.data(), replacement.size());
    std::string why;
    // RE2 rejects a rewrite string it cannot use, such as one naming a group the expression lacks,
    // and its reason becomes the message.
    if (!re->CheckRewriteString(rewrite, &why))
        return EngineError{EngineErrorKind::BadExpression, why};
    std::string out;
    std::size_t copied = 0;
    auto error = eachMatch(*re, subject, options, limits, [&](const std::vector<re2::StringPiece>& sub) {
        // Matches arrive in increasing, non-overlapping order, so start is never before copied.
        const auto start = static_cast<std::size_t>(sub[0].data() - subject.data());
        out.append(subject.substr(copied, start - copied));
        // Appends the expanded rewrite to out, drawing each \N from sub; \0 is the whole match.
        re->Rewrite(&out, rewrite, sub.data(), static_cast<int>(sub.size()));
        copied = start + sub[0].size();
    });
    if (error)
        return *error;
    // Reached only when the walk succeeded; on any error the partial result is dropped.
    out.append(subject.substr(copied));
    return out;
}

} // namespace nimra::engines
