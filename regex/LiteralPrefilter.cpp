/*
 * Searches a text for the first place where any of a few literal texts occurs, after choosing
 * which literals to search for and how. create turns each alternative into a Needle, picks its two
 * rarest bytes from a frequency table and sums an estimated hit rate. best keeps the choice with
 * the lowest rate, and buildTeddyTables adds three-byte nibble tables when two to eight needles of
 * three or more bytes allow it. find then hands the work to memchr, the AVX2 Teddy or pair filter,
 * SSE2 or a plain scan. Every vector path confirms its candidates with matchesAt and passes the
 * tail it cannot load whole to a narrower path, ending in findScalar.
 */
#include "regex/LiteralPrefilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace nimra::regex {
namespace {

// Above this many alternatives the filter lets so much through that the engine's own walk is
// as fast.
constexpr std::size_t kMaxNeedles = 16;

bool isAsciiLetter(unsigned char c)
{
    // ORing 0x20 lowercases an uppercase letter and leaves a lowercase one alone; other bytes land
    // outside a to z, e.g. '[' (0x5B) becomes '{' (0x7B).
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// A rough share of each byte in program text and prose: spaces and common lowercase letters
// are frequent, punctuation like '@' rare, UTF-8 lead and continuation bytes of CJK text common.
double byteShare(unsigned char c)
{
    static const char kByRank[] = "etaoinsrhldcumfpgwybvkxjqz";
    if (c == ' ')
        return 0.15;
    if (c == '\n' || c == '\r' || c == '\t')
        return 0.02;
    if (c >= 'a' && c <= 'z') {
        // Every lowercase letter appears once in kByRank, so strchr never returns null here and
        // rank runs from 0 to 25: 'e' gives 0.08, 'z' gives 0.08 / 9.75, about 0.0082.
        const std::size_t rank = static_cast<std::size_t>(std::strchr(kByRank, c) - kByRank);
        return 0.08 / (1.0 + 0.35 * static_cast<double>(rank));
    }
    if (c >= 'A' && c <= 'Z')
        return byteShare(static_cast<unsigned char>(c | 0x20)) / 8;
    if (c >= '0' && c <= '9')
        return 0.006;
    if (c == '.' || c == ',' || c == '-' || c == '_' || c == '"' || c == '\'' || c == '(' || c == ')' || c == '/'
        || c == '=' || c == ':' || c == ';')
        return 0.006;
    if (c >= 0x80 && c < 0xC0)
        return 0.04;
    if (c >= 0xE4 && c <= 0xE9)
        return 0.03;
    return 0.001;
}

double needleByteShare(unsigned char c, bool caseless)
{
    if (caseless && isAsciiLetter(c))
        return byteShare(static_cast<unsigned char>(c | 0x20)) + byteShare(static_cast<unsigned char>(c & ~0x20));
    return byteShare(c);
}

// For a caseless literal: the longest piece PCRE2 matches by ASCII case folding alone. Outside
// ASCII every character may have case partners of other lengths, and K, k, S, s match the
// Kelvin sign and long s, so none of those can be in a byte comparison.
std::string asciiFoldablePiece(const std::string& text)
{
    std::size_t bestStart = 0, bestLength = 0, start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // A non-ASCII sentinel one past the end closes the last run, so a usable tail is measured
        // like any other run.
        const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0x80;
        const bool usable = c < 0x80 && (c | 0x20) != 'k' && (c | 0x20) != 's';
        if (usable)
            continue;
        // Only a strictly longer run replaces the best, so the earliest of equally long runs wins;
        // "Kelvin" yields "elvin" because 'K' ends the first run at once.
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
        start = i + 1;
    }
    std::string piece = text.substr(bestStart, bestLength);
    // Letters are stored lowercase because matchesAt and the vector filters lowercase the text
    // byte, never the needle.
    for (char& c : piece)
        if (isAsciiLetter(static_cast<unsigned char>(c)))
            c = static_cast<char>(c | 0x20);
    return piece;
}

} // namespace

std::unique_ptr<LiteralFinder> LiteralFinder::create(const LiteralChoice& choice)
{
    // No alternative, or more than kMaxNeedles, gives no finder; the fixed arrays in the vector
    // paths hold kMaxNeedles entries.
    if (choice.alternatives.empty() || choice.alternatives.size() > kMaxNeedles)
        return nullptr;
    std::unique_ptr<LiteralFinder> finder(new LiteralFinder());
    double rate = 0;
    for (const std::string& alternative : choice.alternatives) {
        Needle needle;
        needle.caseless = choice.caseless;
        needle.bytes = choice.caseless ? asciiFoldablePiece(alternative) : alternative;
        // One alternative with nothing searchable rejects the whole choice: a match could contain
        // only that alternative, and the finder would never stop there.
        if (needle.bytes.empty())
            return nullptr;
        // One alternative inside another finds it anyway; duplicates only cost time.
        bool same = false;
        // Exact duplicates are dropped, so they neither add to the rate nor take a Teddy bucket.
        for (const Needle& other : finder->m_needles)
            same = same || other.bytes == needle.bytes;
        if (same)
            continue;
        // The filter bytes: the two rarest positions.
        std::vector<std::size_t> order(needle.bytes.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Positions go from rarest byte to commonest; the stable sort keeps the earlier offset
        // first on ties.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return needleByteShare(static_cast<unsigned char>(needle.bytes[a]), needle.caseless)
                   < needleByteShare(static_cast<unsigned char>(needle.bytes[b]), needle.caseless);
        });
        // The two rarest offsets, in text order; a one-byte needle uses offset 0 twice. In
        // "foo@bar", '@' (0.001) at 3 and 'b' (about 0.0105) at 4 give first 3 and second 4.
        needle.first = std::min(order[0], order.size() > 1 ? order[1] : order[0]);
        needle.second = std::max(order[0], order.size() > 1 ? order[1] : order[0]);
        const double a = needleByteShare(static_cast<unsigned char>(needle.bytes[needle.first]), needle.caseless);
        const double b = needleByteShare(static_cast<unsigned char>(needle.bytes[needle.second]), needle.caseless);
        // With the two bytes treated as independent, a needle passes the filter at about a*b of
        // positions, and the needles' rates add up.
        rate += needle.first == needle.second ? a : a * b;
        // m_reach bounds how far past a block's start the vector loads read, so the loops can tell
        // when a full block still fits.
        finder->m_reach = std::max(finder->m_reach, needle.second);
        finder->m_needles.push_back(std::move(needle));
    }
    finder->m_hitRate = rate;
    finder->buildTeddyTables();
    return finder;
}

void LiteralFinder::buildTeddyTables()
{
    constexpr std::size_t kBuckets = 8;
    // Each needle takes one bit of a uint8_t, so Teddy allows at most eight; a single needle uses
    // the pair filter.
    if (m_needles.size() < 2 || m_needles.size() > kBuckets)
        return;
    for (const Needle& n : m_needles)
        if (n.bytes.size() < 3)
            return;
    double rate = 0;
    for (std::size_t i = 0; i < m_needles.size(); ++i) {
        const Needle& n = m_needles[i];
        const auto bucket = static_cast<std::uint8_t>(1u << i);
        double share = 1;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto c = static_cast<unsigned char>(n.bytes[k]);
            share *= needleByteShare(c, n.caseless);
            // A letter's two cases differ in the high nibble only, so accepting both halves
            // accepts exactly the two bytes.
            const unsigned char other = n.caseless && isAsciiLetter(c) ? static_cast<unsigned char>(c ^ 0x20) : c;
            // Each byte sets its bucket bit in both 16-entry halves because the AVX2 byte shuffle
            // looks up within each 128-bit lane separately.
            for (const unsigned char b : {c, other})
                for (std::size_t half = 0; half < 32; half += 16) {
                    m_lowNibble[k][half + (b & 0x0F)] |= bucket;
                    m_highNibble[k][half + (b >> 4)] |= bucket;
                }
        }
        // share is the chance that all three leading bytes pass for this needle; like the pair
        // rate, it is summed over the needles.
        rate += share;
    }
    m_teddy = true;
    // The finder keeps the lower of the pair-filter and Teddy estimates; find uses Teddy when
    // m_teddy is set and AVX2 is present.
    m_hitRate = std::min(m_hitRate, rate);
}

std::unique_ptr<LiteralFinder> LiteralFinder::best(const std::vector<LiteralChoice>& choices)
{
    std::unique_ptr<LiteralFinder> chosen;
    // Each needle adds a small cost for its confirmation work: rate 0.001 with four needles scores
    // 0.003, while rate 0.0015 with one needle scores 0.002 and wins.
    auto score = [](const LiteralFinder& f) { return f.m_hitRate + 0.0005 * static_cast<double>(f.m_needles.size()); };
    for (const LiteralChoice& choice : choices) {
        auto finder = create(choice);
        // A choice with no finder is skipped, and only a strictly lower score replaces the chosen
        // one, so ties keep the earlier choice; if no choice yields a finder the result is null.
        if (finder && (!chosen || score(*finder) < score(*chosen)))
            chosen = std::move(finder);
    }
    return chosen;
}

// Callers first check that the needle fits in the text from p.
bool LiteralFinder::matchesAt(const char* p, const Needle& needle) const
{
    if (!needle.caseless)
        return std::memcmp(p, needle.bytes.data(), needle.bytes.size()) == 0;
    for (std::size_t k = 0; k < needle.bytes.size(); ++k) {
        const auto c = static_cast<unsigned char>(p[k]);
        const auto n = static_cast<unsigned char>(needle.bytes[k]);
        // The text byte is lowercased only where the needle byte is a letter; every other byte
        // must be equal exactly.
        if ((isAsciiLetter(n) ? (c | 0x20) : c) != n)
            return false;
    }
    return true;
}

std::size_t LiteralFinder::findScalar(std::string_view text, std::size_t from) const
{
    // Tries every position in order and each needle in stored order; it serves texts too short for
    // a block and the tails the vector loops leave.
    for (std::size_t j = from; j < text.size(); ++j)
        for (const Needle& needle : m_needles)
            if (needle.bytes.size() <= text.size() - j && matchesAt(text.data() + j, needle))
                return j;
    return std::string_view::npos;
}

// The first candidate among the positions p + j whose bit j is set in `any`, confirmed by a
// full comparison with a needle whose filter let it through (bit j of masks[i]).
std::size_t LiteralFinder::firstConfirmed(const std::uint32_t* masks, std::uint32_t any, std::string_view text,
                                          std::size_t p) const
{
    while (any) {
        // The lowest set bit is the earliest position, so the first confirmed hit is also the
        // earliest in the block.
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(any));
        const std::size_t at = p + bit;
        for (std::size_t i = 0; i < m_needles.size(); ++i)
            if ((masks[i] >> bit) & 1u) {
                const Needle& n = m_needles[i];
                // The filter saw only two bytes, so the full needle is compared, with its length
                // checked against the end of the text.
                if (n.bytes.size() <= text.size() - at && matchesAt(text.data() + at, n))
                    return at;
            }
        any &= any - 1;
    }
    return std::string_view::npos;
}

#if defined(__SSE2__)
std::size_t LiteralFinder::findSse2(std::string_view text, std::size_t from) const
{
    struct Filter {
        __m128i firstByte, secondByte, firstFold, secondFold;
        std::size_t first, second;
    };
    Filter filters[kMaxNeedles];
    for (std::size_t i = 0; i < m_needles.size(); ++i) {
        const Needle& n = m_needles[i];
        const auto a = static_cast<unsigned char>(n.bytes[n.first]);
        const auto b = static_cast<unsigned char>(n.bytes[n.second]);
        // Text bytes are ORed with 0x20 only at letter filter bytes; that lowercases uppercase
        // letters, and no other byte becomes a lowercase letter.
        auto fold = [&](unsigned char c) { return _mm_set1_epi8(n.caseless && isAsciiLetter(c) ? 0x20 : 0); };
        filters[i] = {_mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)), fold(a), fold(b),
                      n.first, n.second};
    }
    const char* s = text.data();
    std::size_t p = from;
    // The furthest load reads up to p + m_reach + 15, so a block is taken only while that stays
    // inside the text; the positions left over go to findScalar.
    while (p + m_reach + 16 <= text.size()) {
        std::uint32_t masks[kMaxNeedles];
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < m_needles.size(); ++i) {
            const Filter& f = filters[i];
            const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + f.first)), f.firstFold);
            const __m128i y =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + f.second)), f.secondFold);
            // Bit j is set when position p + j has both filter bytes of needle i; with 16 lanes,
            // only the low 16 bits can be set.
            masks[i] = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, f.firstByte), _mm_cmpeq_epi8(y, f.secondByte))));
            any |= masks[i];
        }
        // A block whose candidates all fail confirmation moves on to the next 16 positions.
        if (any) {
            const std::size_t hit = firstConfirmed(masks, any, text, p);
            if (hit != std::string_view::npos)
                return hit;
        }
        p += 16;
    }
    return findScalar(text, p);
}

// The same filter over 32 positions at a time, for the machines that have AVX2 (nearly all):
// the filter is what a few-match search spends its time on.
__attribute__((target("avx2"))) std::size_t LiteralFinder::findAvx2(std::string_view text, std::size_t from) const
{
    struct Filter {
        __m256i firstByte, secondByte, firstFold, secondFold;
        std::size_t first, second;
    };
    Filter filters[kMaxNeedles];
    for (std::size_t i = 0; i < m_needles.size(); ++i) {
        const Needle& n = m_needles[i];
        const auto a = static_cast<unsigned char>(n.bytes[n.first]);
        const auto b = static_cast<unsigned char>(n.bytes[n.second]);
        // (No lambda here: it would not share this function's instruction set.)
        const char foldA = n.caseless && isAsciiLetter(a) ? 0x20 : 0;
        const char foldB = n.caseless && isAsciiLetter(b) ? 0x20 : 0;
        filters[i] = {_mm256_set1_epi8(static_cast<char>(a)), _mm256_set1_epi8(static_cast<char>(b)),
                      _mm256_set1_epi8(foldA), _mm256_set1_epi8(foldB), n.first, n.second};
    }
    const char* s = text.data();
    std::size_t p = from;
    while (p + m_reach + 32 <= text.size()) {
        std::uint32_t masks[kMaxNeedles];
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < m_needles.size(); ++i) {
            const Filter& f = filters[i];
            const __m256i x =
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + f.first)), f.firstFold);
            const __m256i y =
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + f.second)), f.secondFold);
            masks[i] = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(x, f.firstByte), _mm256_cmpeq_epi8(y, f.secondByte))));
            any |= masks[i];
        }
        if (any) {
            const std::size_t hit = firstConfirmed(masks, any, text, p);
            if (hit != std::string_view::npos)
                return hit;
        }
        p += 32;
    }
    // The positions left over, fewer than a full block of 32, go to the 16-wide path, which itself
    // ends in findScalar.
    return findSse2(text, p);
}

__attribute__((target("avx2"))) std::size_t LiteralFinder::findTeddyAvx2(std::string_view text,
                                                                       std::size_t from) const
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i low[3], high[3];
    for (std::size_t k = 0; k < 3; ++k) {
        low[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_lowNibble[k]));
        high[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_highNibble[k]));
    }
    // The needles whose k-th byte may be each of the 32 bytes (no lambda: see findAvx2).
#define NIMRA_BUCKETS(k, x)                                                                                  \
    _mm256_and_si256(_mm256_shuffle_epi8(low[k], _mm256_and_si256(x, nibble)),                              \
                     _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)))
    const char* s = text.data();
    std::size_t p = from;
    // The three loads reach up to p + 33, so a block needs 34 bytes from p.
    while (p + 2 + 32 <= text.size()) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + 1));
        const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + 2));
        // Bit i survives in lane j only if needle i accepts bytes p + j, p + j + 1 and p + j + 2;
        // the 16-bit shift by 4 followed by the 0x0F mask yields each byte's high nibble, since
        // AVX2 has no byte shift.
        const __m256i buckets =
            _mm256_and_si256(_mm256_and_si256(NIMRA_BUCKETS(0, x0), NIMRA_BUCKETS(1, x1)), NIMRA_BUCKETS(2, x2));
        // The movemask of the compare with zero marks the empty lanes; inverting it leaves the
        // positions with some candidate needle.
        std::uint32_t any = ~static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(buckets, _mm256_setzero_si256())));
        if (any) {
            alignas(32) std::uint8_t bits[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(bits), buckets);
            while (any) {
                const unsigned j = static_cast<unsigned>(__builtin_ctz(any));
                const std::size_t at = p + j;
                // Walks the needles in this lane's bucket, lowest index first; a nibble
                // combination that passed without being any needle's actual bytes is rejected by
                // matchesAt.
                for (unsigned b = bits[j]; b; b &= b - 1) {
                    const Needle& n = m_needles[static_cast<std::size_t>(__builtin_ctz(b))];
                    if (n.bytes.size() <= text.size() - at && matchesAt(s + at, n))
                        return at;
                }
                any &= any - 1;
            }
        }
        p += 32;
    }
#undef NIMRA_BUCKETS
    // Fewer than 34 bytes remain from p, so the rest is scanned byte by byte.
    return findScalar(text, p);
}
#endif

std::size_t LiteralFinder::find(std::string_view text, std::size_t from) const
{
    // An empty text, or a start at or past its end, finds nothing.
    if (from >= text.size())
        return std::string_view::npos;
    // A single case-sensitive one-byte needle is just a memchr.
    if (m_needles.size() == 1 && !m_needles[0].caseless) {
        const std::string& bytes = m_needles[0].bytes;
        if (bytes.size() == 1) {
            const void* hit = std::memchr(text.data() + from, bytes[0], text.size() - from);
            return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
        }
    }
#if defined(__SSE2__)
    // The CPU check runs once, on the first call, and is shared by every finder.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return m_teddy ? findTeddyAvx2(text, from) : findAvx2(text, from);
    // Without AVX2 the Teddy tables go unused, and the pair filter runs 16 positions wide.
    return findSse2(text, from);
#else
    return findScalar(text, from);
#endif
}

} // namespace nimra::regex
