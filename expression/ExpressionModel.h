#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The expression as the user typed it, read into a tree in the program's own dialect (PCRE2
// with UTF, JavaScript-like \u \x escapes, no UCP, ANYCRLF newlines). Every node keeps its exact
// byte span, so a view can point at it and a translator can rewrite it piece by piece.
// Reading never fails: an expression PCRE2 refuses still gives the tree of what could be read,
// with PCRE2's own error code and offset beside it.
namespace nimra::regex {

// How a backslash is read. PCRE2 reads its own escapes (\A, \h, \Q…\E, \p{L}...). JavaScript
// without the u flag, the program's own dialect, reads an escape it lacks as the character
// itself (\A is "A", \p{L} is "p{L}"), \k as a letter unless a group is named, a number above
// the count of groups as an octal escape or a digit, and [:alpha:] as plain characters. PHP
// reads PCRE2's escapes with Unicode classes (its /u turns on UCP): \d takes every decimal
// digit, \w every letter. Python's re reads its own short list of escapes (an escape it does not
// know is an error, \Z is the very end, \v a vertical tab) with Unicode classes. RE2 (and Go)
// and Java read theirs the same way with ASCII classes: RE2 has no backreferences, \Z, \h or \R;
// Java has no \K or \g. JavaScript with its u flag (the JavaScript flavor) knows a few letters,
// \u{…} and \p{…}, and refuses every other escape but those of its syntax characters.
enum class EscapeReading { Pcre2, JavaScript, Php, Python, Re2, Java, JavaScriptUnicode, Ruby };

// The toolbar options that change what an expression means, and how its escapes are read.
struct DialectOptions {
    bool caseless = false;
    bool multiline = false;
    EscapeReading reading = EscapeReading::Pcre2;
};

enum class NodeKind {
    Sequence,      // items one after the other (a branch); children in order
    Alternation,   // branches separated by |; every child is a Sequence
    Literal,       // one or more characters matched as they are
    CharClass,     // [...] or a single class escape such as \d or \p{Greek}
    AnyChar,       // . or \N
    Anchor,        // ^ $ \A \z \Z \G
    WordBoundary,  // \b \B
    Group,         // (...) of every GroupKind; its one child is the body
    Quantifier,    // children[0] is the repeated item
    Backreference, // \1 \g{-1} \k<name> (?P=name)
    InlineOptions, // (?i) (?-s) (?^) ... up to the end of the enclosing group
    Unexplained,   // what PCRE2 accepts but the model does not explain; text holds it as written
};

enum class GroupKind {
    Capturing,
    NonCapturing,
    Atomic,
    LookaheadPositive,
    LookaheadNegative,
    LookbehindPositive,
    LookbehindNegative,
};

enum class AnchorKind {
    LineStart,            // ^
    LineEnd,              // $
    TextStart,            // \A
    TextEnd,              // \z
    TextEndOrLastNewline, // \Z
    MatchStart,           // \G
};

enum class QuantifierMode { Greedy, Lazy, Possessive };

// Inline option bits, as (?imnsxJU) set them.
namespace inline_flag {
enum : unsigned {
    Caseless = 1u << 0,      // i
    Multiline = 1u << 1,     // m
    DotAll = 1u << 2,        // s
    Extended = 1u << 3,      // x
    ExtendedMore = 1u << 4,  // xx
    NoAutoCapture = 1u << 5, // n
    DupNames = 1u << 6,      // J
    Ungreedy = 1u << 7,      // U
};
}

struct ClassItem {
    enum class Kind {
        Char,   // first
        Range,  // first to last
        Escape, // a class escape as written: \d \W \s \h \v \p{L} \P{^Greek} ...
        Posix,  // [:alpha:]; text holds the name
    };
    Kind kind = Kind::Char;
    char32_t first = 0;
    char32_t last = 0;
    std::string text;
    bool negated = false; // \D \W \S \H \V \P{..}, \p{^..}, [:^alpha:]
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct ExpressionNode {
    NodeKind kind = NodeKind::Sequence;
    std::size_t begin = 0; // byte span [begin, end) in the expression
    std::size_t end = 0;
    int parent = -1;
    std::vector<int> children;

    // Literal: the characters matched, UTF-8 (escapes resolved). Unexplained: its text as
    // written. InlineOptions and a group with options, as in (?i-s:...): the option letters.
    std::string text;

    // CharClass: [^...], or an escape such as \D; WordBoundary: \B.
    bool negated = false;
    // CharClass: written in brackets (items lists the members) rather than as one escape
    // (items holds that one Escape item).
    bool bracketed = false;
    std::vector<ClassItem> items;

    AnchorKind anchor = AnchorKind::LineStart;

    GroupKind group = GroupKind::NonCapturing;
    // Capturing group: its number. Backreference: the group it names, once resolved (0 when a
    // name is unknown).
    int number = 0;
    // Capturing group or backreference by name: the name. Conditional (Unexplained): its
    // condition as written, e.g. "1", "<name>", "R", "DEFINE" (empty when it is an assertion,
    // which is then children[0]).
    std::string name;

    // Quantifier: min..max times, max -1 when unbounded.
    int min = 0;
    int max = -1;
    QuantifierMode mode = QuantifierMode::Greedy;

    // Inline options forced on and off where the node stands (relative to the dialect).
    unsigned flagsOn = 0;
    unsigned flagsOff = 0;

    // False on a piece PCRE2 refuses (a missing ")", a quantifier with nothing to repeat, a bad
    // escape...), read as well as could be.
    bool valid = true;
};

struct ExpressionTree {
    std::string pattern;
    // Nodes in pre-order: the root is 0 and every node comes before its descendants.
    std::vector<ExpressionNode> nodes;
    int root = -1;
    int captureCount = 0;
    std::vector<std::string> groupNames; // index = group number, "" unnamed (index 0 unused)

    // What PCRE2 says, compiled with the program's options (filled by the dialect's check).
    bool ok = false;
    int errorCode = 0;           // PCRE2's compile error code when not ok
    std::size_t errorOffset = 0; // bytes
    std::string errorMessage;    // PCRE2's own words (English)
    // The model found nothing it knows to be refused. Agrees with ok except where PCRE2 refuses
    // on grounds the reading does not check (an unknown property name, a lookbehind that is
    // not fixed length, a reference to a missing group...).
    bool readCleanly = true;

    EscapeReading reading = EscapeReading::Pcre2;

    // Settings made at the very start of the expression, like (*UCP) or (*LF).
    bool ucp = false;
    bool newlineChanged = false;

    // The deepest node whose span holds the character at byteOffset (an offset at or past the
    // end is read as the last character); -1 for an empty expression.
    int innermostAt(std::size_t byteOffset) const;
    std::string_view textOf(int node) const;
};

// Inline options on a node merged with the dialect's: the inline_flag bits in force there.
unsigned effectiveFlags(const ExpressionNode& node, const DialectOptions& options);

// The tree alone: tree.ok stays false until an engine has checked it. Views and facts take
// the checked tree from dialect/ExpressionCheck.h (readExpression).
ExpressionTree parseExpression(std::string_view pattern,
                               EscapeReading reading = EscapeReading::Pcre2);

// Facts later work needs.

// Every match contains at least one of the alternatives (UTF-8). When caseless, compare as
// PCRE2 does in UTF mode: by Unicode simple case folding, so "k" also stands for U+212A
// (KELVIN SIGN) and "s" for U+017F (LONG S), not only by ASCII case.
struct RequiredLiteral {
    std::vector<std::string> alternatives;
    bool caseless = false;
};

// Two quantified parts that can match the same text: one inside the other (nested) or one after
// the other. Backtracking tries every way of dividing a text between them. Nested: outer is a
// repeating Quantifier; inner is a repeating Quantifier inside it whose text the iterations
// can share, as in (a+)+ or (.*a){12}, or an Alternation inside it whose branches match the same
// text, as in (a|a)*. Adjacent: outer and inner are two Quantifiers of one sequence, in order,
// with only optional parts between them, as in \d+\d*.
struct QuantifierOverlap {
    int outer = -1; // node indices
    int inner = -1;
    bool nested = false;
    std::string sample; // a short text both parts can match, e.g. "a"
};

// Facts of an expression PCRE2 accepts; for one it refuses, nothing is known (the defaults).
struct ExpressionFacts {
    // A match, or the text its lookarounds look at, can hold a CR or LF. True when unsure.
    bool canMatchLineBreak = true;
    // All of these hold together; empty when nothing is known for sure.
    std::vector<RequiredLiteral> required;
    std::vector<QuantifierOverlap> overlaps;
};

ExpressionFacts analyseExpression(const ExpressionTree& tree, const DialectOptions& options);

// A short description of one node in plain Chinese (UTF-8), for someone learning expressions.
std::string describeNode(const ExpressionTree& tree, int node, const DialectOptions& options);

} // namespace nimra::regex
