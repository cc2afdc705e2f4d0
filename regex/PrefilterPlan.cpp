#include "LiteralPrefilter.h"

#include <cctype>

// Which literals every match of an expression contains, read from the expression's text. The
// reading is deliberately narrow: anything it does not fully understand (lookaround, inline
// options, escapes beyond \d \w \b and escaped punctuation, negated classes, backreferences)
// means "no prefilter", which is always safe.
namespace nimra::regex {
namespace {

struct Reading {
    std::string_view p;
    std::size_t i = 0;
    bool understood = true;
    // Literal runs of each top-level branch; a run is a text every match of the branch holds.
    std::vector<std::vector<std::string>> branches{1};
    std::string run;

    void closeRun()
    {
        if (!run.empty())
            branches.back().push_back(run);
        run.clear();
    }
    bool quantifierFollows() const
    {
        return i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{');
    }
    // Reads a quantifier after an atom; false when the text there is not one.
    bool readQuantifier()
    {
        if (p[i] == '{') {
            std::size_t k = i + 1;
            const std::size_t digits = k;
            while (k < p.size() && std::isdigit(static_cast<unsigned char>(p[k])))
                ++k;
            if (k == digits)
                return false;
            if (k < p.size() && p[k] == ',') {
                ++k;
                while (k < p.size() && std::isdigit(static_cast<unsigned char>(p[k])))
                    ++k;
            }
            if (k >= p.size() || p[k] != '}')
                return false;
            i = k + 1;
        } else {
            ++i;
        }
        if (i < p.size() && (p[i] == '?' || p[i] == '+'))
            ++i;
        return true;
    }
    // A character class in brackets that cannot match a line break.
    bool readClass()
    {
        ++i; // [
        if (i < p.size() && p[i] == '^')
            return false; // a negated class matches line breaks
        if (i < p.size() && p[i] == ']')
            return false; // [] and []...] read differently in the dialect; not worth it
        while (i < p.size() && p[i] != ']') {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c < 0x20 || c == '[')
                return false;
            if (c == '\\') {
                if (i + 1 >= p.size())
                    return false;
                const char e = p[i + 1];
                if (!(e == 'd' || e == 'w' || std::ispunct(static_cast<unsigned char>(e))))
                    return false;
                i += 2;
                continue;
            }
            ++i;
        }
        if (i >= p.size())
            return false;
        ++i; // ]
        return true;
    }
    // A group's body: it must not match a line break; its literals are not counted.
    bool readGroup()
    {
        ++i; // (
        if (i < p.size() && p[i] == '?') {
            if (i + 1 < p.size() && p[i + 1] == ':')
                i += 2;
            else
                return false;
        }
        int depth = 1;
        while (i < p.size()) {
            const char c = p[i];
            if (c == ')') {
                ++i;
                if (--depth == 0)
                    return true;
                continue;
            }
            if (c == '(') {
                if (i + 1 < p.size() && p[i + 1] == '?' && !(i + 2 < p.size() && p[i + 2] == ':'))
                    return false;
                ++depth;
                ++i;
                continue;
            }
            if (c == '[') {
                if (!readClass())
                    return false;
                continue;
            }
            if (c == '\\') {
                if (!plainEscape())
                    return false;
                i += 2;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            ++i;
        }
        return false;
    }
    bool plainEscape() const
    {
        if (i + 1 >= p.size())
            return false;
        const auto e = static_cast<unsigned char>(p[i + 1]);
        return e == 'd' || e == 'w' || e == 'b' || e == 'B' || (e < 0x80 && std::ispunct(e));
    }

    void read()
    {
        while (understood && i < p.size()) {
            const char c = p[i];
            if (c == '|') {
                closeRun();
                branches.emplace_back();
                ++i;
            } else if (c == '(') {
                closeRun();
                understood = readGroup();
                if (understood && quantifierFollows())
                    understood = readQuantifier();
            } else if (c == '[') {
                closeRun();
                understood = readClass();
                if (understood && quantifierFollows())
                    understood = readQuantifier();
            } else if (c == '\\') {
                if (!plainEscape()) {
                    understood = false;
                    break;
                }
                const char e = p[i + 1];
                i += 2;
                if (e == 'd' || e == 'w' || e == 'b' || e == 'B') {
                    closeRun();
                    if (quantifierFollows())
                        understood = readQuantifier();
                } else {
                    literal(std::string(1, e));
                }
            } else if (c == '.' || c == '^' || c == '$') {
                closeRun();
                ++i;
                if (c == '.' && quantifierFollows())
                    understood = readQuantifier();
            } else if (c == ')' || c == '*' || c == '+' || c == '?' || c == '{' || c == ']' || c == '}') {
                understood = false;
            } else {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20) {
                    understood = false;
                    break;
                }
                // One whole UTF-8 character.
                std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                if (i + n > p.size()) {
                    understood = false;
                    break;
                }
                std::string ch(p.substr(i, n));
                i += n;
                literal(ch);
            }
        }
        closeRun();
    }
    // A character of a literal run, unless a quantifier makes it optional or repeated.
    void literal(const std::string& ch)
    {
        if (quantifierFollows()) {
            closeRun();
            understood = readQuantifier();
            return;
        }
        run += ch;
    }
};

} // namespace

std::unique_ptr<LiteralFinder> prefilterFor(std::string_view pattern, bool caseless, bool /*multiline*/)
{
    Reading reading;
    reading.p = pattern;
    reading.read();
    if (!reading.understood)
        return nullptr;
    std::vector<LiteralChoice> choices;
    if (reading.branches.size() == 1) {
        for (const std::string& run : reading.branches[0])
            choices.push_back({{run}, caseless});
    } else {
        // One literal of each branch: a match holds the one of the branch it took.
        LiteralChoice choice{{}, caseless};
        for (const auto& runs : reading.branches) {
            if (runs.empty())
                return nullptr;
            const std::string* longest = &runs[0];
            for (const std::string& run : runs)
                if (run.size() > longest->size())
                    longest = &run;
            choice.alternatives.push_back(*longest);
        }
        choices.push_back(std::move(choice));
    }
    return LiteralFinder::best(choices);
}

} // namespace nimra::regex
