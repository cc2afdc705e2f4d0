/*
 * Builds the cases that compare this regex dialect with JavaScript: a fixed table written by hand
 * and a stream of random cases drawn from a seed. Each case holds a pattern, a subject, a
 * replacement text and the g, i and m flags, plus an optional reason naming a difference the
 * dialect keeps on purpose. `row` turns a flag string into the three booleans. `Generator` builds
 * each pattern top-down through alternation, sequence, term and group, counting the capturing
 * groups and names it has opened so that back-references point at them. `randomCases` draws every
 * case in order from one generator, so the same seed and count give the same list on the same
 * standard library.
 */
#include "JsDifferentialCases.h"

#include <random>

namespace nimra::regex::jsdiff {
namespace {

// Reasons of the differences the dialect keeps on purpose (the README's dialect section).
constexpr const char* kCaptureReset = "captures are not reset on each repetition";
constexpr const char* kEmptyIteration = "an empty iteration ends a loop";
constexpr const char* kCaseFolding = "ignore-case folding goes beyond ASCII";
constexpr const char* kAstral = "characters beyond U+FFFF count as one character";
constexpr const char* kLookbehind = "lookbehind must have a bounded length";
// Only these six constants, or null, are ever passed as a known difference, so the stored pointer
// always refers to a string literal with static storage.
constexpr const char* kPcre2Only = "PCRE2-only syntax is accepted";

// Each flag is read by whether its letter is present, so order, repeats and unknown letters do not
// matter. For example, "gi" sets global and ignoreCase and leaves multiline false, and "" clears
// all three. The default replacement "[$&]" wraps each match in brackets, and a null known means
// no accepted difference is claimed for the case.
Case row(std::string pattern, std::string subject, std::string_view flags,
         std::string replacement = "[$&]", const char* known = nullptr)
{
    Case c;
    c.pattern = std::move(pattern);
    c.subject = std::move(subject);
    c.replacement = std::move(replacement);
    c.global = flags.find('g') != std::string_view::npos;
    c.ignoreCase = flags.find('i') != std::string_view::npos;
    c.multiline = flags.find('m') != std::string_view::npos;
    c.knownDifference = known;
    return c;
}

} // namespace

// Returns a new vector on each call, grouped by topic as the inline headings show. Some cases
// carry a reason constant and all others carry null.
std::vector<Case> tableCases()
{
    // Several subjects are split into adjacent literals, as in "\xE2\x80\xA8" "b", because a hex
    // escape in C++ keeps consuming hex digits: "\xA8b" would be read as a single escape, not A8
    // followed by b. "a\0b" is wrapped in std::string with an explicit length of 3 because
    // building it from a plain char pointer would stop at the NUL.
    return {
        // Characters and escapes.
        row("abc", "xabcabc", "g"),
        row("中文", "这是中文吗中文", "g"),
        row("\\t\\n\\r\\f", "a\t\n\r\fb", "g"),
        row("\\v",
            "a\x0B\n\r\x0C\xC2\x85\xE2\x80\xA8"
            "b",
            "g"),
        row("[\\v]+",
            "a\x0B\n\r\x0C\xE2\x80\xA8"
            "b",
            "g"),
        row("\\0", std::string("a\0b", 3), "g"),
        row("\\x41\\x4", "Ax4 A", "g"),
        row("\\u4e2d\\u12", "中u12", "g"),
        row("\\u{41}", "A uuu", "g"),
        row("\\u{2}", "A uu", "g"),
        row("\\cJ\\cj", "\n\n", "g"),
        row("\\c1", "\\c1 c1", "g"),
        row("\\c", "\\c", "g"),
        row("[\\c1]", "\x11 c 1", "g"),
        row("[\\c_]+", "\x1F\\c_", "g"),
        row("[\\c*]+", "\\c*", "g"),
        row("\\/\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", "/.*+?()[]{}|^$\\", "g"),
        row("\\z", "z a", "g"),
        row("\\a\\e", "ae \x07\x1B", "g"),
        row("\\A", "A a", "g"),
        row("\\Z", "Z a", "g"),
        row("\\h", "h \t", "g"),
        row("\\H", "H h", "g"),
        row("\\R", "R \r\n", "g"),
        row("\\K", "K a", "g"),
        row("a\\Kb", "aKb ab", "g"),
        row("\\Qa.b\\E", "Qa.bE Qaxb", "g"),
        row("\\G", "G", "g"),
        row("\\N", "N\n", "g"),
        row("\\X", "X", "g"),
        row("\\C", "C", "g"),
        row("\\V", "V a", "g"),
        row("\\o", "o", "g"),
        row("\\g", "g", "g"),
        row("\\i\\j\\l\\m\\q\\y", "ijlmqy", "g"),
        row("\\p{L}", "p{L} a", "g"),
        row("\\P{L}+", "P{L}", "g"),
        row("\\p{2}", "pp p", "g"),
        row("\\E", "E", "g"),
        row("\\8\\9", "89", "g"),
        row("\\1", "\x01 1", "g"),
        row("\\01", "\x01", "g"),
        row("\\101", "A", "g"),
        row("\\377", "\xC3\xBF", "g"),
        row("[\\b]",
            "a\x08"
            "b",
            "g"),
        row("[\\z\\a]+", "za", "g"),
        row("[\\h\\R]+", "hR\t", "g"),
        row("[\\p{L}]+", "p{L}", "g"),
        row("[\\Q]", "Q", "g"),
        // Character classes.
        row("[abc]+", "xaabcx", "g"),
        row("[^abc]+", "xaabcxy", "g"),
        row("[a-c]+", "abcd", "g"),
        row("[-a]+", "-a-", "g"),
        row("[a-]+", "-a-", "g"),
        row("[\\d-z]+", "1-z", "g"),
        row("[\\w-]+", "a-b c", "g"),
        row("[]]", "]", "g"),
        row("[]a]", "a]", "g"),
        row("[^]]", "a]", "g"),
        row("a[]b", "ab", "g"),
        row("a[]*b", "ab", "g"),
        row("a[]?b", "ab", "g"),
        row("a[]{0,2}b", "ab", "g"),
        row("a[]+b", "ab", "g"),
        row("[^]", "a\nb", "g"),
        row("[^]*", "a\nb", "g"),
        row("a[^]b", "a\nb", "g"),
        row("(?<=[])a", "a", "g"),
        row("(?<![])a", "ba", "g"),
        row("(?<=[^])a", "ba", "g"),
        row("[]|x", "x", "g"),
        row("[\\s]+",
            "a \xE3\x80\x80"
            "b",
            "g"),
        row("[\\S]+",
            "a \xE3\x80\x80"
            "b",
            "g"),
        row("[^\\s]+",
            "a \xE3\x80\x80"
            "b",
            "g"),
        row("[^\\S]+",
            "a \xE3\x80\x80"
            "b",
            "g"),
        row("[a\\S]+",
            " a\xE3\x80\x80"
            "b",
            "g"),
        row("[^a\\S]+",
            "a \xE3\x80\x80"
            "b",
            "g"),
        row("[\\s\\S]+", "a \nb", "g"),
        row("[\\d\\D]+", "a1", "g"),
        row("[\\w\\W]+", "a中", "g"),
        row("[^\\d]+", "12ab3", "g"),
        row("[a-z]+", "aBc", "gi"),
        row("[^a-z]+", "aBc1", "gi"),
        // Classes of characters.
        row("\\d+", "12 ١٢ ３", "g"),
        row("\\D+", "12ab", "g"),
        row("\\w+", "ab_1中é", "g"),
        row("\\W+", "ab 中é", "g"),
        row("\\s", "a\xE3\x80\x80", "g"),
        row("\\s",
            "\t\n\x0B\x0C\r \xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
            "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\xEF\xBB\xBF",
            "g"),
        row("\\s", "\xC2\x85\xE1\xA0\x8E\xE2\x80\x8B", "g"),
        row("\\S+",
            "a\xE3\x80\x80"
            "b\xC2\xA0"
            "c\xEF\xBB\xBF"
            "d\xC2\x85",
            "g"),
        row("\\S", "\xE2\x80\xA8\xE2\x80\xA9", "g"),
        row(".",
            "a\nb\rc\xE2\x80\xA8"
            "d\xE2\x80\xA9"
            "e\xC2\x85"
            "f\x0B",
            "g"),
        row(".+",
            "中文\xE3\x80\x80"
            "abc",
            "g"),
        row("a.c", "abc a\nc", "g"),
        row("[.]", "a.", "g"),
        // Quantifiers.
        row("a*", "aaba", "g"),
        row("a+?", "aaa", "g"),
        row("a??b", "ab", "g"),
        row("a{2}", "aaaaa", "g"),
        row("a{2,}", "aaaaa", "g"),
        row("a{2,3}", "aaaaaaa", "g"),
        row("a{2,3}?", "aaaaaaa", "g"),
        row("a{", "a{", "g"),
        row("a{1", "a{1", "g"),
        row("a{1,", "a{1,", "g"),
        row("a{,2}", "a{,2}", "g"),
        row("{", "{", "g"),
        row("}", "}", "g"),
        row("]", "]", "g"),
        row("x{1}{2}", "xx", "g"),
        row("a**", "a", "g"),
        row("a{2,1}", "aa", "g"),
        row("*a", "a", "g"),
        row("(?:ab)+", "ababab", "g"),
        row("(?:)", "ab", "g"),
        row("x*", "a中", "g"),
        // Groups and backreferences.
        row("(a)(b)?", "ab a", "g", "<$1|$2>"),
        row("(a)|(b)", "ab", "g", "<$1|$2>"),
        row("(?<year>\\d{4})-(?<month>\\d\\d)", "2026-12", "g", "$<month>/$<year>"),
        row("(?<n>b)", "abc", "g", "$<n>"),
        row("(?<n>b)", "abc", "g", "$<m>|$<n"),
        row("(b)", "abc", "g", "$<n>"),
        row("(?<n>a)\\k<n>", "aa", "g", "$<n>"),
        row("\\k<n>(?<n>a)", "aa", "g"),
        row("\\k", "k", "g"),
        row("(a)\\1", "aa aA", "g"),
        row("(a)\\1", "aa aA", "gi"),
        row("\\1(a)", "aa", "g", "<$1>"),
        row("(a)?\\1b", "b", "g", "<$1>"),
        row("(a)?\\1+b", "b ab aab", "g", "<$1>"),
        row("(a)?\\1*b", "b", "g", "<$1>"),
        row("(a)?\\1{2,}c", "c aaac", "g", "<$1>"),
        row("(a)|\\1b", "b", "g"),
        row("(?:(a)|b)\\1", "aa b", "g"),
        row("((a)|b)+", "ab", "g", "<$1|$2>", kCaptureReset),
        row("(?:(a)|b)+", "ab", "g", "<$1>", kCaptureReset),
        row("(?:(a)|(b))+", "ab", "g", "<$1|$2>", kCaptureReset),
        row("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)\\11", "abcdefghijkk", "g", "$11$10$1"),
        row("(a)\\10", "a\x08", "g", "$10"),
        row("(a)", "a", "g", "$01|$0|$2|$$|$`|$'|$"),
        row("(?:a|(b))*", "ab", "g", "<$1>"),
        row("(a*)*", "b", "g", "<$1>", kEmptyIteration),
        row("(a*)+", "b", "g", "<$1>"),
        row("(?:a*?)*?b", "ab", "g"),
        row("(a|ab)(c|bcd)(d*)", "abcd", "g", "$1-$2-$3"),
        // Lookaround.
        row("a(?=b)", "ab ac", "g"),
        row("a(?!b)", "ab ac", "g"),
        row("(?<=a)b", "ab cb", "g"),
        row("(?<!a)b", "ab cb", "g"),
        row("(?<=a|bc)d", "ad bcd cd", "g"),
        row("(?<=(a))b", "ab", "g", "<$1>"),
        row("(?=(a))a\\1", "aa", "g"),
        row("(?=a)*a", "a", "g"),
        row("(?!a)?b", "b", "g"),
        row("(?<=a+)b", "aab", "g", "[$&]", kLookbehind),
        row("(?<=a*)b", "b", "g", "[$&]", kLookbehind),
        row("(?<=\\d{1,3})x", "12x", "g", "[$&]", kLookbehind),
        // Anchors and lines.
        row("^", "a\n", "gm"),
        row("^", "a\nb\n", "gm", "> "),
        row("$", "a\nb\n", "gm", "<"),
        row("^", "a\r\nb", "gm"),
        row("^", "\r\nx", "gm"),
        row("$", "a\r\nb", "gm"),
        row("^$", "a\r\n\r\nb", "gm"),
        row("^\\w+$", "ab\r\ncd", "gm"),
        row("^",
            "a\xE2\x80\xA8"
            "b\xE2\x80\xA9"
            "c\xC2\x85"
            "d",
            "gm"),
        row("$",
            "a\xE2\x80\xA8"
            "b\xE2\x80\xA9"
            "c\x0B"
            "d",
            "gm"),
        row("^.*$", "ab\ncd\r\nef", "gm"),
        row("^a", "a\na", "g"),
        row("a$", "a\na", "g"),
        row("a$", "a\n", "g"),
        row("\\b", "ab 中c", "g"),
        row("\\B", "ab 中c", "g"),
        row("\\B", "\r\n", "g"),
        row("(?=\\n)", "a\r\nb", "g"),
        row("(?<=\\r)", "a\r\nb", "g"),
        row("\\b\\w+\\b", "one two", "g"),
        row("(?:^|,)x", "x,x", "g"),
        row("^a|b$", "ab", "g"),
        row("^+", "a", "g"),
        // Ignoring case.
        row("abc", "ABC aBc", "gi"),
        row("[a-z]+", "ABC", "gi"),
        row("\\u0041", "a", "gi"),
        row("é", "É", "gi"),
        row("σ", "Σς", "gi"),
        row("k", "K\xE2\x84\xAA", "gi", "[$&]", kCaseFolding),
        row("s", "S\xC5\xBF", "gi", "[$&]", kCaseFolding),
        row("[a-z]", "\xE2\x84\xAA", "gi", "[$&]", kCaseFolding),
        row("\\w", "\xC5\xBF", "gi"),
        row("ß", "SS ẞ", "gi", "[$&]", kCaseFolding),
        row("i", "I\xC4\xB0\xC4\xB1", "gi"),
        row("中", "中", "gi"),
        // Characters beyond U+FFFF.
        row(".", "\xF0\x9F\x98\x80", "g", "[$&]", kAstral),
        row("\\u{1F600}", "\xF0\x9F\x98\x80", "g"),
        row("\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", "g"),
        row("x*", "\xF0\x9F\x98\x80", "g", "[$&]", kAstral),
        // Expressions that do not compile.
        row("(", "a", "g"),
        row(")", "a", "g"),
        row("[a", "a", "g"),
        row("a)", "a", "g"),
        row("(?<n>a)(?<n>b)", "ab", "g"),
        row("\\k<m>(?<n>a)", "a", "g"),
        row("(?<1>a)", "a", "g"),
        row("[b-a]", "a", "g"),
        row("\\", "a", "g"),
        row("(?", "a", "g"),
        // PCRE2's own syntax, accepted where JavaScript refuses it.
        row("a++b", "aab", "g", "[$&]", kPcre2Only),
        row("a*+", "aa", "g", "[$&]", kPcre2Only),
        row("(?>a|ab)c", "abc", "g", "[$&]", kPcre2Only),
        row("(?i)a", "A", "g", "[$&]", kPcre2Only),
        row("a(?#note)b", "ab", "g", "[$&]", kPcre2Only),
        row("(a)?(?(1)b|c)", "ab c", "g", "[$&]", kPcre2Only),
        row("a(*FAIL)|b", "ab", "g", "[$&]", kPcre2Only),
        row("(?|(a)|(b))", "b", "g", "<$1>", kPcre2Only),
        row("(a|b(?1))", "ba", "g", "<$1>", kPcre2Only),
        row("(?<=a)*b", "b", "g", "[$&]", kPcre2Only),
        row("(?P<n>a)", "a", "g", "[$&]", kPcre2Only),
        row("[[:alpha:]]+", "ab :a]", "g"),
        row("[..]", "a.", "g"),
        row("[=a=]+", "a=", "g"),
        row("[a[.b.]]", "b.] [", "g"),
        // Replacement texts.
        row("b", "abc", "g", "$&$&"),
        row("b", "abc", "g", "$`"),
        row("b", "abc", "g", "$'"),
        row("b", "abc", "g", "$$"),
        row("b", "abc", "g", "$"),
        row("b", "abc", "g", "$1"),
        row("(b)", "abc", "g", "$1$2$01$00"),
        row("(b)", "abc", "g", "$<"),
        row("(?<n>b)", "abc", "g", "$<"),
        row("(?<n>b)(?<m>c)?", "ab", "g", "[$<m>$<n>]"),
        row("", "中文", "g", "-"),
        row("a", "aaa", "", "x"),
        row("(?<名>中)", "中文", "g", "$<名>$<名>"),
    };
}

namespace {

// Random expressions over the JavaScript syntax the dialect shares, with the PCRE2 escapes
// JavaScript reads as letters mixed in, and subjects over the characters where the two
// engines used to part: line terminators, JavaScript's spaces, CRLF, Chinese text.
class Generator {
public:
    // A std::mt19937 engine seeded with the same value always produces the same raw sequence.
    explicit Generator(std::uint32_t seed) : m_random(seed) {}

    // Draws a pattern, a subject of 0 to 10 characters, and the flags. ignoreCase is set with a
    // chance of 1 in 4, multiline 1 in 3, and global 3 in 4. The replacement is one of eight fixed
    // texts, one of which is empty.
    Case next()
    {
        // Clears the state from the previous case so that back-references in this pattern can only
        // name groups of this pattern.
        m_groups = 0;
        m_names.clear();
        Case c;
        // The pattern is drawn before the subject and the flags. Adding, removing or reordering
        // any pick call changes every later case for a given seed.
        c.pattern = alternation(0);
        const int length = pick(0, 10);
        for (int k = 0; k < length; ++k)
            c.subject += subjectCharacter();
        c.ignoreCase = pick(0, 3) == 0;
        c.multiline = pick(0, 2) == 0;
        c.global = pick(0, 3) != 0;
        // The eight entries must match the pick(0, 7) range below. "$<n>" is aimed at the first
        // named group, which group() always names "n".
        static const char* const replacements[] = {"[$&]", "<$1>",  "$2$1",  "$<n>",
                                                   "$$",   "$`|$'", "x$10y", ""};
        c.replacement = replacements[pick(0, 7)];
        return c;
    }

private:
    // Both bounds are inclusive. A new distribution is built on each call, but they all draw from
    // the shared engine, so the order of calls fixes the results.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string subjectCharacter()
    {
        // "a" and "b" appear twice so they are drawn twice as often. The other entries cover the
        // line terminators, JavaScript spaces, CR, Chinese characters and a lone backslash, which
        // the subjects are meant to exercise.
        static const char* const characters[] = {"a",
                                                 "a",
                                                 "b",
                                                 "b",
                                                 "c",
                                                 "A",
                                                 "B",
                                                 "_",
                                                 "1",
                                                 "2",
                                                 " ",
                                                 "-",
                                                 ".",
                                                 "\n",
                                                 "\r",
                                                 "\t",
                                                 "\xE4\xB8\xAD", // 中
                                                 "\xE6\x96\x87", // 文
                                                 "\xE3\x80\x80", // ideographic space
                                                 "\xC2\xA0",     // no-break space
                                                 "\xE2\x80\xA8", // line separator
                                                 "\xEF\xBB\xBF", // byte-order mark
                                                 "\x0B",
                                                 "\xC2\x85",
                                                 "z",
                                                 "\\"};
        // The index range follows the array size, so entries can be added without changing this
        // line.
        return characters[pick(0, static_cast<int>(std::size(characters)) - 1)];
    }

    // Each extra branch is added with a chance of 1 in 6 and the loop repeats, so most patterns
    // have one branch. The expected number of extra branches is 0.2.
    std::string alternation(int depth)
    {
        std::string out = sequence(depth);
        while (pick(0, 5) == 0)
            out += "|" + sequence(depth);
        return out;
    }

    // Draws one to three terms.
    std::string sequence(int depth)
    {
        std::string out;
        const int terms = pick(1, 3);
        for (int k = 0; k < terms; ++k)
            out += term(depth);
        return out;
    }

    // Makes one atom and may add a quantifier to it. quantifiable starts as true, and only anchors
    // and lookbehinds clear it.
    std::string term(int depth)
    {
        std::string atom;
        bool quantifiable = true;
        // At depth 0 or 1, kind ranges over 0 to 15, and kinds 12 to 15 (4 in 16) make a group.
        // From depth 2 on, the range stops at 11, so no group is drawn. A top-level group's body
        // is at depth 1, and a group inside it has a body at depth 2, which holds no groups.
        // Nesting therefore stops at two groups and the recursion ends.
        const int kind = pick(0, depth >= 2 ? 11 : 15);
        if (kind <= 3) {
            atom = literal();
        } else if (kind <= 5) {
            atom = escape();
        } else if (kind == 6) {
            atom = characterClass();
        } else if (kind == 7) {
            atom = ".";
        } else if (kind == 8) {
            static const char* const anchors[] = {"^", "$", "\\b", "\\B"};
            atom = anchors[pick(0, 3)];
            // Anchors never get a quantifier.
            quantifiable = false;
        } else if (kind == 9) {
            atom = backReference();
        } else if (kind <= 11) {
            atom = pcre2Escape();
        } else {
            // group() may clear quantifiable when it makes a lookbehind.
            atom = group(depth, quantifiable);
        }
        // A quantifiable atom gets a quantifier with a chance of 1 in 4.
        if (quantifiable && pick(0, 3) == 0)
            atom += quantifier();
        return atom;
    }

    // Mixes raw UTF-8 characters with escaped forms of the same kinds of characters, so both
    // spellings get drawn.
    std::string literal()
    {
        static const char* const literals[] = {
            "a",   "b", "c",       "A",     "\xE4\xB8\xAD", " ",   "\\n", "\\r",
            "\\.", "-", "\\u4e2d", "\\x41", "\xE3\x80\x80", "\\t", "_",   "1"};
        return literals[pick(0, static_cast<int>(std::size(literals)) - 1)];
    }

    std::string escape()
    {
        static const char* const escapes[] = {"\\d", "\\D", "\\w", "\\W", "\\s",
                                              "\\S", "\\v", "\\f", "\\0"};
        return escapes[pick(0, static_cast<int>(std::size(escapes)) - 1)];
    }

    // These escapes are PCRE2 syntax that JavaScript reads as plain letters, or in the case of \c1
    // as literal text.
    std::string pcre2Escape()
    {
        static const char* const escapes[] = {"\\z", "\\a", "\\e",    "\\A",  "\\h", "\\R",
                                              "\\K", "\\Q", "\\p{L}", "\\c1", "\\Z", "\\N",
                                              "\\H", "\\V", "\\E",    "\\G"};
        return escapes[pick(0, static_cast<int>(std::size(escapes)) - 1)];
    }

    // One class in ten is the empty "[]" or the match-any "[^]". Otherwise the class is negated
    // one time in three and holds one to three members.
    std::string characterClass()
    {
        if (pick(0, 9) == 0)
            return pick(0, 1) ? "[]" : "[^]";
        std::string out = pick(0, 2) == 0 ? "[^" : "[";
        const int items = pick(1, 3);
        static const char* const members[] = {"a",   "b",   "a-c", "A-Z",     "\\d",          "\\s",
                                              "\\S", "\\w", "\\W", "\\v",     "\xE4\xB8\xAD", "\\n",
                                              "\\r", "-",   ".",   "\\u3000", "\\b",          "_"};
        // Members are joined with no separator, so a joined class can contain ranges the list does
        // not hold. For example, the members "a", "-" and "." give "[a-.]".
        for (int k = 0; k < items; ++k)
            out += members[pick(0, static_cast<int>(std::size(members)) - 1)];
        return out + "]";
    }

    // When names exist, a named reference is chosen one time in three. Otherwise the reference
    // uses a number from 1 to the count of groups opened so far. If no group exists yet, the plain
    // literal "a" is returned instead, so no reference can name a missing group.
    std::string backReference()
    {
        if (!m_names.empty() && pick(0, 2) == 0)
            return "\\k<" +
                   m_names[static_cast<std::size_t>(
                       pick(0, static_cast<int>(m_names.size()) - 1))] +
                   ">";
        if (m_groups == 0)
            return "a";
        // With ten or more groups the number can reach two digits, such as "\10".
        return "\\" + std::to_string(pick(1, m_groups));
    }

    std::string quantifier()
    {
        static const char* const quantifiers[] = {"*", "+", "?", "{2}", "{1,2}", "{0,}", "{2,3}"};
        std::string q = quantifiers[pick(0, static_cast<int>(std::size(quantifiers)) - 1)];
        // One quantifier in four is made lazy.
        if (pick(0, 3) == 0)
            q += "?";
        return q;
    }

    // Picks one of nine kinds: two of them capturing, one named and capturing, two non-capturing,
    // and one each for positive and negative lookahead and lookbehind. Both lookbehinds clear
    // quantifiable.
    std::string group(int depth, bool& quantifiable)
    {
        const int kind = pick(0, 8);
        // The body is built before the group is counted. A back-reference inside the body
        // therefore sees only groups that were completed earlier, never the enclosing group
        // itself.
        const std::string inner = alternation(depth + 1);
        switch (kind) {
        case 0:
        case 1:
            ++m_groups;
            return "(" + inner + ")";
        case 2: {
            ++m_groups;
            // The names come out as "n", "n1", "n2" and so on, taken from the current count, so
            // each is unique within the pattern. For example, with two names already stored the
            // next is "n2".
            const std::string name = m_names.empty() ? "n" : "n" + std::to_string(m_names.size());
            m_names.push_back(name);
            return "(?<" + name + ">" + inner + ")";
        }
        case 3:
        case 4:
            return "(?:" + inner + ")";
        case 5:
            return "(?=" + inner + ")";
        case 6:
            return "(?!" + inner + ")";
        case 7:
            quantifiable = false;
            return "(?<=" + inner + ")";
        default:
            quantifiable = false;
            return "(?<!" + inner + ")";
        }
    }

    std::mt19937 m_random;
    // Counts numbered and named capturing groups together, in the order they were completed within
    // the current pattern.
    int m_groups = 0;
    // Holds the group names in the order they were created, for use by "\k<...>" references.
    std::vector<std::string> m_names;
};

} // namespace

// Reserves room for count cases up front. A count of zero returns an empty vector.
std::vector<Case> randomCases(std::uint32_t seed, std::size_t count)
{
    Generator generator(seed);
    std::vector<Case> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(generator.next());
    return out;
}

} // namespace nimra::regex::jsdiff
