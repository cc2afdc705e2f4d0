/*
 * Turns bytes into Base64 and into or out of percent-encoding. The encoder first converts GBK text
 * to UTF-8, and the decoder can convert UTF-8 back to GBK, both through the text codec. The hex
 * digit table and hexValue serve the two directions.
 */
#include "web/Encoding.h"

#include "platform/TextCodec.h"

#include <optional>

namespace nimra::web {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of one hexadecimal digit in either letter case, or -1, which makes UrlDecode copy the "%"
// as it is.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Four output characters per started group of three bytes: 4 input bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One or two leftover bytes are padded with zero bits: "Ma" gives v = 0x4D6100 and so "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = at(i) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string UrlEncode(std::string_view gbkText)
{
    const std::optional<std::string> utf8 = text::gbkToUtf8Strict(gbkText);
    // An invalid GBK text yields the empty text rather than a partial encoding.
    if (!utf8)
        return {};
    std::string out;
    out.reserve(utf8->size() * 3);
    for (const char c : *utf8) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
    return out;
}

std::string UrlDecode(std::string_view text, bool fromUtf8)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Needs the "%" plus two more bytes; with fewer left, or a non-hex digit after it, the "%"
        // is copied and the loop goes on at the next byte.
        if (c == '%' && text.size() - i >= 3) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const char decoded = static_cast<char>(high * 16 + low);
                if (decoded != '\0')
                    out += decoded;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    if (fromUtf8)
        return text::utf8ToGbk(out);
    return out;
}

} // namespace nimra::web
