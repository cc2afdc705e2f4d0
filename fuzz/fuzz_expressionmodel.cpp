// The expression model against PCRE2 itself: for any expression, the tree holds together, the
// model's own reading agrees with pcre2_compile (what PCRE2 accepts reads cleanly; what the model
// finds wrong PCRE2 refuses), and the capture count and group names are PCRE2's. Facts and
// descriptions are made for every node without failing, and every match found in a few texts
// agrees with the facts.
//
// Input: a flags byte, then the expression. Flag bit 2 set: the bytes are read as tokens of the
// expression language (groups, classes, quantifiers, escapes...), which reaches deep structure
// far sooner than raw bytes.
#include "FuzzInput.h"
#include "dialect/ExpressionCheck.h"

#include "expression/ExpressionModel.h"

// Selects PCRE2's 8-bit code unit API before the header is included, so patterns and subjects pass
// as the bytes of the std::string values below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using nimra::fuzz::check;
namespace rx = nimra::regex;

namespace {

// Pieces of the expression language, from letters and multibyte characters to groups, classes,
// quantifiers, escapes, verbs and options, including forms PCRE2 refuses such as "{3,1}".
constexpr std::string_view kTokens[] = {
    "a",         "b",           "ab",         "é",       "中",     "(",        ")",
    "(?:",       "(?<n>",       "(?'m'",      "(?P<n>",  "(?|",    "(?>",      "(?=",
    "(?!",       "(?<=",        "(?<!",       "(?i)",    "(?-i)",  "(?x)",     "(?xx)",
    "(?n)",      "(?^)",        "(?U)",       "(?J)",    "(?s:",   "(?i-m:",   "|",
    "[",         "]",           "[^",         "[]",      "[^]",    "-",        "a-z",
    "[:alpha:]", "[:^digit:]",  "[.a.]",      "^",       "$",      ".",        "*",
    "+",         "?",           "*?",         "+?",      "??",     "*+",       "{",
    "}",         "{2}",         "{1,3}",      "{2,}",    "{,2}",   "{3,1}",    "{99999}",
    "\\",        "\\d",         "\\D",        "\\w",     "\\s",    "\\h",      "\\v",
    "\\R",       "\\X",         "\\C",        "\\N",     "\\N{2}", "\\b",      "\\B",
    "\\A",       "\\z",         "\\Z",        "\\G",     "\\K",    "\\Q",      "\\E",
    "\\1",       "\\2",         "\\10",       "\\012",   "\\8",    "\\g{-1}",  "\\g1",
    "\\g<1>",    "\\k<n>",      "\\k{m}",     "(?P=n)",  "\\x41",  "\\x4",     "\\u0041",
    "\\u{41}",   "\\u{110000}", "\\ud800",    "\\cA",    "\\c",    "\\o{101}", "\\p{L}",
    "\\P{Lu}",   "\\p{Xx}",     "\\pN",       "\\i",     "\\U",    "\\L",      "\\]",
    "\\-",       "\\0",         "#",          "\n",      " ",      "(?#c)",    "(?(1)",
    "(?(<n>)",   "(?(?=a)",     "(?(DEFINE)", "(?R)",    "(?1)",   "(?&n)",    "(?C1)",
    "(?C'x')",   "(*ACCEPT)",   "(*MARK:x)",  "(*SKIP)", "(*F)",   "(*pla:",   "(*nlb:",
    "(*atomic:", "(*napla:",    "(*UTF)",     "(*LF)",   "(*UCP)", "[[:<:]]",  "\xff",
};

// Each input byte picks one token by its value modulo the table size, and the tokens are joined;
// an empty input gives an empty expression.
std::string fromTokens(std::string_view bytes)
{
    std::string out;
    for (const char b : bytes)
        out += kTokens[static_cast<unsigned char>(b) % std::size(kTokens)];
    return out;
}

struct Verdict {
    bool ok = false;
    int captures = 0;
    std::vector<std::string> names; // by number
};

Verdict pcre2Verdict(const std::string& pattern, bool caseless, bool multiline)
{
    // Created once per process and reused on every run; ANYCRLF is also the parser's default
    // newline setting.
    static pcre2_compile_context* cctx = [] {
        pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
        pcre2_set_compile_extra_options(c, PCRE2_EXTRA_ALT_BSUX);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANYCRLF);
        return c;
    }();
    // The same options as in checkFactsOnMatches, so the verdict and the matches come from one
    // reading of the pattern.
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (caseless)
        options |= PCRE2_CASELESS;
    if (multiline)
        options |= PCRE2_MULTILINE;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &code, &offset, cctx);
    Verdict v;
    // A refused pattern leaves ok false, no captures and no names; the error code and offset are
    // not looked at.
    if (!re)
        return v;
    v.ok = true;
    uint32_t count = 0, nameCount = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &count);
    pcre2_pattern_info(re, PCRE2_INFO_NAMECOUNT, &nameCount);
    pcre2_pattern_info(re, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(re, PCRE2_INFO_NAMETABLE, &table);
    v.captures = static_cast<int>(count);
    // One slot per group plus slot 0, so names are indexed by group number and unnamed groups keep
    // empty strings; "(a)(?<n>b)" gives {"", "", "n"}.
    v.names.assign(count + 1, std::string());
    for (uint32_t k = 0; k < nameCount; ++k) {
        // Each name-table entry is entrySize bytes: a two-byte big-endian group number, then the
        // zero-terminated name.
        const PCRE2_SPTR e = table + k * entrySize;
        const unsigned number = (static_cast<unsigned>(e[0]) << 8) | e[1];
        if (number <= count)
            v.names[number] = reinterpret_cast<const char*>(e + 2);
    }
    pcre2_code_free(re);
    return v;
}

bool containsText(std::string_view hay, std::string_view needle)
{
    return hay.find(needle) != std::string_view::npos;
}

// Runs the expression over a few texts and holds every match against the facts: it contains one
// alternative of each required literal (case-sensitive ones only: caseless ones follow Unicode
// folding), and no CR or LF when the facts say it cannot.
void checkFactsOnMatches(const std::string& pattern, const rx::DialectOptions& options,
                         const rx::ExpressionFacts& facts)
{
    static pcre2_compile_context* cctx = [] {
        pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
        pcre2_set_compile_extra_options(c, PCRE2_EXTRA_ALT_BSUX);
        pcre2_set_newline(c, PCRE2_NEWLINE_ANYCRLF);
        return c;
    }();
    static pcre2_match_context* mctx = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        // These limits keep backtracking-heavy patterns quick; hitting one gives a negative code,
        // which ends the search of that subject.
        pcre2_set_match_limit(c, 20000);
        pcre2_set_depth_limit(c, 2000);
        pcre2_set_heap_limit(c, 4096);
        return c;
    }();
    uint32_t flags = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (options.caseless)
        flags |= PCRE2_CASELESS;
    if (options.multiline)
        flags |= PCRE2_MULTILINE;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &code, &offset, cctx);
    if (!re)
        return;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    // Subjects: the pattern's own text, a fixed mix with CR, LF, CRLF and multibyte characters,
    // and (added below) every required alternative, one per line.
    std::vector<std::string> subjects{pattern, "aA0_ -\n\r\tb\r\nz\xc3\xa9\xe4\xb8\xad"
                                               "9Zk"};
    std::string joined;
    for (const auto& r : facts.required) {
        for (const auto& a : r.alternatives)
            joined += a + "\n";
    }
    subjects.push_back(joined);
    for (const std::string& subject : subjects) {
        PCRE2_SIZE start = 0;
        // At most 20 matches per subject; start may equal the size, so an empty match at the very
        // end is still tried.
        for (int n = 0; n < 20 && start <= subject.size(); ++n) {
            const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                       subject.size(), start, 0, md, mctx);
            if (rc < 0)
                break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            if (ov[0] > ov[1] || ov[1] > subject.size())
                break; // \K in a lookahead can set the start after the end
            const std::string_view m(subject.data() + ov[0], ov[1] - ov[0]);
            if (!facts.canMatchLineBreak)
                check(!containsText(m, "\n") && !containsText(m, "\r"),
                      "a match holds no line break when the facts say so");
            // Each case-sensitive required literal must have an alternative inside the matched
            // text itself, not merely in the subject.
            for (const auto& r : facts.required) {
                if (r.caseless)
                    continue;
                bool found = false;
                for (const auto& a : r.alternatives)
                    found = found || containsText(m, a);
                check(found, "every match contains a required literal");
            }
            // After an empty match the search moves one byte on, so it cannot find the same empty
            // match forever: [4,4) continues from 5, and [4,7) continues from 7.
            start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
        }
    }
    pcre2_match_data_free(md);
    pcre2_code_free(re);
}

void checkShape(const rx::ExpressionTree& t)
{
    check(!t.nodes.empty() && t.root == 0, "there is a root");
    const rx::ExpressionNode& r = t.nodes.front();
    check(r.begin == 0 && r.end == t.pattern.size() && r.parent == -1,
          "the root spans the expression");
    for (std::size_t k = 0; k < t.nodes.size(); ++k) {
        const rx::ExpressionNode& n = t.nodes[k];
        check(n.begin <= n.end && n.end <= t.pattern.size(), "a span lies in the expression");
        std::size_t at = n.begin;
        for (const int c : n.children) {
            // Children have higher indices than their parent and lie inside the node array, as
            // pre-order numbering gives.
            check(c > static_cast<int>(k) && static_cast<std::size_t>(c) < t.nodes.size(),
                  "pre-order");
            const rx::ExpressionNode& ch = t.nodes[static_cast<std::size_t>(c)];
            check(ch.parent == static_cast<int>(k), "a child knows its parent");
            // at follows the previous child's end, so children may touch but may not overlap or go
            // backwards.
            check(ch.begin >= at && ch.end <= n.end, "children lie in order inside their parent");
            at = ch.end;
        }
        if (n.kind == rx::NodeKind::Alternation) {
            for (const int c : n.children)
                check(t.nodes[static_cast<std::size_t>(c)].kind == rx::NodeKind::Sequence,
                      "an alternation holds sequences");
        }
        check(n.kind != rx::NodeKind::Group || n.children.size() == 1, "a group has one body");
        check(n.kind != rx::NodeKind::Quantifier || !n.children.empty(),
              "a quantifier repeats something");
        check(n.kind != rx::NodeKind::Literal || !n.text.empty(), "a literal has text");
        if (k > 0)
            check(n.parent >= 0, "every node but the root has a parent");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    const std::string raw = in.rest();
    // With flag bit 2 set, the bytes 5, 1 and 6 already build "(b)".
    const std::string pattern = in.flag(2) ? fromTokens(raw) : raw;
    // Bits 0 and 1 fill the first two fields of the options, which reach PCRE2 as caseless and
    // multiline.
    const rx::DialectOptions options{in.flag(0), in.flag(1)};
    // Reproducing a finding: NIMRA_FUZZ_SHOW=1 build-fuzz/fuzz/fuzz_expressionmodel <file>
    static const bool show = std::getenv("NIMRA_FUZZ_SHOW") != nullptr;
    if (show)
        std::fprintf(stderr, "expression (%zu bytes): %s\n", pattern.size(), pattern.c_str());

    // checkShape traps on the first broken invariant, so the code after it can index nodes through
    // their parents.
    const rx::ExpressionTree tree = rx::readExpression(pattern, options);
    checkShape(tree);
    const Verdict v = pcre2Verdict(pattern, options.caseless, options.multiline);
    // Both sides must agree on validity; an accepted expression must also give PCRE2's capture
    // count and names, and a refused one must carry an error message.
    check(tree.ok == v.ok, "ok is PCRE2's verdict");
    if (v.ok) {
        check(tree.readCleanly, "what PCRE2 accepts reads cleanly");
        check(tree.captureCount == v.captures, "the capture count is PCRE2's");
        check(tree.groupNames == v.names, "group names are PCRE2's");
    } else {
        check(!tree.errorMessage.empty(), "a refused expression says why");
    }
    check(tree.readCleanly || !v.ok, "what the model finds wrong PCRE2 refuses");

    // Every node, including those of refused expressions, must get a non-empty description.
    for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
        const std::string d = rx::describeNode(tree, static_cast<int>(n), options);
        check(!d.empty(), "every node is described");
    }
    const rx::ExpressionFacts facts = rx::analyseExpression(tree, options);
    // Matching runs only for accepted expressions, while facts are still computed for refused
    // ones.
    if (v.ok)
        checkFactsOnMatches(pattern, options, facts);
    // innermostAt against the plain search: the deepest node holding the character.
    std::vector<int> depth(tree.nodes.size(), 0);
    // Depths are filled in index order from the root's 0, so each parent's depth must be set
    // first; the pre-order check required listed children to follow their parent.
    for (std::size_t k = 1; k < tree.nodes.size(); ++k)
        depth[k] = depth[static_cast<std::size_t>(tree.nodes[k].parent)] + 1;
    // The step grows with the pattern: a 100-byte pattern steps by 2, and anything under 96 bytes
    // is probed at every offset.
    const std::size_t step = std::max<std::size_t>(1, pattern.size() / 48);
    for (std::size_t off = 0; off < pattern.size(); off += step) {
        int best = 0;
        for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
            const rx::ExpressionNode& n = tree.nodes[k];
            // Only a strictly deeper node replaces best, so among equally deep nodes the lowest
            // index stays; the root, which holds every offset, is the fallback.
            if (n.begin <= off && off < n.end && depth[k] > depth[static_cast<std::size_t>(best)])
                best = static_cast<int>(k);
        }
        check(tree.innermostAt(off) == best,
              "innermostAt finds the deepest node holding the offset");
    }
    // An offset past the end must still map to some node, not -1.
    check(tree.innermostAt(pattern.size() + 5) >= 0, "an offset past the end finds a node");
    return 0;
}
