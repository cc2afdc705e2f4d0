/*
 * Compiles a pattern with the PCRE2 library under a fixed set of compile options and reports
 * acceptance, capture count, or the error code and offset, so tests can set the model's own
 * reading beside it.
 */
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string_view>

// What pcre2_compile says about an expression under the program's options, independently of
// the model: accepted or not, and the number of capturing groups.
namespace nimra::test {

struct Pcre2Verdict {
    bool ok = false;
    int captures = 0;
    int errorCode = 0;
    std::size_t errorOffset = 0;
};

inline Pcre2Verdict pcre2Verdict(std::string_view pattern, bool caseless = false,
                                 bool multiline = false)
{
    Pcre2Verdict v;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    // The extra option and the newline setting live on the compile context, while the other
    // options go to pcre2_compile itself.
    pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (caseless)
        options |= PCRE2_CASELESS;
    if (multiline)
        options |= PCRE2_MULTILINE;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &v.errorCode, &offset, cctx);
    v.errorOffset = offset;
    if (code) {
        v.ok = true;
        uint32_t count = 0;
        // Captures are read only from compiled code; on refusal ok stays false and captures stays
        // 0.
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
        v.captures = static_cast<int>(count);
        pcre2_code_free(code);
    }
    // The context is freed on both the accepted and the refused path, after any compiled code.
    pcre2_compile_context_free(cctx);
    return v;
}

} // namespace nimra::test
