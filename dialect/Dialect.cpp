#include "dialect/Dialect.h"

namespace nimra::regex {

JsTranslation translateForSubject(std::string_view pattern, bool multiline, std::string_view subject)
{
    JsTranslation translated = translateJavaScript(pattern, multiline);
    if (translated.readsLineTerminators && onlyLfBreaks(subject))
        translated = translateJavaScript(pattern, multiline, LineBreaks::OnlyLf);
    return translated;
}

// JavaScript's meaning: the translation rewrites what PCRE2 reads differently (\s, \v, .,
// multiline ^ and $, an empty class, escapes that are only letters in JavaScript); the options
// give the rest: \uXXXX and \xHH escapes, ASCII \w \d \b, an unset group's backreference
// matching empty, $ only at the very end unless multiline.
// Line terminators are JavaScript's (LF, CR, U+2028, U+2029; CR LF is two of them), and the
// translation says so itself; PCRE2's newline is LF so that it never steps over the LF of a
// CR LF on its own, which would hide the position between the two from \B and lookarounds.
// ALT_CIRCUMFLEX keeps an inline (?m)^ matching after a final line break, as JavaScript's ^.
pcre2_compile_context* dialectContext()
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context) {
        pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    }
    return context;
}

uint32_t dialectOptions(bool caseSensitive, bool multiline)
{
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (multiline)
        options |= PCRE2_MULTILINE;
    return options;
}

} // namespace nimra::regex
