/*
 * Text helpers for building requests and reading responses over GBK bytes. FindText walks
 * character boundaries, and searching, replacing, splitting, trimming and header parsing are all
 * built on it. CookieMerge, ComposeRequestHeaders and the response helpers combine these into the
 * cookie and header handling of HttpRequest.
 */
#include "web/HttpText.h"

#include "platform/TextCodec.h"
#include "text/AsciiText.h"

#include <algorithm>

namespace nimra::web {
namespace {

using text::foldAsciiCase;

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5"; // "#引号" in GBK

// Whether needle sits at byte pos. Callers keep pos at most text.size(), and an empty needle
// matches anywhere, the end included.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool ignoreCase)
{
    if (text.size() - pos < needle.size())
        return false;
    if (!ignoreCase)
        return text.compare(pos, needle.size(), needle) == 0;
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (foldAsciiCase(text[pos + k]) != foldAsciiCase(needle[k]))
            return false;
    return true;
}

// Length of the space character at pos, or 0 when the character there is no space.
std::size_t spaceAt(std::string_view text, std::size_t pos)
{
    if (text[pos] == ' ')
        return 1;
    // substr cuts at the end of the text, so a lone last byte never reads past it.
    if (text.substr(pos, 2) == kFullWidthSpace)
        return 2;
    return 0;
}

std::size_t charLength(std::string_view text, std::size_t pos)
{
    // Cut to the bytes left, so a step never moves past the end of the text.
    return std::min(text::gbkCharLength(text, pos), text.size() - pos);
}

std::string itemName(std::string_view item)
{
    // Example: " a =1" gives "a"; an item without "=" is its own name.
    const std::size_t eq = FindText(item, "=");
    return TrimSpaces(eq == std::string_view::npos ? item : item.substr(0, eq));
}

std::string joinItems(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += "; ";
        out += items[i];
    }
    return out;
}

} // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase)
{
    std::size_t pos = 0;
    // Steps whole characters from the start to the first boundary at or after from. With from = 1
    // inside a two-byte character at 0, the search starts at 2. A from beyond the end leaves pos
    // short of it and gives npos.
    while (pos < from && pos < text.size())
        pos += charLength(text, pos);
    if (pos > text.size() || pos < from)
        return std::string_view::npos;
    // The end position is tested too, so an empty needle is found at the first boundary tried.
    for (;;) {
        if (matchesAt(text, pos, needle, ignoreCase))
            return pos;
        if (pos >= text.size())
            return std::string_view::npos;
        pos += charLength(text, pos);
    }
}

bool ContainsText(std::string_view text, std::string_view needle)
{
    return FindText(text, needle) != std::string_view::npos;
}

std::string ReplaceText(std::string_view text, std::string_view needle,
                        std::string_view replacement, bool ignoreCase)
{
    // An empty needle would match at every position and never advance.
    if (needle.empty())
        return std::string(text);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = FindText(text, needle, pos, ignoreCase);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        // Matches do not overlap: replacing "aa" with "b" in "aaa" gives "ba".
        pos = hit + needle.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string TrimSpaces(std::string_view text)
{
    // begin starts past every character and end before them, so a text of spaces only leaves begin
    // >= end and gives the empty text. Spaces between other characters stay.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (spaceAt(text, pos) != 0) {
            pos += spaceAt(text, pos);
            continue;
        }
        const std::size_t n = charLength(text, pos);
        begin = std::min(begin, pos);
        end = pos + n;
        pos += n;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string RemoveSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t space = spaceAt(text, pos)) {
            pos += space;
            continue;
        }
        const std::size_t n = charLength(text, pos);
        out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = FindText(text, separator, pos);
        if (hit == std::string_view::npos) {
            // Example: "a;;b;" split at ";" gives "a", "", "b".
            if (pos < text.size())
                pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    return pieces;
}

std::string HeaderName(std::string_view line)
{
    const std::size_t colon = FindText(line, ":");
    if (colon == std::string_view::npos)
        return {};
    return TrimSpaces(line.substr(0, colon));
}

std::string HeaderValue(std::string_view line)
{
    const std::size_t colon = FindText(line, ":");
    if (colon == std::string_view::npos)
        return {};
    return TrimSpaces(line.substr(colon + 1));
}

std::string TextBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, int startPosition, bool ignoreCase)
{
    const std::string start = ReplaceText(startMarker, kQuoteMarker, "\"");
    const std::string end = ReplaceText(endMarker, kQuoteMarker, "\"");
    // startPosition is 1-based: 3 starts at byte offset 2.
    const std::size_t from = startPosition <= 0 ? 0 : static_cast<std::size_t>(startPosition) - 1;
    if (from > text.size())
        return {};
    const std::size_t found = FindText(text, start, from, ignoreCase);
    if (found == std::string_view::npos)
        return {};
    const std::size_t c = found + start.size();
    // The end marker is looked for only from just after the whole start marker.
    const std::size_t stop = FindText(text, end, c, ignoreCase);
    if (stop == std::string_view::npos)
        return {};
    return std::string(text.substr(c, stop - c));
}

std::string CookieMerge(std::string& oldCookies, std::string& newCookies)
{
    // Example: old "a=1; b=2" and new "b=3; c=deleted" give "b=3; a=1", which is both returned and
    // written to oldCookies.
    oldCookies = RemoveSpaces(oldCookies);
    newCookies = RemoveSpaces(newCookies);
    const std::vector<std::string> oldItems = SplitText(oldCookies, ";");
    std::vector<std::string> items = SplitText(newCookies, ";");

    for (const std::string& o : oldItems) {
        const std::string name = itemName(o);
        // An old item is dropped when the response set its name again, even to "deleted": old
        // "c=5" with new "c=deleted" removes c.
        const bool setAgain = std::any_of(
            items.begin(), items.end(), [&](const std::string& n) { return itemName(n) == name; });
        if (!setAgain)
            items.push_back(o);
    }

    std::string joined;
    for (const std::string& item : items) {
        constexpr std::string_view kDeleted = "=deleted";
        const bool deleted =
            item.size() >= kDeleted.size() &&
            std::string_view(item).substr(item.size() - kDeleted.size()) == kDeleted;
        if (!deleted)
            joined += item + "; ";
    }
    if (joined.size() >= 2)
        joined.resize(joined.size() - 2);

    // No spaces are left in the items, so splitting at "; " undoes the join exactly. Exact repeats
    // then keep only their first place.
    std::vector<std::string> kept;
    for (std::string& item : SplitText(joined, "; "))
        if (std::find(kept.begin(), kept.end(), item) == kept.end())
            kept.push_back(std::move(item));
    oldCookies = joinItems(kept);
    return oldCookies;
}

std::string ComposeRequestHeaders(std::string_view headers, std::string_view url, int method)
{
    std::string h(headers);
    // These searches are case-sensitive and match anywhere in the text. With no caller lines and
    // method 0, the result is Accept, Referer = url, Accept-Language and User-Agent, joined by
    // "\r\n".
    if (h.empty())
        h = "Accept: */*";
    else if (!ContainsText(h, "Accept:"))
        h += "\r\nAccept: */*";
    if (!ContainsText(h, "Referer:"))
        h.append("\r\nReferer: ").append(url);
    if (!ContainsText(h, "Accept-Language:"))
        h += "\r\nAccept-Language: zh-cn";
    if (!ContainsText(h, "User-Agent:"))
        h += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    if (method == 1 && !ContainsText(h, "Content-Type:"))
        h += "\r\nContent-Type: application/x-www-form-urlencoded";
    return h;
}

std::string NormalizeSetCookie(std::string_view responseHeaders)
{
    // Replaces case-insensitively everywhere, header values included, so "set-cookie: a=1" becomes
    // "Set-Cookie: a=1".
    return ReplaceText(responseHeaders, "Set-Cookie", "Set-Cookie", true);
}

std::string ExtractResponseCookies(std::string_view responseHeaders)
{
    std::string r;
    for (const std::string& line : SplitText(responseHeaders, "\r\n")) {
        // Only Set-Cookie header lines: another header that merely mentions the word
        // ("X-Set-Cookie-Note: ...") sets no cookie and must not end up in the Cookie header.
        if (!ContainsText(line, "Set-Cookie") || HeaderName(line) != "Set-Cookie")
            continue;
        // "Set-Cookie: sid=1; Path=/" gives "sid=1". A line without ";" loses only its
        // "Set-Cookie:" prefix, so "Set-Cookie: sid=1" gives "sid=1" after trimming.
        const std::string piece = ContainsText(line, ";")
                                      ? TextBetween(line, "Set-Cookie:", ";")
                                      : ReplaceText(line, "Set-Cookie:", "", true);
        r += TrimSpaces(piece);
        r += "; ";
    }
    // Drops the "; " after the last item; with no Set-Cookie line the result is empty.
    if (r.size() >= 2)
        r.resize(r.size() - 2);
    return r;
}

} // namespace nimra::web
