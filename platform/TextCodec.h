#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between the program's two text worlds: UTF-8, which the engine and the widgets
// work in, and GBK/GB18030, which every stored, exported or byte-counted text uses.
namespace nimra::text {

// GB18030 bytes (GBK is a subset) to UTF-8. Bytes that form no character become U+FFFD, so a
// damaged file still loads.
std::string gbkToUtf8(std::string_view gbk);

// The same, or nothing when any byte forms no character (for texts that must not silently
// carry a replacement character, such as a URL).
std::optional<std::string> gbkToUtf8Strict(std::string_view gbk);

// UTF-8 to GB18030. Every Unicode character has GB18030 bytes, and the GBK ones are the same
// bytes GBK would give, so nothing the user typed is lost. Invalid UTF-8 becomes "?".
std::string utf8ToGb18030(std::string_view utf8);

// UTF-8 to GBK proper: a character GBK lacks becomes "?" (U+FEFF included).
// Invalid UTF-8 becomes "?" too.
std::string utf8ToGbk(std::string_view utf8);

// Byte length the text would have in GBK/GB18030, without building it.
std::size_t gbkLength(std::string_view utf8);

// Length of the longest prefix of at most maxBytes bytes that ends on a character boundary of
// a GBK/GB18030 text.
std::size_t gbkCharBoundary(std::string_view gbk, std::size_t maxBytes);

// Byte length of the GBK/GB18030 character starting at gbk[pos] (1, 2 or 4); 1 for a byte
// that starts no valid character.
std::size_t gbkCharLength(std::string_view gbk, std::size_t pos);

} // namespace nimra::text
