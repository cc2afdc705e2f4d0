/*
 * Decides whether a byte string is well-formed UTF-8 and provides small code point helpers.
 * isValidUtf8 takes a 32-byte-at-a-time AVX2 checker when the CPU reports AVX2, detected on the
 * first call. Otherwise it takes a scalar checker that skips ASCII in 64- and 16-byte blocks and
 * decodes other bytes with sequenceLength. CheckedUtf8::check builds a wrapper only from text that
 * passes. The encoding, decoding and stepping helpers below do not validate: codePoints and
 * utf8CharLengthAt accept ill-formed bytes without failing.
 */
#include "text/Utf8Check.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Only compiles the AVX2 path. It runs only when the runtime check in isValidUtf8 finds AVX2.
#define NIMRA_UTF8_AVX2 1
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
    // True when byte k lies before end and within [lo, hi]. Testing p + k < end first means a
    // sequence cut off by the end fails without reading past it.
    auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
        return p + k < end && p[k] >= lo && p[k] <= hi;
    };
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. Example:
    // E0 must be followed by A0 to BF, so E0 80 80 returns 0.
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
    // Stray continuation bytes (80 to BF) and F5 to FF are never valid first bytes.
    return 0;
}

// True when the 16 bytes at p are all ASCII.
inline bool asciiBlock(const unsigned char* p)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(v) == 0;
#else
    // memcpy reads the two halves without an alignment requirement. The OR of both halves has a
    // high bit set exactly when some byte is 0x80 or above.
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080ull) == 0;
#endif
}

#if NIMRA_UTF8_AVX2
// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021): each byte's high nibble, its predecessor's high and low nibbles index three
// 16-entry tables of error kinds, and a byte is in error where all three agree; the second and
// third bytes of longer sequences are checked from the bytes two and three before. 32 bytes at
// a time; ASCII blocks only check that no sequence was left open before them.
constexpr char kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3, kSurrogate = 1 << 4,
               kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6;
constexpr char kTwoConts = static_cast<char>(1 << 7);
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;
#define NIMRA_TWICE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

// error collects error bits across all blocks. previous holds the last 32 input bytes, so the
// first bytes of a block are checked against the end of the one before. openAtEnd marks a lead in
// the last three lanes that the next block must continue.
struct Utf8State {
    __m256i error, previous, openAtEnd;
};

__attribute__((target("avx2"))) inline void utf8Block(Utf8State& st, const unsigned char* p)
{
    const __m256i byte1High =
        NIMRA_TWICE(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                    kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                    kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    const __m256i byte1Low = NIMRA_TWICE(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                         kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                         kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
    const __m256i byte2High = NIMRA_TWICE(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                          kTooShort, kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                          kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                                          kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
    // A lead byte this close to the end of a block opens a sequence the next block must close.
    const __m256i lastLeads =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                         static_cast<char>(0xC0 - 1));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // All-ASCII block: any sequence left open by the previous block is now an error, so openAtEnd
    // joins error and the lookups are skipped.
    if (_mm256_movemask_epi8(input) == 0) {
        st.error = _mm256_or_si256(st.error, st.openAtEnd);
    } else {
        // The permute puts the previous block's upper half before this block's lower half, so
        // alignr can shift across the 128-bit lane boundary. prev1, prev2 and prev3 then hold, for
        // each byte, the byte one, two and three places earlier.
        const __m256i carried = _mm256_permute2x128_si256(st.previous, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, carried, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, carried, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, carried, 13);
        // The three lookups are ANDed, so an error kind survives only where all three tables flag
        // it for this byte and the one before it.
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                             _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, nibble))),
            _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
        // The saturating subtraction has its high bit set only where prev2 is E0 or above or prev3
        // is F0 or above. That is, a three- or four-byte lead two or three bytes back requires
        // this byte to be a continuation.
        const __m256i mustContinue =
            _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                            _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
        const __m256i mustContinue80 = _mm256_and_si256(mustContinue, _mm256_set1_epi8(static_cast<char>(0x80)));
        // The 0x80 bit of special must agree with mustContinue80. The xor leaves an error bit
        // wherever they disagree, covering both a missing and an unexpected continuation.
        st.error = _mm256_or_si256(st.error, _mm256_xor_si256(mustContinue80, special));
        // Lanes filled with -1 always subtract to zero. Only the last three lanes can be nonzero:
        // F0 or above in the third last, E0 or above in the second last, C0 or above in the last.
        st.openAtEnd = _mm256_subs_epu8(input, lastLeads);
    }
    // Updated after ASCII blocks too, so the next block looks back at the real bytes.
    st.previous = input;
}
#undef NIMRA_TWICE

__attribute__((target("avx2"))) bool isValidUtf8Avx2(const unsigned char* data, std::size_t size)
{
    Utf8State st{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        utf8Block(st, data + i);
        // Errors are tested only when i is a multiple of 4096, once every 128 blocks. Bits already
        // set stay in st.error, so a skipped test loses nothing.
        if ((i & 4095) == 0 && !_mm256_testz_si256(st.error, st.error))
            return false;
    }
    // The rest padded with ASCII, which also tells a sequence cut off at the end.
    alignas(32) unsigned char tail[32] = {};
    if (size > i)
        std::memcpy(tail, data + i, size - i);
    // When size is a multiple of 32 the tail is all zero bytes, and this block only turns a
    // sequence left open at the end into an error.
    utf8Block(st, tail);
    // Catches a lead in the last three lanes of the padded tail, which no later block would check.
    st.error = _mm256_or_si256(st.error, st.openAtEnd);
    return _mm256_testz_si256(st.error, st.error) != 0;
}
#endif

} // namespace

bool isValidUtf8(std::string_view text)
{
#if NIMRA_UTF8_AVX2
    // A function-local static, so the CPU query runs once and its initialisation is thread-safe.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return isValidUtf8Avx2(reinterpret_cast<const unsigned char*>(text.data()), text.size());
#endif
    return isValidUtf8Portable(text);
}

bool isValidUtf8Portable(std::string_view text)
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
    // The caller's string is moved into the shared string only on success. On failure it is left
    // as it was.
    if (!isValidUtf8(text))
        return std::nullopt;
    return CheckedUtf8(std::make_shared<const std::string>(std::move(text)));
}

std::optional<CheckedUtf8> CheckedUtf8::check(Text text)
{
    // A Text that tests false is rejected before its contents are read.
    if (!text || !isValidUtf8(*text))
        return std::nullopt;
    return CheckedUtf8(std::move(text));
}

void appendUtf8(std::string& out, char32_t cp)
{
    // Example: U+4E2D takes the three-byte branch. 0x4E2D >> 12 = 4 gives E4, the middle six bits
    // 0x38 give B8 and the low six bits 0x2D give AD.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::vector<char32_t> codePoints(std::string_view s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes follows from the lead's bit pattern. A byte matching no
        // lead pattern (80 to BF, F8 to FF) becomes one code point equal to its own value.
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : 0;
        char32_t cp = extra == 0   ? b
                      : extra == 1 ? (b & 0x1F)
                      : extra == 2 ? (b & 0x0F)
                                   : (b & 0x07);
        // If the sequence would reach or pass the end, the lead byte alone is emitted as its
        // value. Example: "\xE4\xB8" gives 0xE4 and then 0xB8.
        if (i + static_cast<std::size_t>(extra) >= s.size())
            extra = 0, cp = b;
        // Takes the low six bits of each following byte without checking that it is a
        // continuation.
        for (int k = 1; k <= extra; ++k)
            cp =
                (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::size_t utf8CharLengthAt(std::string_view s, std::size_t pos)
{
    // Counts the byte at pos plus every following 10xxxxxx byte up to the end, without examining
    // the byte at pos. Example: C3 A9 at pos 0 gives 2.
    std::size_t n = 1;
    while (pos + n < s.size() && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

std::size_t characterStartAtOrBefore(std::string_view s, std::size_t pos)
{
    // A position at or past the end is returned unchanged.
    if (pos >= s.size())
        return pos;
    // Steps back while isUtf8Continuation holds, stopping at 0 even if that byte also matches.
    while (pos > 0 && isUtf8Continuation(s[pos]))
        --pos;
    return pos;
}

std::size_t codePointCount(std::string_view s)
{
    std::size_t n = 0;
    // Counts every byte that is not a continuation, which equals the number of code points only
    // for well-formed input.
    for (const char c : s)
        n += isUtf8Continuation(c) ? 0 : 1;
    return n;
}

} // namespace nimra::regex
