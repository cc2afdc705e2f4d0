#include "regex/Pcre2Code.h"

namespace nimra::regex {

RunawayCause runawayCauseOf(int rc)
{
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT: return RunawayCause::StepLimit;
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY: return RunawayCause::Memory;
    default: return RunawayCause::None;
    }
}

// Entries of a two-byte group number and the name.
std::vector<std::pair<std::string, std::size_t>> groupNames(const pcre2_code* code)
{
    uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    std::vector<std::pair<std::string, std::size_t>> names;
    for (uint32_t k = 0; k < count && table; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entrySize;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    return names;
}

// Not where the expression itself steers the walk over the starts ((*COMMIT) ends the whole
// search, (*SKIP) jumps ahead, maybe past the end of a call's starts, and a start after a
// (*PRUNE) or (*THEN) can fare otherwise in the same call than in a new one), where an empty
// match is refused only at a call's first start ((*NOTEMPTY_ATSTART)), where a CR LF pair is
// one newline that the engine steps over as a whole ((*CR...), (*ANY...)), nor where the
// expression is anchored (one call tries one start anyway).
bool splittable(const pcre2_code* code, std::string_view translated)
{
    uint32_t options = 0;
    pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options);
    if (options & PCRE2_ANCHORED)
        return false;
    for (const std::string_view item : {"(*COMMIT", "(*SKIP", "(*PRUNE", "(*THEN", "(*NOTEMPTY", "(*CR", "(*ANY"})
        if (translated.find(item) != std::string_view::npos)
            return false;
    return true;
}

// An expression starting with (*NO_JIT) "compiles" with no code, and the JIT's own matcher
// then refuses it.
bool jitCompiled(pcre2_code* code)
{
    std::size_t size = 0;
    return pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0 &&
           pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
}

int stopCallout(pcre2_callout_block*, void* flags)
{
    return static_cast<const StopFlags*>(flags)->raised() ? PCRE2_ERROR_CALLOUT : 0;
}

const pcre2_code* GuardedCode::code()
{
    if (!m_tried) {
        m_tried = true;
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        m_code.p = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(m_text.data()), m_text.size(),
                                 m_options | PCRE2_AUTO_CALLOUT, &errorCode, &errorOffset, m_context);
        m_jit = m_code.p && m_jitWanted && jitCompiled(m_code.p);
    }
    return m_code.p;
}

} // namespace nimra::regex
