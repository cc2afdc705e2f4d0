// What the request reads out of a response's header text: Set-Cookie lines normalised and their
// cookies extracted, and merged into the caller's cookies as a request does it.
#include "FuzzInput.h"

#include "web/HttpText.h"

using nimra::fuzz::check;
namespace web = nimra::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimra::fuzz::FuzzInput in(data, size);
    std::string cookies = in.piece();
    const std::string responseHeaders = in.rest();

    const std::string normalized = web::NormalizeSetCookie(responseHeaders);
    check(normalized.size() == responseHeaders.size(), "normalising keeps the length");

    std::string extracted = web::ExtractResponseCookies(normalized);
    // The cookies go back out in a request header: a line break in them would add headers.
    check(extracted.find("\r\n") == std::string::npos, "extracted cookies hold no line break");
    for (const std::string& line : web::SplitText(normalized, "\r\n"))
        check(line.find("\r\n") == std::string::npos, "header lines are split at every CRLF");

    // Removing spaces may join a CR and an LF the caller's text held apart; the request object
    // refuses such a header value. Without either character none can appear.
    const bool hadBreakCharacters = cookies.find_first_of("\r\n") != std::string::npos ||
                                    extracted.find_first_of("\r\n") != std::string::npos;
    const std::string merged = web::CookieMerge(cookies, extracted);
    check(hadBreakCharacters || merged.find_first_of("\r\n") == std::string::npos, "merging adds no line break");
    return 0;
}
