// UrlEncode, UrlDecode (both ways of reading the decoded bytes) and Base64Encode over any bytes.
#include "FuzzInput.h"

#include "platform/TextCodec.h"
#include "web/Encoding.h"

using nimra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string decoded = nimra::web::UrlDecode(bytes);
    // Each %XX triple becomes one byte and every other byte stays one byte, so the output can
    // shrink but never grow.
    check(decoded.size() <= bytes.size(), "decoding never makes a text longer");
    const bool hasZero = bytes.find('\0') != std::string_view::npos;
    check(hasZero || decoded.find('\0') == std::string::npos, "decoding adds no zero byte");
    if (bytes.find('%') == std::string_view::npos)
        check(decoded == bytes, "a text without % decodes to itself");
    // The second way of reading the decoded bytes is run only to see that it survives; its result
    // is not checked.
    nimra::web::UrlDecode(bytes, true);

    const std::string encoded = nimra::web::UrlEncode(bytes);
    // Every byte is escaped, letters too, so "ab" becomes six characters.
    check(encoded.size() % 3 == 0, "every encoded byte is %XX");
    for (std::size_t i = 0; i < encoded.size(); i += 3)
        check(encoded[i] == '%', "every encoded byte starts with %");
    if (!encoded.empty() && !hasZero) {
        // A valid GBK/GB18030 text survives encoding and decoding as its UTF-8 bytes.
        check(nimra::web::UrlDecode(encoded) == nimra::text::gbkToUtf8(bytes),
              "decode(encode(x)) gives x as UTF-8");
    }

    const std::string base64 = nimra::web::Base64Encode(bytes);
    // The output is padded to whole groups of four: 4 input bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    check(base64.size() == (size + 2) / 3 * 4, "Base64 length");
    return 0;
}
