#include "TextCodec.h"

#include <array>
#include <vector>

#include <cerrno>
#include <iconv.h>

namespace nimra::text {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one run of characters; stops at the first byte it cannot take and reports how
    // far it came.
    std::size_t convert(std::string_view in, std::string& out)
    {
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return in.size() - inLeft;
    }

private:
    iconv_t m_cd;
};

bool isAscii(unsigned char c) { return c < 0x80; }

std::size_t utf8CharLength(std::string_view s, std::size_t pos)
{
    const auto c = static_cast<unsigned char>(s[pos]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || pos + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Shared walk for both directions: ASCII runs are copied as they are (most texts are mostly
// ASCII, and iconv is far slower than a copy), the rest goes through iconv a run at a time.
// A unit iconv refuses is replaced and the walk goes on behind it.
template <typename UnitLength>
std::string transcode(std::string_view in, const char* to, const char* from,
                      std::string_view replacement, UnitLength unitLength)
{
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    Iconv cd(to, from);
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t asciiEnd = pos;
        while (asciiEnd < in.size() && isAscii(static_cast<unsigned char>(in[asciiEnd])))
            ++asciiEnd;
        out.append(in.substr(pos, asciiEnd - pos));
        pos = asciiEnd;
        if (pos == in.size())
            break;
        std::size_t runEnd = pos;
        while (runEnd < in.size() && !isAscii(static_cast<unsigned char>(in[runEnd]))) {
            const std::size_t n = unitLength(in, runEnd);
            runEnd += n == 0 ? 1 : n;
        }
        if (runEnd > in.size())
            runEnd = in.size();
        while (pos < runEnd) {
            const std::size_t done = cd.valid() ? cd.convert(in.substr(pos, runEnd - pos), out) : 0;
            pos += done;
            if (pos < runEnd) {
                const std::size_t n = unitLength(in, pos);
                pos += n == 0 ? 1 : n;
                out.append(replacement);
            }
        }
    }
    return out;
}

} // namespace

std::size_t gbkCharLength(std::string_view gbk, std::size_t pos)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(gbk[pos + k]); };
    const unsigned char lead = b(0);
    if (lead < 0x80 || lead == 0x80 || lead == 0xFF || pos + 1 >= gbk.size())
        return 1;
    const unsigned char second = b(1);
    if (second >= 0x30 && second <= 0x39) {
        if (pos + 3 < gbk.size() && b(2) >= 0x81 && b(2) <= 0xFE && b(3) >= 0x30 && b(3) <= 0x39)
            return 4;
        return 1;
    }
    if (second >= 0x40 && second <= 0xFE && second != 0x7F)
        return 2;
    return 1;
}

std::size_t gbkCharBoundary(std::string_view gbk, std::size_t maxBytes)
{
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        const std::size_t n = gbkCharLength(gbk, pos);
        if (pos + n > maxBytes)
            break;
        pos += n;
    }
    return pos;
}

std::string gbkToUtf8(std::string_view gbk)
{
    return transcode(gbk, "UTF-8", "GB18030", "\xEF\xBF\xBD", [](std::string_view s, std::size_t p) {
        return gbkCharLength(s, p);
    });
}

std::optional<std::string> gbkToUtf8Strict(std::string_view gbk)
{
    Iconv cd("UTF-8", "GB18030");
    std::string out;
    if (!cd.valid() || cd.convert(gbk, out) != gbk.size())
        return std::nullopt;
    return out;
}

std::string utf8ToGb18030(std::string_view utf8)
{
    return transcode(utf8, "GB18030", "UTF-8", "?", utf8CharLength);
}

std::string utf8ToGbk(std::string_view utf8)
{
    return transcode(utf8, "GBK", "UTF-8", "?", utf8CharLength);
}

namespace {

// GB18030 bytes of every BMP character, learnt once from the converter itself: every character
// of the plane converted in one go, the result walked character by character.
const std::array<unsigned char, 0x10000>& bmpGb18030Lengths()
{
    static const std::array<unsigned char, 0x10000> lengths = [] {
        std::array<unsigned char, 0x10000> table{};
        std::string all;
        std::vector<char32_t> order;
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            if (cp < 0x800) {
                all += static_cast<char>(0xC0 | (cp >> 6));
            } else {
                all += static_cast<char>(0xE0 | (cp >> 12));
                all += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            }
            all += static_cast<char>(0x80 | (cp & 0x3F));
            order.push_back(cp);
        }
        const std::string gb = utf8ToGb18030(all);
        std::size_t pos = 0;
        for (const char32_t cp : order) {
            const std::size_t n = pos < gb.size() ? gbkCharLength(gb, pos) : 1;
            table[cp] = static_cast<unsigned char>(n);
            pos += n;
        }
        return table;
    }();
    return lengths;
}

} // namespace

std::size_t gbkLength(std::string_view utf8)
{
    // GB18030 keeps ASCII at one byte, the BMP characters GBK holds at two, and gives four
    // bytes to the rest. Counted character by character from a table the converter filled, so
    // that a status line over a text of many megabytes costs no conversion of it. A unit the
    // converter refuses becomes one replacement byte, as in utf8ToGb18030.
    std::size_t ascii = 0;
    for (char c : utf8)
        ascii += isAscii(static_cast<unsigned char>(c)) ? 1 : 0;
    if (ascii == utf8.size())
        return ascii;
    const auto& bmp = bmpGb18030Lengths();
    std::size_t total = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead < 0x80) {
            ++total;
            ++pos;
            continue;
        }
        const std::size_t n = utf8CharLength(utf8, pos);
        if (n == 0) {
            ++total;
            ++pos;
            continue;
        }
        char32_t cp = n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + k]) & 0x3F);
        const bool shortest = (n == 2 && cp >= 0x80) || (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000);
        if (!shortest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            total += 1;
        else
            total += n == 4 ? 4 : bmp[cp];
        pos += n;
    }
    return total;
}

} // namespace nimra::text
