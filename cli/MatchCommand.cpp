#include "cli/MatchCommand.h"

#include "cli/InputReader.h"
#include "dialect/ExpressionCheck.h"
#include "engines/FlavorWords.h"
#include "text/Utf8Check.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace nimra::cli {
namespace {

using Json = nlohmann::ordered_json;

// Small enough that a piece stays in the cache and the literal search needs no trial run to
// choose its way (measured: pieces of 256 KiB took a quarter less processor time than pieces of
// 1 MiB, and half that of 512 KiB, for the e-mail and alternation cases of bench/bench_cli.py),
// large enough that compiling the expression once per piece costs next to nothing.
constexpr std::size_t kPieceBytes = 256 << 10;

std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json problemJson(const engines::RunProblem* problem, std::string_view message)
{
    return Json{{"offset", problem && problem->offset ? Json(*problem->offset) : Json(nullptr)},
                {"message", message}};
}

// Where the matches of one input are, as the output needs them: the line and column of a match
// for people, code points from the input's start for scripts. Matches come in order, so each
// count goes on from the previous match instead of from the start.
class Places {
public:
    void startPiece(const std::string& piece)
    {
        m_piece = &piece;
        m_at = 0;
    }
    // Moves to byte offset `to` of the current piece.
    void advance(std::size_t to)
    {
        const std::string& text = *m_piece;
        while (m_at < to) {
            const void* lf = std::memchr(text.data() + m_at, '\n', to - m_at);
            if (!lf) {
                const std::size_t characters = regex::codePointCount(std::string_view(text).substr(m_at, to - m_at));
                m_column += characters;
                m_codePoints += characters;
                m_at = to;
                break;
            }
            const auto next = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
            m_codePoints += regex::codePointCount(std::string_view(text).substr(m_at, next - m_at));
            ++m_line;
            m_column = 0;
            m_at = next;
        }
    }
    // At the end of a piece, which ends after a line feed or at the input's end.
    void finishPiece() { advance(m_piece->size()); }
    std::size_t line() const { return m_line; }
    std::size_t column() const { return m_column + 1; }
    std::size_t codePoints() const { return m_codePoints; }

private:
    const std::string* m_piece = nullptr;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_column = 0;
    std::size_t m_codePoints = 0;
};

class MatchRun {
public:
    MatchRun(const MatchRequest& request, Output& out, Output& err)
        : m_request(request), m_out(out), m_err(err), m_runner(regex::SearchLimits{}),
          m_flavorWord(engines::flavorWord(request.settings.flavor))
    {
    }

    int run()
    {
        if (const auto problem = m_runner.check(m_request.pattern, m_request.settings)) {
            reportExpression(*problem);
            return 2;
        }
        m_byLine = searchesByLine(m_request.pattern, m_request.settings);
        std::vector<std::string> files = m_request.files;
        if (files.empty())
            files.push_back("-");
        m_namesShown = files.size() > 1;
        for (const std::string& name : files) {
            input(name);
            if (m_out.closed())
                break;
        }
        return m_failed ? 2 : m_matched ? 0 : 1;
    }

private:
    void reportExpression(const engines::RunProblem& problem)
    {
        if (m_request.output == MatchOutput::Json) {
            m_out << dump(Json{{"ok", false}, {"error", problemJson(&problem, problem.message)}}) << "\n";
            return;
        }
        const std::string& text = problem.pointText.empty() ? problem.message : problem.pointText;
        m_err << "nimra-re: " << (problem.offset ? "表达式有误：" : "")
              << text << "\n";
    }

    void reportInput(const std::string& name, const std::string& message, const engines::RunProblem* problem)
    {
        m_failed = true;
        if (m_request.output == MatchOutput::Json) {
            // Matches already written stand; the object says at its end that the input failed.
            if (m_jsonOpen)
                m_out << "],\"ok\":false,\"error\":" << dump(problemJson(problem, message)) << "}\n";
            else
                m_out << dump(Json{{"ok", false}, {"flavor", m_flavorWord}, {"file", name},
                                   {"error", problemJson(problem, message)}})
                      << "\n";
            m_jsonOpen = false;
            return;
        }
        m_err << "nimra-re: " << name << ": " << message << "\n";
    }

    void input(const std::string& name)
    {
        std::string problem;
        std::unique_ptr<InputReader> reader = InputReader::open(name, problem);
        if (!reader) {
            reportInput(name, problem, nullptr);
            return;
        }
        m_count = 0;
        m_places = Places();
        bool done = false;
        while (!done && !m_out.closed()) {
            const bool read =
                m_byLine ? reader->next(m_piece, kPieceBytes, problem) : reader->rest(m_piece, problem);
            if (!read) {
                reportInput(name, problem, nullptr);
                return;
            }
            const bool last = !m_byLine || reader->atEnd();
            engines::RunProblem failure;
            // The piece's memory is used again for the next one, so the search only borrows it:
            // the engine's results are dropped by its next search, before the piece changes.
            const std::shared_ptr<const std::string> subject(std::shared_ptr<const std::string>(), &m_piece);
            const auto set = m_runner.search(m_request.pattern, subject, m_request.settings, failure);
            if (!set) {
                m_out.flush();
                reportInput(name, failure.message, &failure);
                return;
            }
            m_places.startPiece(*subject);
            for (std::size_t i = 0; i < set->count() && !m_out.closed(); ++i) {
                // An empty match at the end of a piece that is not the last is the next
                // piece's first.
                if (!last && set->start(i) == subject->size())
                    break;
                show(name, *set, i);
                if (!m_request.settings.global) {
                    done = true;
                    break;
                }
            }
            if (m_request.output == MatchOutput::Human || m_request.output == MatchOutput::Json)
                m_places.finishPiece();
            done = done || last;
            if (reader->live())
                m_out.flush();
        }
        if (m_count > 0)
            m_matched = true;
        finishInput(name);
    }

    void show(const std::string& name, const regex::MatchSet& set, std::size_t i)
    {
        ++m_count;
        switch (m_request.output) {
        case MatchOutput::Count: return;
        case MatchOutput::OnlyMatches:
            m_out << set.match(i) << "\n";
            return;
        case MatchOutput::Json: {
            m_places.advance(set.start(i));
            const std::size_t start = m_places.codePoints();
            const std::string_view text = set.match(i);
            Json groups = Json::array();
            for (std::size_t j = 1; j <= set.groupCount(); ++j)
                groups.push_back(groupSet(set, i, j) ? Json(std::string(set.group(i, j))) : Json(nullptr));
            openJson(name);
            m_out << (m_count > 1 ? "," : "")
                  << dump(Json{{"start", start},
                               {"end", start + regex::codePointCount(text)},
                               {"text", std::string(text)},
                               {"groups", std::move(groups)}});
            return;
        }
        case MatchOutput::Human: break;
        }
        m_places.advance(set.start(i));
        const Palette& p = m_request.palette;
        std::string line = p.file(name);
        line += ':';
        line += p.place(std::to_string(m_places.line()) + ":" + std::to_string(m_places.column()));
        line += ": ";
        line += p.match(visible(set.match(i)));
        for (std::size_t j = 1; j <= set.groupCount(); ++j) {
            line += '\t';
            line += p.group("$" + std::to_string(j) + "=" +
                            (groupSet(set, i, j) ? visible(set.group(i, j)) : std::string("（未参与）")));
        }
        line += '\n';
        m_out << line;
    }

    static bool groupSet(const regex::MatchSet& set, std::size_t i, std::size_t j)
    {
        // An unset group reads as an empty view with no place in the subject.
        const std::string_view g = set.group(i, j);
        return g.data() != nullptr;
    }

    // An input's object is written as its matches are found, so that an input of millions of
    // matches is never held whole; "ok" comes after them, when it is known.
    void openJson(const std::string& name)
    {
        if (m_jsonOpen)
            return;
        const std::string head = dump(Json{{"flavor", m_flavorWord}, {"file", name}});
        m_out << std::string_view(head).substr(0, head.size() - 1) << ",\"matches\":[";
        m_jsonOpen = true;
    }

    void finishInput(const std::string& name)
    {
        switch (m_request.output) {
        case MatchOutput::Count:
            if (m_namesShown)
                m_out << name << ":";
            m_out << std::to_string(m_count) << "\n";
            return;
        case MatchOutput::Json:
            openJson(name);
            m_out << "],\"ok\":true}\n";
            m_jsonOpen = false;
            return;
        case MatchOutput::Human:
        case MatchOutput::OnlyMatches: return;
        }
    }

    const MatchRequest& m_request;
    Output& m_out;
    Output& m_err;
    engines::ExpressionRunner m_runner;
    std::string m_flavorWord;
    bool m_byLine = false;
    bool m_namesShown = false;
    bool m_matched = false;
    bool m_failed = false;
    std::size_t m_count = 0;
    bool m_jsonOpen = false;
    Places m_places;
    std::string m_piece;
};

} // namespace

bool searchesByLine(std::string_view pattern, const engines::RunSettings& settings)
{
    // The helpers' engines read their own syntax, which the model does not know.
    if (settings.flavor)
        return false;
    const regex::DialectOptions options{settings.ignoreCase, settings.multiline};
    const regex::ExpressionTree tree = regex::readExpression(pattern, options);
    if (!tree.ok || tree.newlineChanged)
        return false;
    if (regex::analyseExpression(tree, options).canMatchLineBreak)
        return false;
    for (const regex::ExpressionNode& node : tree.nodes) {
        switch (node.kind) {
        case regex::NodeKind::Anchor: {
            // ^ and $ of 多行模式 hold at a piece's start and end just as after and before the
            // line feed there; every other anchor sees the whole text's start or end.
            const bool lineAnchor =
                node.anchor == regex::AnchorKind::LineStart || node.anchor == regex::AnchorKind::LineEnd;
            if (!lineAnchor || !(regex::effectiveFlags(node, options) & regex::inline_flag::Multiline))
                return false;
            break;
        }
        case regex::NodeKind::Unexplained: return false; // verbs, conditionals, recursion...
        default: break;
        }
    }
    return true;
}

int runMatch(const MatchRequest& request, Output& out, Output& err)
{
    return MatchRun(request, out, err).run();
}

} // namespace nimra::cli
