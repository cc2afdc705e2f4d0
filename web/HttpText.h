#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text operations of the HTTP request. Every text is a GBK byte string. Searches compare
// bytes exactly unless told to ignore (ASCII) letter case, and walk the text character by
// character, so a match never starts on the second byte of a two-byte character. A space is
// the ASCII space or the full-width space (A1 A1); tabs and line breaks are not spaces.
namespace nimra::web {

// The text before the first ":" of a header line, trimmed; empty when there is no ":".
std::string HeaderName(std::string_view line);

// The text after the first ":" of a header line (later colons included), trimmed; empty when
// there is no ":".
std::string HeaderValue(std::string_view line);

// The text between the first startMarker found at or after startPosition (1-based; 0 or less
// means from the beginning) and the first endMarker after it; empty when either is missing.
// In both markers "#引号" (GBK bytes) stands for a double quote. A start position inside a
// two-byte character begins the search at the next character.
std::string TextBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, int startPosition = 0, bool ignoreCase = false);

// Merges the cookies a response set (newCookies) into the cookies held so far (oldCookies):
// the response's items first, in their order, then the old items whose name the response did
// not set; items ending in "=deleted" and repeated items are dropped. Both variables are first
// rewritten without spaces; the merged text is written to oldCookies and returned.
std::string CookieMerge(std::string& oldCookies, std::string& newCookies);

// Helpers the request is built from; public so that other web code and the tests share them.

// Byte offset of the first needle at a character boundary at or after byte offset from, or
// std::string_view::npos.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0,
                     bool ignoreCase = false);
bool ContainsText(std::string_view text, std::string_view needle);
std::string ReplaceText(std::string_view text, std::string_view needle,
                        std::string_view replacement, bool ignoreCase = false);
std::string TrimSpaces(std::string_view text);
std::string RemoveSpaces(std::string_view text);
// Pieces between separators; an empty text gives none, the empty piece after a final separator
// is dropped, other empty pieces are kept.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// The header text a request sends: the caller's lines followed by the defaults they lack
// (Accept, Referer = url, Accept-Language, User-Agent, and Content-Type for POST, method 1).
std::string ComposeRequestHeaders(std::string_view headers, std::string_view url, int method);

// Response header text with every "Set-Cookie", in any letter case, written "Set-Cookie".
std::string NormalizeSetCookie(std::string_view responseHeaders);

// The "name=value" items the Set-Cookie lines of a (normalised) response header text set,
// joined by "; ", attributes left out. A line counts when its header name is "Set-Cookie".
std::string ExtractResponseCookies(std::string_view responseHeaders);

} // namespace nimra::web
