#pragma once

#include "expression/CharSet.h"
#include "expression/ExpressionModel.h"

#include <string>
#include <vector>

// The automaton the backtracking analysis reads: one state per character position of the
// expression (Glushkov's construction), state 0 standing before the first character.
namespace nimra::regex::detail {

struct AutomatonState {
    CharSet chars; // what the step into this state reads
    int node = -1; // the expression node it comes from (-1 for state 0)
    // The expression can end here with no assertion left to hold: a greedy engine that gets
    // here has its match, so ambiguity past this state costs nothing.
    bool acceptsFreely = false;
    // The expression can end here once its assertions hold.
    bool accepts = false;
};

struct Automaton {
    std::vector<AutomatonState> states;
    // Per state, the states one character further. An entry may stand twice: two different
    // choices of the engine (an inner repetition going on, or the outer one starting again)
    // that lead to the same place.
    std::vector<std::vector<int>> next;
    bool anchoredAtStart = false;
    // The whole expression can match the empty text with no assertion on the way.
    bool acceptsEmptyFreely = false;
    // Lookaround bodies: each is read as an expression of its own.
    std::vector<int> lookaroundBodies;
    // Why no verdict can be sure (a backreference, a piece the model does not explain), or
    // empty.
    std::string unknownReason;
    bool tooLarge = false;
};

// Builds the automaton of the subtree at root. maxStates bounds its size (tooLarge past it).
Automaton buildAutomaton(const ExpressionTree& tree, int root, const DialectOptions& options,
                         std::size_t maxStates, bool searchEveryStart);

} // namespace nimra::regex::detail
