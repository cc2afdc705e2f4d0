/*
 * Runs one expression in every flavor at once and holds each result against the chosen flavor's.
 * compare gets or makes one ExpressionRunner per flavor, kept in a map under the mutex so that
 * requestCancel can reach them, and clears their cancel. It moves the subject version on only when
 * a different subject object arrives, then starts one thread per flavor that writes only its own
 * row. After every thread has joined, rows that ended while a cancel was raised become Cancelled,
 * and firstDifference compares each successful row with the chosen one. The compare over several
 * texts and checkConversion apply the same difference search to a list of texts.
 */
#include "engines/FlavorComparison.h"

#include "engines/FlavorWords.h"
#include "engines/RunFailures.h"
#include "text/Utf8Check.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace nimra::engines {
namespace {

// No such match gives matchFound false; a group beyond the set's groups, or one that took no part,
// gives a found match with no text. Offsets come from the group's pointer into the set's subject:
// text "ab" at subject+1 gives start 1, end 3.
ResultDifference::Side sideOf(const regex::MatchSet& set, std::size_t match, std::size_t group)
{
    ResultDifference::Side side;
    if (match >= set.count())
        return side;
    side.matchFound = true;
    if (group > set.groupCount())
        return side;
    const std::string_view text = set.group(match, group);
    if (!text.data())
        return side; // the group took no part
    side.text = std::string(text);
    side.start = static_cast<std::size_t>(text.data() - set.subject().data());
    side.end = side.start + text.size();
    return side;
}

// Sides agree when neither has text or both span the same bytes. Texts are not compared, since
// both sets search the same subject.
bool sameSide(const ResultDifference::Side& a, const ResultDifference::Side& b)
{
    if (!a.text || !b.text)
        return !a.text && !b.text;
    return a.start == b.start && a.end == b.end;
}

std::string shown(const ResultDifference::Side& side, std::string_view word)
{
    if (!side.matchFound)
        return std::string(word) + " 没有这个匹配";
    if (!side.text)
        return std::string(word) + " 中未参与";
    // At most 40 characters are shown: a 45-character text shows the first 40 and then "…".
    constexpr std::size_t kMostCharacters = 40;
    std::string out = std::string(word) + " 为 \"";
    std::size_t characters = 0;
    // The loop steps by whole UTF-8 characters, so a multi-byte character is never cut.
    for (std::size_t i = 0; i < side.text->size(); i += regex::utf8CharLengthAt(*side.text, i)) {
        if (++characters > kMostCharacters) {
            out += "…";
            break;
        }
        const char c = (*side.text)[i];
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out.append(*side.text, i, regex::utf8CharLengthAt(*side.text, i));
    }
    return out + "\"";
}

} // namespace

std::string differenceText(const ResultDifference& d, std::string_view chosenWord, std::string_view otherWord)
{
    // Indexes are shown from 1: match 0 reads as 第 1 个. Group 0, the whole match, adds no group
    // part.
    std::string text = "第 " + std::to_string(d.match + 1) + " 个匹配";
    if (d.group > 0)
        text += "的第 " + std::to_string(d.group) + " 组";
    text += "：" + shown(d.chosen, chosenWord) + "，" + shown(d.other, otherWord);
    // The same text found at another place says nothing by its text alone.
    if (d.chosen.text && d.other.text && *d.chosen.text == *d.other.text)
        text += "（位置不同）";
    return text;
}

std::vector<std::optional<Flavor>> comparedFlavors()
{
    std::vector<std::optional<Flavor>> all;
    // The rows' order is the order of flavorWords.
    for (const std::string_view word : flavorWords())
        all.push_back(*flavorFromWord(word));
    return all;
}

std::optional<ResultDifference> firstDifference(const regex::MatchSet& chosen, const regex::MatchSet& other)
{
    // Both loops run to the larger count, so a match or group that only one side has shows as a
    // difference. For example, with 3 matches against 2, match index 2 group 0 has text on one
    // side only.
    const std::size_t matches = std::max(chosen.count(), other.count());
    const std::size_t groups = std::max(chosen.groupCount(), other.groupCount());
    for (std::size_t i = 0; i < matches; ++i) {
        for (std::size_t j = 0; j <= groups; ++j) {
            ResultDifference d{i, j, sideOf(chosen, i, j), sideOf(other, i, j)};
            if (!sameSide(d.chosen, d.other))
                return d;
        }
    }
    return std::nullopt;
}

FlavorComparison::FlavorComparison(const regex::SearchLimits& limits) : m_limits(limits) {}

// The runners' helpers are killed with them.
FlavorComparison::~FlavorComparison() = default;

ExpressionRunner& FlavorComparison::runner(std::optional<Flavor> flavor)
{
    std::lock_guard lock(m_mutex);
    // Made on first use under the mutex; the map node and the unique_ptr keep the runner's address
    // stable while later flavors are added.
    std::unique_ptr<ExpressionRunner>& slot = m_runners[flavor];
    if (!slot)
        slot = std::make_unique<ExpressionRunner>(m_limits);
    return *slot;
}

void FlavorComparison::requestCancel()
{
    // The lock keeps the map from changing while every existing runner is cancelled.
    std::lock_guard lock(m_mutex);
    m_cancelled.store(true);
    for (auto& [flavor, runner] : m_runners)
        runner->requestCancel();
}

std::vector<FlavorOutcome> FlavorComparison::compare(const ComparisonRequest& request)
{
    const std::vector<std::optional<Flavor>> all = comparedFlavors();
    std::vector<FlavorOutcome> rows(all.size());
    std::vector<ExpressionRunner*> runners;
    {
        // runner() takes the mutex itself, so it is called before the lock here; std::mutex cannot
        // be locked twice by one thread.
        for (const auto flavor : all)
            runners.push_back(&runner(flavor));
        std::lock_guard lock(m_mutex);
        // Clears a cancel left from an earlier comparison.
        m_cancelled.store(false);
        for (ExpressionRunner* r : runners)
            r->resetCancel();
    }
    // A null subject is compared as an empty text.
    const auto subject = request.subject ? request.subject : std::make_shared<const std::string>();
    // Checked once here, since the dialect's search takes the subject as already valid UTF-8.
    if (!regex::isValidUtf8(*subject)) {
        // Every engine would refuse it alike; say so once per row instead of running any.
        for (std::size_t i = 0; i < all.size(); ++i) {
            rows[i].flavor = all[i];
            rows[i].problem = RunProblem{EngineErrorKind::BadExpression, messages::badExpression(), {}, {}};
        }
        return rows;
    }

    // Identity of the pointer, not of the bytes: the same object keeps version 1, and a new string
    // with equal bytes moves it to 2.
    if (subject != m_lastSubject) {
        m_lastSubject = subject;
        ++m_subjectVersion;
    }
    RunSettings settings;
    settings.subjectVersion = m_subjectVersion;
    settings.global = request.global;
    settings.multiline = request.multiline;
    settings.ignoreCase = request.ignoreCase;
    {
        // The jthreads join at the end of this block, so every row is complete before it is read.
        // Each thread writes only rows[i] and uses only runners[i], so no runner is shared between
        // threads.
        std::vector<std::jthread> threads;
        threads.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            threads.emplace_back([&, i] {
                FlavorOutcome& row = rows[i];
                row.flavor = all[i];
                RunSettings own = settings;
                own.flavor = all[i];
                // The time covers the search alone, including a helper's start on first use.
                const auto started = std::chrono::steady_clock::now();
                RunProblem problem;
                row.matches = runners[i]->search(request.pattern, subject, own, problem);
                row.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
                if (!row.matches)
                    row.problem = std::move(problem);
            });
        }
    }

    // When request.chosen is none, this finds the program's dialect row.
    const auto chosen = std::find_if(rows.begin(), rows.end(),
                                     [&](const FlavorOutcome& row) { return row.flavor == request.chosen; });
    for (FlavorOutcome& row : rows) {
        // Rows that failed keep their own problem.
        if (m_cancelled.load() && !row.problem) {
            // A row that ended as the cancel came is not shown as if the comparison had finished.
            row.matches.reset();
            row.problem = RunProblem{EngineErrorKind::Cancelled, {}, {}, {}};
        }
    }
    // With no chosen row, or one that failed, every row keeps same false.
    if (chosen == rows.end() || !chosen->matches)
        return rows;
    for (FlavorOutcome& row : rows) {
        if (!row.matches)
            continue;
        // The chosen row held against itself finds no difference, so its same is true.
        row.difference = firstDifference(*chosen->matches, *row.matches);
        row.same = !row.difference;
    }
    return rows;
}

std::vector<FlavorOutcome>
FlavorComparison::compare(const ComparisonRequest& request, const std::vector<std::shared_ptr<const std::string>>& texts)
{
    std::vector<FlavorOutcome> rows;
    ComparisonRequest one = request;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        one.subject = texts[t];
        std::vector<FlavorOutcome> found = compare(one);
        for (FlavorOutcome& row : found)
            row.text = t;
        // The first text's rows are taken whole. A later row replaces one only while that one
        // still agrees and the new one does not, so the first text where a flavor fails or differs
        // stays: a flavor agreeing on text 0, differing on 1 and on 2 keeps text 1.
        if (rows.empty()) {
            rows = std::move(found);
        } else {
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].same && !found[i].same)
                    rows[i] = std::move(found[i]);
        }
        // Checked after the current text's rows are merged.
        if (m_cancelled.load())
            break;
    }
    return rows;
}

ConversionCheck checkConversion(std::string_view original, std::string_view translation, Flavor flavor,
                                const RunSettings& settings,
                                const std::vector<std::shared_ptr<const std::string>>& texts,
                                const regex::SearchLimits& limits)
{
    ConversionCheck check;
    // Fresh runners on each call, so no helper stays warm between checks.
    ExpressionRunner program(limits), target(limits);
    RunSettings own = settings, theirs = settings;
    // The original runs in the program's dialect and the translation in the target flavor, with
    // all other settings shared.
    own.flavor.reset();
    theirs.flavor = flavor;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // Ends at the first text where either side fails or they differ, with text naming it; when
        // all agree, text is the last index, or 0 for an empty list.
        check.text = t;
        RunProblem problem;
        const auto expected = program.search(original, texts[t], own, problem);
        if (!expected) {
            check.originalProblem = problem;
            return check;
        }
        const auto found = target.search(translation, texts[t], theirs, problem);
        if (!found) {
            check.translationProblem = problem;
            return check;
        }
        // The original stands as the chosen side.
        check.difference = firstDifference(*expected, *found);
        if (check.difference)
            return check;
    }
    return check;
}

} // namespace nimra::engines
