/*
 * Builds and sends one request through a RequestObject. The arguments pick the method, time-outs,
 * proxy credentials and redirect rule, and ComposeRequestHeaders fills in default header lines.
 * After Send, the response headers are normalised so their Set-Cookie lines can be pulled out and,
 * with autoMerge, folded into the caller's cookies.
 */
#include "web/HttpRequest.h"

#include "platform/TextCodec.h"
#include "web/Encoding.h"

#include <limits>

namespace nimra::web {

// Example: 5 gives 5000. A value above INT_MAX / 1000 is capped so the product cannot overflow:
// 3000000 gives 2147483000.
std::optional<int> TimeoutMilliseconds(std::optional<int> timeoutSeconds)
{
    const int seconds = timeoutSeconds.value_or(0);
    if (seconds == -1)
        return std::nullopt;
    if (seconds <= 0)
        return 15000;
    constexpr int kMaxSeconds = std::numeric_limits<int>::max() / 1000;
    return seconds > kMaxSeconds ? kMaxSeconds * 1000 : seconds * 1000;
}

std::string HttpRequest(const HttpRequestArgs& args)
{
    const bool autoMerge = args.autoMerge.value_or(true);
    int method = args.method.value_or(0);
    // A negative index or one above 7 falls back to 0, so kHttpMethods is never indexed out of
    // range.
    if (method < 0 || method > 7)
        method = 0;
    const std::string_view methodName = kHttpMethods[method];

    RequestObject ownObject;
    // A local object is built on every call, but it serves only when the caller passes none.
    RequestObject& request = args.requestObject ? *args.requestObject : ownObject;
    if (!request.isValid())
        return {};

    // The same value goes to all four phases: 10 s gives 10000 ms each.
    if (const std::optional<int> ms = TimeoutMilliseconds(args.timeoutSeconds))
        request.SetTimeouts(*ms, *ms, *ms, *ms);

    const std::string proxy = args.proxy.value_or(std::string());
    if (!proxy.empty()) {
        request.SetProxy(proxy);
        const std::string user = args.proxyUser.value_or(std::string());
        if (!user.empty() && args.proxyAuth.value_or(1) == 1) {
            // Example: user "u" and password "p" send "Basic dTpw".
            const std::string credentials = user + ":" + args.proxyPassword.value_or(std::string());
            request.SetRequestHeader("Proxy-Authorization", "Basic " + Base64Encode(credentials));
        }
    }

    // Open clears the earlier response and resets the redirect and certificate settings, so both
    // SetOption calls must follow it.
    request.Open(methodName, args.url);
    if (args.noRedirect.value_or(false))
        request.SetOption(RequestOption::EnableRedirects, 0);
    request.SetOption(RequestOption::SslErrorIgnoreFlags, 0x3300);

    const std::string composed =
        ComposeRequestHeaders(args.headers ? *args.headers : std::string(), args.url, method);
    if (args.headers)
        *args.headers = composed;

    // Set before the composed lines. For a repeated name the first value stays, except Cookie,
    // whose later values are appended with "; ".
    if (args.cookies && !args.cookies->empty())
        request.SetRequestHeader("Cookie", *args.cookies);

    // A refused line (no name, a line break inside) is left out; the others still go.
    if (!ContainsText(composed, "\r\n")) {
        request.SetRequestHeader(HeaderName(composed), HeaderValue(composed));
    } else {
        for (const std::string& line : SplitText(composed, "\r\n"))
            if (!line.empty())
                request.SetRequestHeader(HeaderName(line), HeaderValue(line));
    }

    const std::optional<std::string>& bytes = args.bodyBytes;
    if (bytes && !bytes->empty())
        request.Send(*bytes);
    else
        request.Send(text::gbkToUtf8(args.bodyText.value_or(std::string())));

    // The caller's object keeps its response; a copy is returned.
    std::string body = args.requestObject ? request.ResponseBody() : request.takeResponseBody();
    // Normalising first lets the case-sensitive search in ExtractResponseCookies find every
    // Set-Cookie line.
    const std::string responseHeaders = NormalizeSetCookie(request.GetAllResponseHeaders());
    if (args.responseHeaders)
        *args.responseHeaders = responseHeaders;
    if (args.status)
        *args.status = request.Status();

    std::string responseCookies = ExtractResponseCookies(responseHeaders);
    if (autoMerge && args.cookies) {
        CookieMerge(*args.cookies, responseCookies);
        responseCookies = *args.cookies;
    }
    if (args.responseCookies)
        *args.responseCookies = responseCookies;
    return body;
}

std::string HttpRequest(std::string_view url, int timeoutSeconds)
{
    return HttpRequest(HttpRequestArgs{.url = std::string(url), .timeoutSeconds = timeoutSeconds});
}

} // namespace nimra::web
