// The text operations of the HTTP request: TextBetween, CookieMerge and header composition.
#include "FuzzInput.h"

#include "web/HttpText.h"

#include <algorithm>

using nimra::fuzz::check;
namespace web = nimra::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    const std::string a = in.piece();
    const std::string b = in.piece();
    const std::string c = in.piece();
    const std::string text = in.rest();
    // The flags byte, read as signed and tripled, gives positions from -384 to 381 (0xFE gives
    // -6), so negative and out-of-range positions reach TextBetween; bits 0, 1 and 3 also serve as
    // flags below.
    const int position = static_cast<int>(static_cast<std::int8_t>(in.flags())) * 3;

    const std::string between = web::TextBetween(text, a, b, position, in.flag(0));
    check(between.size() <= text.size(), "TextBetween gives a part of the text");
    if (!between.empty())
        check(text.find(between) != std::string::npos, "TextBetween gives a part of the text");

    std::string oldCookies = a + text;
    std::string newCookies = b;
    const std::string merged = web::CookieMerge(oldCookies, newCookies);
    // CookieMerge writes its result into oldCookies and must return that same text.
    check(merged == oldCookies, "the merged cookies are written to the old ones");
    const std::vector<std::string> items = web::SplitText(merged, "; ");
    for (std::size_t i = 0; i < items.size(); ++i) {
        check(items[i].find(' ') == std::string::npos, "merged cookies hold no spaces");
        check(items[i].size() < 8 || items[i].compare(items[i].size() - 8, 8, "=deleted") != 0,
              "deleted cookies are dropped");
        // Each item is searched for only among the items after it, so any repeat fails the check.
        check(std::find(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end(), items[i]) == items.end(),
              "repeated cookies are dropped");
    }

    // Flag bit 1 selects method 1, which the check below treats as a POST.
    const int method = in.flag(1) ? 1 : 0;
    const std::string headers = web::ComposeRequestHeaders(text, c, method);
    check(text.empty() || headers.compare(0, text.size(), text) == 0, "the caller's lines come first");
    for (const char* name : {"Accept:", "Referer:", "Accept-Language:", "User-Agent:"})
        check(web::ContainsText(headers, name), "every default header is there");
    if (method == 1)
        check(web::ContainsText(headers, "Content-Type:"), "a POST has a Content-Type");
    // Name and value are taken from every line only to see that doing so does not crash; the
    // results are unused.
    for (const std::string& line : web::SplitText(headers, "\r\n")) {
        web::HeaderName(line);
        web::HeaderValue(line);
    }

    check(web::ReplaceText(text, a, a) == text, "replacing a text by itself changes nothing");
    // Ignoring case, every hit is replaced by the needle as written: same length.
    check(web::ReplaceText(text, a, a, true).size() == text.size(), "a same-length replacement keeps the length");
    std::size_t from = 0;
    // At most 64 hits; resuming one past each hit also finds overlapping ones, e.g. needle "aa" in
    // "aaa" at 0 and then at 1.
    for (int i = 0; i < 64; ++i) {
        const std::size_t hit = web::FindText(text, b, from, in.flag(3));
        if (hit == std::string::npos)
            break;
        check(hit >= from && hit + b.size() <= text.size(), "FindText stays in the text");
        from = hit + 1;
    }
    return 0;
}
