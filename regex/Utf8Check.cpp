#include "Utf8Check.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimra::regex {
namespace {

// Length of the well-formed sequence starting at p (Unicode's table of well-formed byte
// sequences), or 0 when the bytes there are not one.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
        return p + k < end && p[k] >= lo && p[k] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80; // overlong
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF; // surrogates
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80; // overlong
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// True when the 16 bytes at p are all ASCII.
inline bool asciiBlock(const unsigned char* p)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(v) == 0;
#else
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080ull) == 0;
#endif
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Four blocks at once over long ASCII runs, the common case of program text.
        while (end - p >= 64) {
#if defined(__SSE2__)
            const auto* v = reinterpret_cast<const __m128i*>(p);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                             _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
            if (_mm_movemask_epi8(any) != 0)
                break;
#else
            if (!(asciiBlock(p) && asciiBlock(p + 16) && asciiBlock(p + 32) && asciiBlock(p + 48)))
                break;
#endif
            p += 64;
        }
        if (end - p >= 16 && asciiBlock(p)) {
            p += 16;
            continue;
        }
        // Decode one by one until the end of this block: text in CJK or another script stays
        // here, ASCII among it goes back to the blocks.
        const unsigned char* stop = end - p >= 16 ? p + 16 : end;
        while (p < stop) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            const std::size_t n = sequenceLength(p, end);
            if (n == 0)
                return false;
            p += n;
        }
    }
    return true;
}

std::optional<CheckedUtf8> CheckedUtf8::check(std::string& text)
{
    if (!isValidUtf8(text))
        return std::nullopt;
    return CheckedUtf8(std::move(text));
}

} // namespace nimra::regex
