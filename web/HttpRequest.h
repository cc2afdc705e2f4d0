#pragma once

// One synchronous HTTP request with default headers, cookies, a proxy with Basic credentials,
// one time-out for every phase and redirect control.
//
// Call shapes:
//
//   // the body bytes of a GET, giving up after 5 s:
//   std::string body = nimra::web::HttpRequest("http://host/path", 5);
//
//   // every argument, by name, in this order; leave out what is not needed:
//   std::string cookies, headers = "Accept: text/html", responseHeaders;
//   int status = 0;
//   std::string body = nimra::web::HttpRequest({.url = "http://host/login",
//                                               .method = 1,
//                                               .bodyText = "user=a",
//                                               .cookies = &cookies,
//                                               .headers = &headers,
//                                               .responseHeaders = &responseHeaders,
//                                               .status = &status,
//                                               .timeoutSeconds = 10});
//
// Texts are GBK byte strings; bytes are std::string used as a byte array.

#include "web/HttpText.h"
#include "web/RequestObject.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimra::web {

// Method names by the index the `method` argument gives.
inline constexpr std::string_view kHttpMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                    "OPTIONS", "DELETE", "TRACE", "CONNECT"};

// The seventeen arguments. An argument left out (std::nullopt, nullptr) differs from every
// value. Pointer arguments are the caller's variables: in/out ones are read and then
// overwritten, out ones are only written.
struct HttpRequestArgs {
    // Absolute URL; also the default Referer.
    std::string url = {};
    // Index into kHttpMethods; below 0 or above 7 means GET.
    std::optional<int> method = std::nullopt;
    // Request body, sent as UTF-8 (converted from GBK) when bodyBytes is empty.
    std::optional<std::string> bodyText = std::nullopt;
    // In/out: sent as the "Cookie" header when not empty; with autoMerge, replaced by the
    // merged cookie text afterwards (also when it was given empty).
    std::string* cookies = nullptr;
    // Out: the cookies the response set, "name=value; ..."; the merged text when merging ran.
    std::string* responseCookies = nullptr;
    // In/out: the caller's header lines, "\r\n" between them; replaced by the text composed
    // from them and the default lines.
    std::string* headers = nullptr;
    // Out: the final response's header lines, each "Set-Cookie" spelled so.
    std::string* responseHeaders = nullptr;
    // Out: the status code, 0 when no response came.
    int* status = nullptr;
    // True: redirects are not followed.
    std::optional<bool> noRedirect = std::nullopt;
    // Request body sent as it is, instead of bodyText, when not empty.
    std::optional<std::string> bodyBytes = std::nullopt;
    // Proxy "host:port"; empty or left out: no proxy setting.
    std::optional<std::string> proxy = std::nullopt;
    // -1: the request object keeps its own time-outs; 0 or below (or left out): 15 s per
    // phase; otherwise that many seconds per phase.
    std::optional<int> timeoutSeconds = std::nullopt;
    std::optional<std::string> proxyUser = std::nullopt;
    std::optional<std::string> proxyPassword = std::nullopt;
    // 1 (also when left out): Basic credentials go to the proxy when a proxy and a user are
    // given; any other value: none.
    std::optional<int> proxyAuth = std::nullopt;
    // The caller's object serves the request and stays the caller's, with the response in it.
    RequestObject* requestObject = nullptr;
    // Left out: true.
    std::optional<bool> autoMerge = std::nullopt;
};

// Performs the request and returns the response body exactly as received (empty when the
// request failed or had no body). The caller's variables are written as follows:
//  - a request object could not be created (or the given one is not valid): nothing is
//    written and the result is empty;
//  - otherwise `headers` gets the composed header text, `responseHeaders`, `status` and
//    `responseCookies` get what came back (empty, 0 and empty after a failure), and when
//    `cookies` was given and autoMerge is on, CookieMerge(cookies, responseCookies) runs and
//    its result goes to both.
// On the wire: the Proxy-Authorization header (only when a proxy is given), the Cookie header,
// then the composed lines in their order; certificate faults are accepted; redirects are
// followed up to RequestObject::kMaxRedirects.
std::string HttpRequest(const HttpRequestArgs& args);

// The same with every argument but the URL and the time-out left out.
std::string HttpRequest(std::string_view url, int timeoutSeconds = 0);

// The time-out in milliseconds the request object receives for each phase, or std::nullopt
// when the object keeps its own (-1).
std::optional<int> TimeoutMilliseconds(std::optional<int> timeoutSeconds);

} // namespace nimra::web
