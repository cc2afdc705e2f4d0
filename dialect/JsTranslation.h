#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The program's default dialect is JavaScript's (without the u flag). PCRE2 reads many of its
// constructs differently: \s is ASCII, \v is any vertical space, . and multiline ^ $ do not know
// U+2028 and U+2029, an empty class cannot be repeated, and escapes such as \z \A \h \K \Q \p{L}
// mean something where JavaScript reads only the letter. The translation rewrites those pieces
// into PCRE2 text with exactly JavaScript's meaning and leaves everything else as it is, so group
// numbers and names stay the user's; offsets in the translation map back to the user's text.
namespace nimra::regex {

// One stretch of the user's expression that reads differently in the translation.
struct TranslatedSpan {
    std::size_t userBegin = 0, userEnd = 0; // in the user's expression
    std::size_t begin = 0, end = 0;         // in the translation
};

struct JsTranslation {
    std::string text;                  // what PCRE2 compiles
    std::vector<TranslatedSpan> spans; // rewritten stretches, in order
    // A backreference with a quantifier: PCRE2 10.42's JIT fails such an expression when the
    // group is unset, where the interpreter (and JavaScript) match.
    bool quantifiedBackreference = false;
    // The expression has ., or ^ or $ with multiline: its meaning depends on which line
    // terminators the subject holds.
    bool readsLineTerminators = false;

    // The offset in the user's expression for an offset in the translation (a compile error's
    // position): inside a rewritten stretch, its beginning.
    std::size_t userOffset(std::size_t offset) const;
};

// Which line terminators the subject may hold. OnlyLf: none but LF, where PCRE2's own ., ^ and $
// (compiled with newline LF and ALT_CIRCUMFLEX) already mean what JavaScript's do.
enum class LineBreaks { Any, OnlyLf };

// multiline: ^ and $ match at line terminators (\n, \r, U+2028, U+2029), as with JavaScript's
// m flag; otherwise only at the ends of the subject.
JsTranslation translateJavaScript(std::string_view pattern, bool multiline,
                                  LineBreaks breaks = LineBreaks::Any);

// True when LF is the subject's only line terminator (no CR, U+2028 or U+2029).
bool onlyLfBreaks(std::string_view subject);

struct ExpressionTree;

// True when JavaScript refuses the construct at node (an index into tree.nodes), which the
// program accepts with PCRE2's meaning: possessive quantifiers, atomic groups, inline options,
// comments, conditionals, verbs, recursion, a repeated lookbehind, PCRE2's spellings of named
// groups and references.
bool javascriptLacks(const ExpressionTree& tree, int node);

// True when node, as the model reads it in PCRE2's terms, holds an escape that JavaScript (and
// so the program) reads as a mere letter: \z \A \h \K \Q \p{L}, \c before a non-letter...
bool javascriptReadsAsLetter(const ExpressionTree& tree, int node);

} // namespace nimra::regex
