#pragma once

#include "cli/Output.h"
#include "engines/ExpressionRunner.h"

#include <string>
#include <vector>

// `nimra-re match`: the matches of an expression in files or standard input.
namespace nimra::cli {

enum class MatchOutput { Human, OnlyMatches, Count, Json };

struct MatchRequest {
    std::string pattern;
    std::vector<std::string> files; // "-" for standard input; empty means standard input
    engines::RunSettings settings;
    MatchOutput output = MatchOutput::Human;
    Palette palette;
};

// Exit status: 0 something matched, 1 nothing did, 2 an error (told on err).
int runMatch(const MatchRequest& request, Output& out, Output& err);

// Whether searching a text piece by piece, each ending after a line feed, finds exactly the
// matches of one search over the whole: no match and nothing a lookaround looks at can hold a
// line break, and nothing depends on where the text starts or ends.
bool searchesByLine(std::string_view pattern, const engines::RunSettings& settings);

} // namespace nimra::cli
