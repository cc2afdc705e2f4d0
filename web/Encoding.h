#pragma once

#include <string>
#include <string_view>

// Byte-level encodings the web access needs. Every argument and result is a byte string:
// text is GBK (GB18030 accepted), a two-byte character counts as two bytes.
namespace nimra::web {

// Standard Base64 (RFC 4648 section 4) with "=" padding and no line breaks; empty for empty
// input.
std::string Base64Encode(std::string_view bytes);

// Converts the GBK text to UTF-8 and writes every byte of it, letters and "/" included, as "%"
// and two uppercase hexadecimal digits. GB18030 four-byte characters are accepted as well.
// A text that is not valid GBK/GB18030 gives the empty text.
std::string UrlEncode(std::string_view gbkText);

// Undoes percent-encoding byte by byte; "+" stays "+". "%00" adds nothing, since a text holds
// no zero byte. A "%" that is not followed by two hexadecimal digits (end of input, or any
// other byte) is copied as it is and scanning goes on with the byte after it, so "%zz" stays
// "%zz", a trailing "%4" stays "%4" and "%%41" gives "%A".
// With fromUtf8 the decoded bytes are read as UTF-8 and written in GBK: a character GBK lacks
// (U+FEFF included) and every byte that starts no valid UTF-8 character become "?".
std::string UrlDecode(std::string_view text, bool fromUtf8 = false);

} // namespace nimra::web
