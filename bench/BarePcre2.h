#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <string>
#include <string_view>

// The yardstick for the engine wrapper: the shortest find-all loop PCRE2's JIT allows, with the
// same compile options and the same walk over empty matches as RegexObject, keeping nothing but
// a count and a checksum of the offsets (so the compiler cannot drop the reads). The caller
// vouches that the text is valid UTF-8.
namespace nimra::bench {

struct BareResult {
    bool ok = false;
    std::size_t count = 0;
    std::size_t checksum = 0;
};

inline BareResult barePcre2FindAll(std::string_view pattern, const std::string& text, bool caseSensitive)
{
    BareResult result;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_DOLLAR_ENDONLY;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &error, &errorOffset, cctx);
    pcre2_compile_context_free(cctx);
    if (!code)
        return result;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Told the text is valid UTF-8, as RegexObject is for a text it has checked once.
    const uint32_t matchOptions = PCRE2_NO_UTF_CHECK;
    std::size_t start = 0;
    while (start <= text.size()) {
        const int rc = pcre2_jit_match(code, subject, text.size(), start, matchOptions, data, nullptr);
        if (rc < 0)
            break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        ++result.count;
        result.checksum += ov[0] + ov[1];
        if (ov[1] > ov[0]) {
            start = ov[1];
        } else {
            start = ov[1] + 1;
            while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                ++start;
        }
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    result.ok = true;
    return result;
}

} // namespace nimra::bench
