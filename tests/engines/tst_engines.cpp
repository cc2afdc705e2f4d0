/*
 * Checks each flavor's engine against that language's own interpreter on one table of expressions
 * where regex dialects tend to disagree, and checks RE2 against answers written into the table.
 * initTestCase runs first: for each installed runtime it makes our engine and pipes the whole
 * table once through a reference program, storing the answers per flavor in m_sides. Each flavor's
 * slot then runs single rows through our engine and compares both in one text form: matches joined
 * by ';', group spans by ',', '-' for an unset group, '=' before a replacement's result, '!' for a
 * rejected expression. Two further tests check returned group names and that in-process engines
 * stop at a deadline or on cancel.
 */
#include "engines/Engine.h"
#include "engines/HelperEngine.h"
#include "engines/HelperProtocol.h"
#include "engines/Re2Engine.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <signal.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <thread>

using namespace nimra::engines;

namespace {
// One row of the differential table: an expression where languages tend to disagree, run by
// every flavor and by each language's own interpreter. Options: g global, m multiline,
// i case-insensitive. A replacement per language (empty pointer: a search row). re2 is what
// RE2's documented semantics give, in the same form as the references (code points).
struct Case {
    // The QTest row name, and also the key by which kMoreReplacements and kListedDifferences find
    // this row through an exact strcmp, so a renamed row loses its entries there.
    const char* name;
    const char* expression;
    const char* subject;
    // Letters read by has(): 'g' for every match, 'm' for multiline, 'i' for ignoring case; ""
    // asks for the first match only, case-sensitive.
    const char* options;
    // Replacement texts in each language's own syntax; a non-null one makes the row a replace row
    // for that flavor, e.g. Python's "\\2 at \\1" beside JavaScript's "$2 at $1" for the same
    // swap.
    const char* python;
    const char* javascript;
    const char* java;
    const char* re2Replacement;
    const char* re2;
};

// clang-format off
const Case kCases[] = {
    {"lookbehind alternatives of two lengths", "(?<=ab|c)x", "abx cx", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind with a quantifier", "(?<=a+)b", "aab b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"fixed lookbehind", "(?<=ab)c", "abc xc", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negative lookbehind", "(?<!a)b", "ab cb", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\d beyond ASCII", "\\d+", "12\u0663\u0664\uff15", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"\\w beyond ASCII", "\\w+", "na\u00efve \u4e2d\u6587 caf\u00e9", "g", nullptr, nullptr, nullptr, nullptr, "0-2;3-5;9-12"},
    {"\\w case-insensitive on long s and Kelvin", "\\w", "\u017f\u212a", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"\\s on no-break and ideographic space", "\\s", "a\u00a0b\u3000c d", "g", nullptr, nullptr, nullptr, nullptr, "5-6"},
    {"\\b beside an accented letter", "\\b\\w", "caf\u00e9 \u00e9t\u00e9", "g", nullptr, nullptr, nullptr, nullptr, "0-1;6-7"},
    {"$ before a final newline", "a$", "a\n", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"$ multi-line", "a$", "a\nba", "gm", nullptr, nullptr, nullptr, nullptr, "0-1;3-4"},
    {"^ multi-line after CR", "^b", "a\rb\nb", "gm", nullptr, nullptr, nullptr, nullptr, "4-5"},
    {"empty $ positions multi-line", "$", "a\nb\n", "gm", nullptr, nullptr, nullptr, nullptr, "1-1;3-3;4-4"},
    {"\\Z", "a\\Z", "a\na", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\z", "a\\z", "a\na", "g", nullptr, nullptr, nullptr, nullptr, "2-3"},
    {"\\A", "\\Aa", "aa", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"sharp s folding", "\u00df", "SS \u1e9e \u00df", "gi", nullptr, nullptr, nullptr, nullptr, "3-4;5-6"},
    {"k folds to the Kelvin sign", "k", "K k \u212a", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;2-3;4-5"},
    {"final sigma folding", "\u03c3", "\u03a3\u03c3\u03c2", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2;2-3"},
    {"dotted capital I folding", "i", "I \u0130 \u0131", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"Python named group", "(?P<year>\\d{4})", "in 2024", "g", nullptr, nullptr, nullptr, nullptr, "3-7,3-7"},
    {"angle named group", "(?<year>\\d{4})", "in 2024", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"duplicate group names", "(?<a>x)|(?<a>y)", "xy", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"empty matches of a*", "a*", "baaac", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-4;5-5"},
    {"empty matches between astral characters", "x*", "\U0001F600\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"empty alternative after a match", "a|", "aba", "g", nullptr, nullptr, nullptr, nullptr, "0-1;2-3"},
    {"\\b positions", "\\b", "ab cd", "g", nullptr, nullptr, nullptr, nullptr, "0-0;2-2;3-3;5-5"},
    {"backreference to an unset group", "(a)?b\\1", "b ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"backreference to the other branch", "(a)|b\\1", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"forward reference", "\\1(a)", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive quantifier", "a++b", "aaab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic group", "(?>a+)b", "aaab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"inline flag at the start", "(?i)abc", "ABC", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"inline flag in the middle", "a(?i)bc", "aBC ABC", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"scoped inline flag", "(?i:a)b", "Ab AB", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"dot-all inline flag", "(?s)a.b", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"verbose inline flag", "(?x) a b # comment", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Unicode property", "\\p{L}+", "ab\u4e2d1", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"POSIX class", "[[:alpha:]]+", "ab1", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"braced hex escape", "\\x{41}", "A", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\u escape", "\\u0041", "A", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"quantifier without a minimum", "a{,2}", "aaa", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"dot and CR", ".", "\r\n", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"dot and line separator", ".+", "a\u2028b", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"groups set in alternation", "(a)|(b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1,0-1,-;1-2,-,1-2"},
    {"capture inside lookahead", "(?=(\\w+))", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"quoted literal", "\\Q.*\\E", "a.*", "g", nullptr, nullptr, nullptr, nullptr, "1-3"},
    {"repeated repetition", "x{2}{3}", "xxxxxx", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"class range from an escape", "[\\d-z]+", "1-z", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"first match only", "\\d", "a1b2", "", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"leftmost alternative", "a|ab", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"non-ASCII offsets and groups", "(\u4e2d)(\\w*)", "x\u4e2d\u6587y \u4e2d", "g", nullptr, nullptr, nullptr, nullptr, "1-2,1-2,2-2;5-6,5-6,6-6"},
    {"replace numbered groups", "(\\w+)@(\\w+)", "me@host you@there", "g",
     "\\2 at \\1", "$2 at $1", "$2 at $1", "\\2 at \\1", "=host at me there at you"},
    {"replace named group", "(?P<w>\\w+)", "ab cd", "g", "<\\g<w>>", nullptr, nullptr, nullptr, "!"},
    {"replace named group, angle syntax", "(?<w>\\w+)", "ab cd", "g", nullptr, "<$<w>>", "<${w}>", nullptr, "!"},
    {"replace whole match", "\\d+", "a1b22", "g", "[\\g<0>]", "[$&]", "[$0]", "[\\0]", "=a[1]b[22]"},
    {"replace the first only", "o", "foo", "", "0", "0", "0", "0", "=f0o"},
    {"replace empty matches", "x*", "ab", "g", "-", "-", "-", "-", "=-a-b-"},
    {"replace with an unknown group", "(a)", "a", "g", "\\2", "$2", "$2", "\\2", "!"},
    {"replace non-ASCII", "\u00e9", "caf\u00e9 \u00e9t\u00e9", "gi", "E", "E", "E", "E", "=cafE EtE"},
    {"\\h", "\\h+", "ab12 \tg", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\K resets the start", "a\\Kb", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Unicode script class", "\\p{Greek}+", "\u03b1\u03b2 ab", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"grapheme cluster", "\\X", "e\u0301x", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\R line break", "\\R", "a\r\nb\n", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"conditional group", "(a)?(?(1)b|c)", "ab c", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"recursion", "\\((?:[^()]|(?R))*\\)", "(a(b))", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"case-insensitive backreference", "(a)\\1", "aA", "gi", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Kelvin sign and long s in a range", "[a-z]+", "\u212a\u017f", "gi", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"lazy quantifier", "a+?", "aaa", "g", nullptr, nullptr, nullptr, nullptr, "0-1;1-2;2-3"},
    {"octal escape", "\\101", "A", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"lookahead or the letter", "(?=a)|a", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"inline m flag", "(?m)a.b", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"$ before a final CRLF", "a$", "a\r\n", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"\\Z before a final newline", "a\\Z", "a\n", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"dotless i folding", "\u0131", "I i \u0131", "gi", nullptr, nullptr, nullptr, nullptr, "4-5"},
    {"named backreference", "(?<q>['\"])x\\k<q>", "'x'", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negated class and a line break", "[^a]", "\n", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\b beside a CJK letter", "\\b\u4e2d", "a\u4e2d \u4e2d", "g", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"groups of a case-folded match", "(\u00df)(x)?", "aSS \u00dfx \u1e9e", "gi", nullptr, nullptr, nullptr, nullptr, "4-6,4-5,5-6;7-8,7-8,-"},
    {"groups after astral characters", "(\\w)(\U0001F600+)", "\U0001F600a\U0001F600\U0001F600b\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "1-4,1-2,2-4;4-6,4-5,5-6"},
    {"groups between line anchors", "^(\\w*)=(.*)$", "\u00e9=1\nab=\u4e2d\n=x\ncd=", "gm", nullptr, nullptr, nullptr, nullptr, "4-8,4-6,7-8;9-11,9-9,10-11;12-15,12-14,15-15"},
    {"groups between word boundaries", "\\b(\\w)(\\w*)\\b", "\u4e2dab cd \u00e9x", "g", nullptr, nullptr, nullptr, nullptr, "1-3,1-2,2-3;4-6,4-5,5-6;8-9,8-9,9-9"},
    {"groups and lookbehind after astral characters", "(?<=\U0001F600)(\\w)", "\U0001F600a \U0001F600b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    // Where the flavors part: Unicode classes, case folding, line terminators, anchors, lookbehind,
    // possessive and atomic groups, named groups, references to unset groups, empty matches,
    // characters beyond U+FFFF and CR LF.
    {"\\d on fullwidth digits", "\\d", "\uff11\uff123", "g", nullptr, nullptr, nullptr, nullptr, "2-3"},
    {"\\D beside Arabic-Indic digits", "\\D+", "a\u0663b", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"\\w on Greek", "\\w+", "\u03b1\u03b2\u03b3 abc", "g", nullptr, nullptr, nullptr, nullptr, "4-7"},
    {"\\W on CJK", "\\W+", "\u4e2d\u6587 ab", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"\\s on NEL", "\\s", "a\u0085b", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"\\s on the byte-order mark", "\\s", "a\ufeffb", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"\\S around a no-break space", "\\S+", "a\u00a0b", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"\\p{Lu}", "\\p{Lu}+", "aBCd \u00c9\u00c8", "g", nullptr, nullptr, nullptr, nullptr, "1-3;5-7"},
    {"\\P{L}", "\\P{L}+", "ab12 cd", "g", nullptr, nullptr, nullptr, nullptr, "2-5"},
    {"\\p{Han}", "\\p{Han}+", "ab\u4e2d\u6587cd", "g", nullptr, nullptr, nullptr, nullptr, "2-4"},
    {"\\p{N}", "\\p{N}+", "x\u06634\u00bd", "g", nullptr, nullptr, nullptr, nullptr, "1-4"},
    {"[[:digit:]] beyond ASCII", "[[:digit:]]+", "12\u0663", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"[[:space:]] on an ideographic space", "[[:space:]]", "a b\u3000", "g", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"\\w in a class with a hyphen", "[\\w-]+", "a-b \u00e9", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"\\b between digits and letters", "\\b", "a1 \u0663", "g", nullptr, nullptr, nullptr, nullptr, "0-0;2-2"},
    {"negated \\d in a class", "[^\\d]+", "12ab\u0663", "g", nullptr, nullptr, nullptr, nullptr, "2-5"},
    {"ignore case: Greek sigma forms", "\u03a3", "\u03c3\u03c2", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"ignore case: long s in a word", "ss", "\u017fs SS", "gi", nullptr, nullptr, nullptr, nullptr, "0-2;3-5"},
    {"ignore case: Kelvin sign in a class", "[k]", "K\u212a", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"ignore case: Ohm sign", "\u03c9", "\u2126\u03a9", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"ignore case: capital sharp s", "\u1e9e", "\u00df", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"ignore case: dotted capital I", "\u0130", "i\u0130", "gi", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {"ignore case: Cyrillic", "\u043f\u0440\u0438\u0432\u0435\u0442", "\u041f\u0420\u0418\u0412\u0415\u0422", "gi", nullptr, nullptr, nullptr, nullptr, "0-6"},
    {"ignore case: fullwidth letters", "\uff41", "\uff21", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"ignore case: a range of capitals", "[A-C]+", "abc", "gi", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"ignore case: backreference to a folded letter", "(k)\\1", "k\u212a", "gi", nullptr, nullptr, nullptr, nullptr, "!"},
    {"case matters: the Kelvin sign stays", "k", "\u212a", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"ignore case: micro sign", "\u00b5", "\u039c\u03bc", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"ignore case: the ff ligature", "\ufb00", "FF \ufb00", "gi", nullptr, nullptr, nullptr, nullptr, "3-4"},
    {"ignore case: title-case dz", "\u01c6", "\u01c4\u01c5", "gi", nullptr, nullptr, nullptr, nullptr, "0-1;1-2"},
    {"ignore case: Armenian", "\u0561", "\u0531", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {". and a CR LF pair", ".+", "a\r\nb", "g", nullptr, nullptr, nullptr, nullptr, "0-2;3-4"},
    {". and U+2029", ".", "\u2029", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {". and NEL", ".", "\u0085", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"dot-all flag and CR", "(?s).", "\r", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"$ multi-line before CR", "a$", "a\rb", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {"^ multi-line after U+2028", "^b", "a\u2028b", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {"$ multi-line before U+2029", "a$", "a\u2029", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {"^ multi-line after NEL", "^b", "a\u0085b", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {"^ multi-line at a final newline", "^", "a\n", "gm", nullptr, nullptr, nullptr, nullptr, "0-0;2-2"},
    {"$ multi-line at CR LF", "$", "a\r\nb", "gm", nullptr, nullptr, nullptr, nullptr, "2-2;4-4"},
    {"^$ on empty lines", "^$", "\n\n", "gm", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"[^\\n] over CR", "[^\\n]+", "a\rb", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"\\n in a class", "[\\n]", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, "1-2"},
    {". with multi-line", ".+", "ab\ncd", "gm", nullptr, nullptr, nullptr, nullptr, "0-2;3-5"},
    {"$ before a final CR", "a$", "a\r", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"^ without multi-line", "^a", "aa\na", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\A with multi-line", "\\Aa", "a\na", "gm", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\z with multi-line", "a\\z", "a\na", "gm", nullptr, nullptr, nullptr, nullptr, "2-3"},
    {"\\Z with multi-line", "a\\Z", "a\na\n", "gm", nullptr, nullptr, nullptr, nullptr, "!"},
    {"$ multi-line before a final newline", "a$", "a\n", "gm", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"^ over an empty text", "^", "", "g", nullptr, nullptr, nullptr, nullptr, "0-0"},
    {"$ over an empty text", "$", "", "g", nullptr, nullptr, nullptr, nullptr, "0-0"},
    {"\\b before the first letter", "\\ba", "a ba", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\B between letters", "\\B", "abc", "g", nullptr, nullptr, nullptr, nullptr, "1-1;2-2"},
    {"\\B at the ends", "\\B", " a ", "g", nullptr, nullptr, nullptr, nullptr, "0-0;3-3"},
    {"\\G", "\\Ga", "aab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"anchors in alternatives", "^a|b$", "ab\nab", "gm", nullptr, nullptr, nullptr, nullptr, "0-1;1-2;3-4;4-5"},
    {"^ inside a group", "(^a)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1,0-1"},
    {"$ then a letter", "a$b", "a\nb", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {"lookbehind of ^", "(?<=^)a", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negative lookbehind of a class", "(?<![a-z])\\d", "a1 2", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of a letter beyond ASCII", "(?<=\u00e9)x", "\u00e9x ex", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of CR", "(?<=\\r)\\n", "a\r\nb", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of an astral character", "(?<=\U0001F600).", "\U0001F600a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind holding a group", "(?<=(a))b", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind inside lookbehind", "(?<=a(?<=a))b", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of alternatives of one length", "(?<=a|b)c", "ac bc cc", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind with a counted repetition", "(?<=a{2})b", "aab ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of bounded varying length", "(?<=\\d{1,3})x", "12x", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"negative lookbehind before ^", "(?<!a)^b", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lookbehind of ^ with multi-line", "(?<=^)b", "a\nb", "gm", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive star", "a*+a", "aaa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive question mark", "a?+a", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive counted repetition", "a{1,2}+a", "aaa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic alternatives", "(?>ab|a)b", "ab abb", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic group then the same letter", "(?>a+)a", "aaa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive class", "[a-z]++\\d", "ab1", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic group with a capture", "(?>(a+))b", "aab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"atomic group inside an atomic group", "(?>(?>a)b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"lazy repetition in an atomic group", "(?>a+?)b", "aab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"possessive group", "(ab)++c", "ababc", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named group, apostrophe syntax", "(?'n'a)", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named groups with digits", "(?<n1>a)(?<n2>b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named group with a CJK name", "(?<\u540d>a)", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named and numbered groups mixed", "(a)(?<n>b)(c)", "abc", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"Python's named backreference", "(?P<n>a)(?P=n)", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\k{name} reference", "(?<n>a)\\k{n}", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\g{name} reference", "(?<n>a)\\g{n}", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named group in a repetition", "(?:(?<n>[ab]))+", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"optional named group left unset", "(?<n>x)?a", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"named group with an underscore", "(?<_n>a)", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"reference to the other branch's group", "(?:(a)|b)\\1", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"reference to a group set later in the loop", "(?:\\1b|(a))+", "aab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"optional group referenced", "(a)?\\1b", "b ab aab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"reference inside its own group", "(a\\1)", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"reference to a nested group left unset", "((a)|b)\\2", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"reference to an empty capture", "(a*)\\1b", "b", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\g{1} reference", "(a)\\g{1}", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"\\g{-1} relative reference", "(a)\\g{-1}", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"two-digit reference with ten groups", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"\\10 with one group", "(a)\\10", "a\b0", "g", nullptr, nullptr, nullptr, nullptr, "0-2,0-1"},
    {"empty lookahead matches", "(?=a)", "aa", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"empty first alternative", "|a", "aa", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"optional letter", "a?", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-1;2-2"},
    {"lazy star", "a*?", "aa", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"empty group", "()", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-0,0-0;1-1,1-1;2-2,2-2"},
    {"empty matches beside a newline", "x*", "a\nb", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2;3-3"},
    {"empty matches over CJK", "x*", "\u4e2d\u6587", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"empty matches at line ends", "^|$", "a\nb", "gm", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2;3-3"},
    {"empty match or a letter", "b*|a", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-2"},
    {"word boundary or a letter", "\\b|x", "ax", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-2"},
    {"repeated zero times", "a{0}", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"a class of nothing or nothing", "[^\\s\\S]|", "ab", "g", nullptr, nullptr, nullptr, nullptr, "0-0;1-1;2-2"},
    {"\\w on an astral letter", "\\w", "\U0001D400", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"astral range", "[\U0001F600-\U0001F64F]+", "a\U0001F600\U0001F601b", "g", nullptr, nullptr, nullptr, nullptr, "1-3"},
    {". over an astral character", "a.b", "a\U0001F600b", "g", nullptr, nullptr, nullptr, nullptr, "0-3"},
    {"negated class over an astral character", "[^a]", "\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"counted astral character", "\U0001F600{2}", "\U0001F600\U0001F600\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-2"},
    {"\\p{L} on an astral letter", "\\p{L}", "\U00020000", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"escape of a lone high surrogate", "\\uD83D", "\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"ignore case: Deseret letters", "\U00010400", "\U00010428", "gi", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"group before an astral character", "(.)\U0001F600", "a\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-2,0-1"},
    {"\\x{1F600}", "\\x{1F600}", "\U0001F600", "g", nullptr, nullptr, nullptr, nullptr, "0-1"},
    {"\\r\\n written out", "\\r\\n", "a\r\nb", "g", nullptr, nullptr, nullptr, nullptr, "1-3"},
    {"[\\r\\n]+ over CR LF pairs", "[\\r\\n]+", "a\r\n\r\nb", "g", nullptr, nullptr, nullptr, nullptr, "1-5"},
    {"a letter and $ before CR LF", "a.$", "ab\r\n", "gm", nullptr, nullptr, nullptr, nullptr, ""},
    {". and $ before CR LF", ".$", "ab\r\n", "gm", nullptr, nullptr, nullptr, nullptr, "2-3"},
    {"\\s+ over CR LF", "\\s+", "a\r\n b", "g", nullptr, nullptr, nullptr, nullptr, "1-4"},
    {"lines between CR LF", "[^\\r\\n]+", "ab\r\ncd\r\n", "g", nullptr, nullptr, nullptr, nullptr, "0-2;4-6"},
    {"$ before a final CR LF without multi-line", "b$", "ab\r\n", "g", nullptr, nullptr, nullptr, nullptr, ""},
    {"^ after CR LF", "^c", "ab\r\ncd", "gm", nullptr, nullptr, nullptr, nullptr, "4-5"},
    {"replace with a literal dollar", "a", "a", "g", "$", "$$", "\\$", "$", "=$"},
    {"replace: Go's $1x names group 1x", "(a)(b)", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"replace: Ruby's named reference and escapes", "(?<w>a)b", "ab", "g", nullptr, nullptr, nullptr, nullptr, "!"},
    {"replace: PHP's references and escapes", "(a)", "a", "g", nullptr, nullptr, nullptr, nullptr, "!"},
};

// The replacements of the flavors added later, by row name; a row named here is a replace row
// for them, and only for them when the first table gives no replacement.
struct MoreReplacements {
    // Matched against Case::name with strcmp; the three texts follow in Go, Ruby and PHP syntax,
    // and a null text keeps the row from running for that flavor.
    const char* row;
    const char* go;
    const char* ruby;
    const char* php;
};
// For "replace named group" Go gets "<${w}>", Ruby "<\\k<w>>" and PHP "<$1>", while the first
// table gives only Python's text; the last three rows here exist for one flavor each.
const MoreReplacements kMoreReplacements[] = {
    {"replace numbered groups", "$2 at $1", "\\2 at \\1", "$2 at \\1"},
    {"replace named group", "<${w}>", "<\\k<w>>", "<$1>"},
    {"replace named group, angle syntax", "<${w}>", "<\\k<w>>", "<${1}>"},
    {"replace whole match", "[${0}]", "[\\0]", "[$0]"},
    {"replace the first only", "0", "0", "0"},
    {"replace empty matches", "-", "-", "-"},
    {"replace with an unknown group", "$2", "\\2", "$2"},
    {"replace non-ASCII", "E", "E", "E"},
    {"replace with a literal dollar", "$$", "$", "\\$"},
    {"replace: Go's $1x names group 1x", "$1x|${1}x", nullptr, nullptr},
    {"replace: Ruby's named reference and escapes", nullptr, "\\k<w>-\\0-\\\\-\\&", nullptr},
    {"replace: PHP's references and escapes", nullptr, nullptr, "\\$1 ${1}0 $10 \\\\1"},
};
// clang-format on

bool has(const char* options, char c) { return std::strchr(options, c) != nullptr; }

SearchOptions optionsOf(const Case& c)
{
    // 'g' and 'm' switch their options on; case sensitivity is the absence of 'i', so "gi" gives
    // global, not multiline, case-insensitive.
    return {has(c.options, 'g'), has(c.options, 'm'), !has(c.options, 'i')};
}

// The unit a language's own offsets count in.
enum class Unit { Bytes, CodePoints, Utf16 };

// Byte offset -> the language's own unit: bytes, code points, or UTF-16 units when astral
// characters count twice.
qint64 unitsBefore(const std::string& subject, std::uint32_t bytes, Unit unit)
{
    // Go and PHP count bytes, so the engine's UTF-8 offset is already in their unit.
    if (unit == Unit::Bytes)
        return bytes;
    qint64 units = 0;
    // The size guard stops counting at the end of the text, so an offset beyond it counts only the
    // characters that exist.
    for (std::uint32_t k = 0; k < bytes && k < subject.size(); ++k) {
        const auto b = static_cast<unsigned char>(subject[k]);
        // Only lead bytes are counted, continuation bytes 10xxxxxx add nothing; a four-byte lead
        // (0xF0 and above) counts twice for UTF-16, as a surrogate pair. In "\U0001F600a" the 'a'
        // at byte 4 is unit 2 for JavaScript and Java, unit 1 for Python and Ruby.
        if ((b & 0xC0) != 0x80)
            units += (unit == Unit::Utf16 && b >= 0xF0) ? 2 : 1;
    }
    return units;
}

QString describe(const Outcome<Matches>& result, const std::string& subject, Unit utf16)
{
    // A rejected expression prints "!", the same mark the references and the re2 column use; any
    // other failure prints its message, so it shows up as a mismatch instead of passing silently.
    if (!result)
        return result.error().kind == EngineErrorKind::BadExpression
                   ? QStringLiteral("!")
                   : QStringLiteral("error: ") + QString::fromStdString(result.error().message);
    const Matches& m = result.value();
    QStringList matches;
    for (std::size_t i = 0; i < m.count(); ++i) {
        QStringList groups;
        // Group 0 is the whole match, so groupCount + 1 spans are printed per match: "groups set
        // in alternation" gives "0-1,0-1,-;1-2,-,1-2".
        for (std::size_t g = 0; g <= m.groupCount; ++g) {
            // An unset group prints '-' and is never passed to unitsBefore.
            if (m.start(i, g) == Matches::kUnset)
                groups << QStringLiteral("-");
            else
                groups << QStringLiteral("%1-%2").arg(unitsBefore(subject, m.start(i, g), utf16))
                              .arg(unitsBefore(subject, m.end(i, g), utf16));
        }
        matches << groups.join(QLatin1Char(','));
    }
    return matches.join(QLatin1Char(';'));
}

QString describe(const Outcome<std::string>& result)
{
    if (!result)
        return result.error().kind == EngineErrorKind::BadExpression
                   ? QStringLiteral("!")
                   : QStringLiteral("error: ") + QString::fromStdString(result.error().message);
    // The '=' keeps a replacement result apart from a search result that happens to read the same:
    // "replace the first only" gives "=f0o".
    return QLatin1Char('=') + QString::fromStdString(result.value());
}

const MoreReplacements* moreReplacements(const Case& c)
{
    // Linear search by exact name; the first entry that matches is returned, null when the row has
    // none.
    for (const auto& r : kMoreReplacements)
        if (std::strcmp(r.row, c.name) == 0)
            return &r;
    return nullptr;
}

const char* replacementFor(const Case& c, Flavor flavor)
{
    const MoreReplacements* more = moreReplacements(c);
    // Go, Ruby and PHP take their texts from kMoreReplacements, the other four from the Case
    // columns, so a row without a kMoreReplacements entry gives null for those three.
    switch (flavor) {
    case Flavor::Go:
        return more ? more->go : nullptr;
    case Flavor::Ruby:
        return more ? more->ruby : nullptr;
    case Flavor::Php:
        return more ? more->php : nullptr;
    case Flavor::Python:
        return c.python;
    case Flavor::JavaScript:
        return c.javascript;
    case Flavor::Java:
        return c.java;
    case Flavor::Re2:
        return c.re2Replacement;
    }
    return nullptr;
}

// A replace row without a replacement for this language is not run for it.
bool applies(const Case& c, Flavor flavor)
{
    // A row runs for a flavor that has a replacement for it, or when it is a search row with no
    // replacement in any column and no kMoreReplacements entry. "replace: Go's $1x names group 1x"
    // thus runs for Go alone, while a search row runs for every flavor.
    return replacementFor(c, flavor) ||
           !(c.python || c.javascript || c.java || c.re2Replacement || moreReplacements(c));
}

// Runs the whole table through one interpreter process; the answers in table order ("" for
// rows that do not apply), or an empty list when the interpreter is missing.
QStringList runReference(const QString& program, const QStringList& arguments, Flavor flavor)
{
    // Every row is sent, whether it applies to this flavor or not, so answer k belongs to
    // kCases[k] and compare() can index the list by the row's table index.
    QJsonArray cases;
    for (const Case& c : kCases) {
        const SearchOptions o = optionsOf(c);
        const char* r = replacementFor(c, flavor);
        // Keys: e expression, s subject, g and m the options, cs case sensitivity, r the
        // replacement or JSON null for a search row.
        cases.append(QJsonObject{{QStringLiteral("e"), QString::fromUtf8(c.expression)},
                                 {QStringLiteral("s"), QString::fromUtf8(c.subject)},
                                 {QStringLiteral("g"), o.global},
                                 {QStringLiteral("m"), o.multiline},
                                 {QStringLiteral("cs"), o.caseSensitive},
                                 {QStringLiteral("r"), r ? QJsonValue(QString::fromUtf8(r)) : QJsonValue()}});
    }
    QProcess p;
    p.start(program, arguments);
    // A program that cannot start gives an empty list, which prepare's size check then reports.
    if (!p.waitForStarted())
        return {};
    p.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Closing the write channel ends the reference's standard input, so a program reading to the
    // end can start answering.
    p.closeWriteChannel();
    // One 60-second budget covers the whole table; a timeout also gives an empty list.
    if (!p.waitForFinished(60000))
        return {};
    QStringList answers;
    // Output that is not a JSON array parses as an empty array, so a crash or stray text ends in a
    // size mismatch rather than in wrong rows.
    for (const auto& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        answers << v.toString();
    return answers;
}

// Where our run differs from the language's own on purpose: the row, what we give, and why.
struct ListedDifference {
    Flavor flavor;
    const char* row;
    // Our answer in describe()'s form; compare() requires ours to equal it and the reference to
    // differ from it.
    const char* ours;
    const char* reason;
};
// For Java, "0-0;2-2;4-4" counts UTF-16 units: two emoji give positions 0, 2 and 4, while Java's
// own run adds the positions inside each pair. Once a reference stops differing, compare() fails
// on the entry until it is removed.
const ListedDifference kListedDifferences[] = {
    {Flavor::Java, "empty matches between astral characters", "0-0;2-2;4-4",
     "Java also finds empty matches between the two UTF-16 halves of one character; the "
     "program's UTF-8 text has no such position, so the helper leaves them out"},
    {Flavor::Php, "lazy repetition in an atomic group", "1-3",
     "PCRE2 10.42's start-of-match optimisation makes php find nothing in \"aab\" (with "
     "(*NO_START_OPT) it finds \"ab\", as Perl's rules give); the PHP flavor compiles with a "
     "callout before every item to keep its deadline, which leaves that optimisation out"},
};

// Matched on flavor and exact row name; null when the row has no listed difference for that
// flavor.
const ListedDifference* listedDifference(Flavor flavor, const char* row)
{
    for (const auto& d : kListedDifferences)
        if (d.flavor == flavor && std::strcmp(d.row, row) == 0)
            return &d;
    return nullptr;
}

// Hex of the raw UTF-8 bytes, lowercase, so every field is plain ASCII without tabs or newlines;
// subjects holding CR LF cannot break the line format.
QString hexOf(const std::string& s) { return QString::fromLatin1(QByteArray::fromStdString(s).toHex()); }

// Java reads the table as hex lines (Reference.java says why).
QStringList runJavaReference(const QString& java, const QString& source)
{
    QByteArray input;
    for (const Case& c : kCases) {
        const char* r = replacementFor(c, Flavor::Java);
        // One line per row with four tab-separated fields; "-" marks a search row and cannot be
        // mistaken for hex.
        input += (QStringList{hexOf(c.expression), hexOf(c.subject), hexOf(c.options), r ? hexOf(r) : QStringLiteral("-")}
                      .join(QLatin1Char('\t')) + QLatin1Char('\n')).toLatin1();
    }
    QProcess p;
    // The Java launcher is given the source file itself as its only argument.
    p.start(java, {source});
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    // Twice the budget of the JSON references, for the whole table in one run.
    if (!p.waitForFinished(120000))
        return {};
    QStringList answers;
    // Each line is decoded from hex; lines beyond the table's length, such as an empty piece after
    // a final newline, are dropped so the count can match kCases.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (answers.size() < qsizetype(std::size(kCases)))
            answers << QString::fromUtf8(QByteArray::fromHex(line));
    return answers;
}

} // namespace

// One flavor's side of the differential table: our engine and the language's own answers.
struct Side {
    // Null when the flavor or its reference runtime is absent; compare() then skips with the text
    // in missing.
    std::unique_ptr<Engine> engine;
    // Answers in kCases order, one per row including rows that do not apply to this flavor.
    QStringList reference;
    // The unit describe() converts our byte offsets into, so they read like the reference's.
    Unit unit = Unit::CodePoints;
    QString missing; // why the rows skip: the Debian package that is not installed
};

// Each flavor pairs a _data slot that lists its rows through table() with a test slot that runs
// compare(); re2 has its own test because its answers are in the table. m_sides is filled by
// initTestCase, which Qt runs before any of these.
class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void python_data() { table(Flavor::Python); }
    void python() { compare(Flavor::Python); }
    void javascript_data() { table(Flavor::JavaScript); }
    void javascript() { compare(Flavor::JavaScript); }
    void java_data() { table(Flavor::Java); }
    void java() { compare(Flavor::Java); }
    void go_data() { table(Flavor::Go); }
    void go() { compare(Flavor::Go); }
    void ruby_data() { table(Flavor::Ruby); }
    void ruby() { compare(Flavor::Ruby); }
    void php_data() { table(Flavor::Php); }
    void php() { compare(Flavor::Php); }
    void re2_data() { table(Flavor::Re2); }
    void re2();

    void groupNamesComeBack_data();
    void groupNamesComeBack();
    void inProcessEnginesStopAtTheDeadline_data();
    void inProcessEnginesStopAtTheDeadline();

private:
    void table(Flavor flavor);
    void compare(Flavor flavor);
    // Our engine for the flavor, started when its runtime is there.
    void prepare(Flavor flavor, Unit unit, const QString& referenceRuntime, const QString& package,
                 const std::function<QStringList()>& runReference);

    std::map<Flavor, Side> m_sides;
};

void TestEngines::prepare(Flavor flavor, Unit unit, const QString& referenceRuntime, const QString& package,
                          const std::function<QStringList()>& runReference)
{
    // operator[] creates the entry, so the unit and the skip reason are stored even for a flavor
    // that is skipped.
    Side& side = m_sides[flavor];
    side.unit = unit;
    // Two checks give two skip reasons: when our flavor cannot run, flavorInfo's package is named;
    // when the reference runtime is absent, the package passed in.
    if (!flavorAvailable(flavor)) {
        side.missing = QString::fromUtf8(flavorInfo(flavor).package);
        return;
    }
    if (findRuntime(referenceRuntime.toStdString()).empty()) {
        side.missing = package;
        return;
    }
    side.engine = makeEngine(flavor);
    // The reference runs here once for all rows, not once per row.
    side.reference = runReference();
    // A reference that did not start, timed out or answered too few rows fails here; QCOMPARE
    // returns only from prepare, so initTestCase goes on preparing the following flavors.
    QCOMPARE(side.reference.size(), qsizetype(std::size(kCases)));
}

void TestEngines::initTestCase()
{
    // Set before any engine is made or reference started; the directory comes from a compile-time
    // definition, and QProcess children inherit the environment by default.
    qputenv("NIMRA_ENGINE_HELPERS", NIMRA_ENGINE_HELPERS_DIR);
    const QString dir = QStringLiteral(NIMRA_ENGINE_TESTS_DIR);
    // Each call gives a flavor its offset unit, the runtime to look for, the package to name when
    // it is absent, and a lambda that prepare calls before returning, which keeps the by-reference
    // capture of dir valid.
    prepare(Flavor::Python, Unit::CodePoints, QStringLiteral("python3"), QStringLiteral("python3"), [&] {
        return runReference(QStringLiteral("python3"), {dir + QStringLiteral("/reference.py")}, Flavor::Python);
    });
    // JavaScript and Java count offsets in UTF-16 units, so astral characters count two in their
    // answers.
    prepare(Flavor::JavaScript, Unit::Utf16, QStringLiteral("node"), QStringLiteral("nodejs"), [&] {
        return runReference(QStringLiteral("node"), {dir + QStringLiteral("/reference.js")}, Flavor::JavaScript);
    });
    prepare(Flavor::Java, Unit::Utf16, QStringLiteral("java"), QStringLiteral("default-jre-headless"), [&] {
        return runJavaReference(QString::fromStdString(findRuntime("java")), dir + QStringLiteral("/Reference.java"));
    });
    // The Go reference is built with the tests, from reference.go, when Go is installed.
    prepare(Flavor::Go, Unit::Bytes, QStringLiteral(NIMRA_GO_REFERENCE), QStringLiteral("golang-go"), [&] {
        // The built Go reference is both the runtime that is looked for and the program run, with
        // no arguments; Go's offsets are bytes.
        return runReference(QStringLiteral(NIMRA_GO_REFERENCE), {}, Flavor::Go);
    });
    prepare(Flavor::Ruby, Unit::CodePoints, QStringLiteral("ruby"), QStringLiteral("ruby"), [&] {
        return runReference(QStringLiteral("ruby"), {dir + QStringLiteral("/reference.rb")}, Flavor::Ruby);
    });
    // PHP also counts bytes.
    prepare(Flavor::Php, Unit::Bytes, QStringLiteral("php"), QStringLiteral("php-cli"), [&] {
        return runReference(QStringLiteral("php"), {dir + QStringLiteral("/reference.php")}, Flavor::Php);
    });
}

void TestEngines::table(Flavor flavor)
{
    // One row per applicable case, named after it and carrying its index into kCases, which also
    // indexes the reference answers.
    QTest::addColumn<int>("index");
    for (int k = 0; k < int(std::size(kCases)); ++k)
        if (applies(kCases[k], flavor))
            QTest::newRow(kCases[k].name) << k;
}

void TestEngines::compare(Flavor flavor)
{
    const Side& side = m_sides[flavor];
    // No engine means prepare found the flavor or its runtime absent; every row of the flavor is
    // skipped with that reason.
    if (!side.engine)
        QSKIP(qPrintable(side.missing + QStringLiteral(" is not installed")));
    QFETCH(int, index);
    const Case& c = kCases[index];
    const std::string subject = c.subject;
    const char* replacement = replacementFor(c, flavor);
    // A replacement for this flavor makes it a replace run, otherwise a search run; both use the
    // row's options and default limits.
    const QString ours = replacement
                             ? describe(side.engine->replace(c.expression, subject, replacement, optionsOf(c), {}))
                             : describe(side.engine->search(c.expression, subject, optionsOf(c), {}), subject, side.unit);
    // For a listed row the reference must still disagree with the listed answer, so an entry whose
    // difference is gone fails, and ours must equal the listed answer exactly.
    if (const auto* listed = listedDifference(flavor, c.name)) {
        QVERIFY2(side.reference[index] != QString::fromUtf8(listed->ours), "listed difference is gone");
        QCOMPARE(ours, QString::fromUtf8(listed->ours));
        return;
    }
    // Every other row must give exactly the reference's text, offsets converted to the flavor's
    // unit.
    QCOMPARE(ours, side.reference[index]);
}

void TestEngines::re2()
{
    QFETCH(int, index);
    const Case& c = kCases[index];
    // Re2Engine is built here for each row; no reference process runs and nothing is skipped.
    Re2Engine engine;
    const std::string subject = c.subject;
    const QString ours = c.re2Replacement
                             ? describe(engine.replace(c.expression, subject, c.re2Replacement, optionsOf(c), {}))
                             : describe(engine.search(c.expression, subject, optionsOf(c), {}), subject, Unit::CodePoints);
    // The expected answer comes from the table's re2 column, counted in code points.
    QCOMPARE(ours, QString::fromUtf8(c.re2));
}

void TestEngines::groupNamesComeBack_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("expression");
    // Every expression has an unnamed group, "year", a non-capturing group and an optional "m";
    // the JavaScript, Java and PHP ones add a lookbehind and a '(' inside a class (Java's also
    // inside \Q...\E), none of which may be counted as a group.
    QTest::newRow("Python") << int(Flavor::Python) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("JavaScript") << int(Flavor::JavaScript)
                                << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?<m>.)?");
    QTest::newRow("Java") << int(Flavor::Java) << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(\\Q(\\E](?<m>.)?");
    QTest::newRow("RE2") << int(Flavor::Re2) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("Go") << int(Flavor::Go) << QStringLiteral("(\\d)(?P<year>\\d+)(?:x)(?P<m>.)?");
    QTest::newRow("PHP") << int(Flavor::Php) << QStringLiteral("(\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?P<m>.)?");
    // In Ruby an expression with names captures only its named groups.
    QTest::newRow("Ruby") << int(Flavor::Ruby) << QStringLiteral("(?<d>\\d)(?<year>\\d+)(?:x)(?<=\\d)[(](?<m>.)?");
}

void TestEngines::groupNamesComeBack()
{
    QFETCH(int, flavor);
    QFETCH(QString, expression);
    if (!flavorAvailable(Flavor(flavor)))
        QSKIP("the runtime of this flavor is not installed");
    auto engine = makeEngine(Flavor(flavor));
    // "2024" holds no 'x', so nothing matches; the group count and names must still come back from
    // a search with default options and limits.
    const auto result = engine->search(expression.toStdString(), "2024", {}, {});
    QVERIFY2(result.ok(), result.ok() ? "" : result.error().message.c_str());
    // Three capturing groups in each row, the non-capturing group and lookbehind not counted.
    QCOMPARE(result.value().groupCount, std::size_t{3});
    const std::string first = Flavor(flavor) == Flavor::Ruby ? "d" : "";
    // Index 0 is the whole match with an empty name; group 1 is unnamed except in Ruby, where it
    // must be named "d" to be captured at all.
    QCOMPARE(result.value().groupNames, (std::vector<std::string>{"", first, "year", "m"}));
}

// Defines main, which runs initTestCase and then the test slots in the order they are declared in
// the class.
QTEST_GUILESS_MAIN(TestEngines)
void TestEngines::inProcessEnginesStopAtTheDeadline_data()
{
    QTest::addColumn<int>("flavor");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QByteArray>("subject");
    // Every start fails slowly but within PHP's backtrack limit and JIT stack: one call of the
    // engine tries them all and would take many minutes.
    QTest::newRow("PHP, slow failure at every start")
        << int(Flavor::Php) << QStringLiteral("(?:a|a){1,16}\\d") << QByteArray(100'000, 'a');
    // Each 'a' is a word character, so a global search would collect thirty million one-character
    // matches.
    QTest::newRow("RE2, millions of matches")
        << int(Flavor::Re2) << QStringLiteral("(\\w)") << QByteArray(30'000'000, 'a');
}

// The engines that run in the program's own thread give up at the deadline as the helper
// processes do, and a cancel ends them as well.
void TestEngines::inProcessEnginesStopAtTheDeadline()
{
    QFETCH(int, flavor);
    QFETCH(QString, expression);
    QFETCH(QByteArray, subject);
    auto engine = makeEngine(Flavor(flavor));
    QVERIFY(engine);
    SearchOptions options;
    options.global = true;
    SearchLimits limits;
    // Global search with a 100 ms deadline; the engine must give up with a Runaway error.
    limits.deadlineMs = 100;
    QElapsedTimer clock;
    clock.start();
    const auto result = engine->search(expression.toStdString(), subject.toStdString(), options, limits);
    // Printed so the measured time shows in the test log when the bound below fails.
    qInfo("%lld ms", clock.elapsed());
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, EngineErrorKind::Runaway);
    // Thirty times the limit, for a busy machine.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    std::atomic<bool> cancel{false};
    // The deadline is set to 0 and the cancel flag passed instead, so the stop the test expects is
    // the flag raised after 50 ms, reported as Cancelled rather than Runaway.
    limits.deadlineMs = 0;
    limits.cancel = &cancel;
    // The lambda holds a reference to cancel; joining before the checks keeps the thread from
    // outliving it, and destroying a joinable std::thread would call std::terminate.
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    clock.restart();
    const auto cancelled = engine->search(expression.toStdString(), subject.toStdString(), options, limits);
    raiser.join();
    QVERIFY(!cancelled.ok());
    QCOMPARE(cancelled.error().kind, EngineErrorKind::Cancelled);
    // The same 3000 ms bound as for the deadline.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

#include "tst_engines.moc"
