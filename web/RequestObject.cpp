/*
 * Wraps one libcurl easy handle as a request object. Open records the method and URL,
 * SetRequestHeader and SetOption shape that one request, and Send consumes it: it resets the
 * handle, applies the settings kept across requests (time-outs, proxy, body limit, interrupt) and
 * runs the transfer. The static callbacks in Impl fill the body and the final header lines and
 * watch for a stalled transfer. The accessors read the response until the next Open or Send clears
 * it.
 */
#include "web/RequestObject.h"

#include "web/TransferInterrupt.h"

#include "text/AsciiText.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace nimra::web {
namespace {

using Clock = std::chrono::steady_clock;

// Rejects an empty name and any control byte, space, DEL or colon, so a name cannot break the
// header line it becomes.
bool validHeaderName(std::string_view name)
{
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || c == ':';
    });
}

bool validHeaderValue(std::string_view value)
{
    // The explicit length 3 keeps the zero byte in the set; the plain literal would end before it.
    // A CR or LF would start a new header line.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void ensureCurlGlobalInit()
{
    // call_once makes the library's global set-up run a single time, before the first handle, even
    // when objects are created on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a curl_slist and frees it on destruction. Copying is deleted so the list is never freed
// twice, and a failed append keeps the list built so far.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    void append(const std::string& line)
    {
        if (curl_slist* grown = curl_slist_append(m_list, line.c_str()))
            m_list = grown;
    }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

} // namespace

struct RequestObject::Impl {
    CURL* curl = nullptr;

    // Object settings: they outlive a request.
    RequestTimeouts timeouts{0, 60000, 30000, 30000};
    std::string proxy;
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    // Set by setInterrupt; this object never deletes it.
    TransferInterrupt* interrupt = nullptr;

    // The request being prepared.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method;
    std::string url;
    bool opened = false;
    bool followRedirects = true;
    int sslIgnoreFlags = 0;

    // The response.
    std::string body;
    std::vector<std::string> headerLines;
    std::string headerText;
    int status = 0;

    // Transfer watch.
    Clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    // Idle time, in milliseconds, after which onProgress aborts the transfer; 0 turns the watch
    // off.
    long stallMs = 0;

    void clearResponse()
    {
        body.clear();
        headerLines.clear();
        headerText.clear();
        status = 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastActivity = Clock::now();
        // The room left is the limit minus what is stored, clamped at zero. With limit 10, 8 bytes
        // stored and a 5-byte chunk, the room is 2 < 5, so the chunk is refused.
        if (n > self->maxBodyBytes - std::min(self->maxBodyBytes, self->body.size()))
            return 0; // makes libcurl fail the transfer with a write error
        self->body.append(data, n);
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastActivity = Clock::now();
        std::string_view line(data, n);
        // Line endings are stripped, and the blank line that closes each header block is not
        // stored.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // Every response (interim 1xx, each redirect, a proxy's CONNECT answer) starts with a
        // status line; only the final one's headers are kept.
        if (line.substr(0, 5) == "HTTP/")
            self->headerLines.clear();
        else if (!line.empty())
            self->headerLines.emplace_back(line);
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
    {
        auto* self = static_cast<Impl*>(user);
        const Clock::time_point now = Clock::now();
        // A change in either byte counter counts as activity, just as a body or header callback
        // does.
        if (down != self->lastDown || up != self->lastUp) {
            self->lastDown = down;
            self->lastUp = up;
            self->lastActivity = now;
        }
        if (self->stallMs > 0 &&
            now - self->lastActivity > std::chrono::milliseconds(self->stallMs))
            return 1; // aborts the transfer
        return 0;
    }
};

RequestObject::RequestObject() : d(std::make_unique<Impl>())
{
    ensureCurlGlobalInit();
    d->curl = curl_easy_init();
}

RequestObject::~RequestObject()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

bool RequestObject::isValid() const
{
    return d->curl != nullptr;
}

void RequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    d->timeouts = {resolveMs, connectMs, sendMs, receiveMs};
}

RequestTimeouts RequestObject::timeouts() const
{
    return d->timeouts;
}

void RequestObject::SetProxy(std::string_view proxy)
{
    d->proxy = std::string(proxy);
}

std::string RequestObject::proxy() const
{
    return d->proxy;
}

bool RequestObject::SetRequestHeader(std::string_view name, std::string_view value)
{
    if (!validHeaderName(name) || !validHeaderValue(value))
        return false;
    for (auto& [oldName, oldValue] : d->headers) {
        // Names compare without regard to ASCII case, and the first value set for a name stays.
        // Example: Cookie "a=1" then Cookie "b=2" becomes "a=1; b=2".
        if (!text::equalsIgnoringAsciiCase(oldName, name))
            continue;
        // Several Cookie headers are not allowed on one request; the others keep the value
        // set first (the program's own values are set before the caller's lines).
        if (text::equalsIgnoringAsciiCase(name, "Cookie") && !value.empty())
            oldValue = oldValue.empty() ? std::string(value) : oldValue + "; " + std::string(value);
        return true;
    }
    d->headers.emplace_back(name, value);
    return true;
}

bool RequestObject::Open(std::string_view method, std::string_view url)
{
    // Clears the earlier response and resets redirects to on and the certificate flags to 0, so
    // SetOption calls belong after Open.
    d->clearResponse();
    d->method = std::string(method);
    d->url = std::string(url);
    d->followRedirects = true;
    d->sslIgnoreFlags = 0;
    // Without a handle, a method or a URL, the request stays closed and Send refuses it.
    d->opened = d->curl != nullptr && !method.empty() && !url.empty();
    return d->opened;
}

void RequestObject::SetOption(RequestOption option, int value)
{
    switch (option) {
    case RequestOption::EnableRedirects:
        d->followRedirects = value != 0;
        break;
    case RequestOption::SslErrorIgnoreFlags:
        d->sslIgnoreFlags = value;
        break;
    }
}

void RequestObject::setMaxBodyBytes(std::size_t limit)
{
    d->maxBodyBytes = limit;
}

void RequestObject::setInterrupt(TransferInterrupt* interrupt)
{
    d->interrupt = interrupt;
}

const std::string& RequestObject::ResponseBody() const
{
    return d->body;
}

std::string RequestObject::takeResponseBody()
{
    // Leaves the stored body empty, so a later ResponseBody gives the empty text.
    return std::exchange(d->body, {});
}

const std::string& RequestObject::GetAllResponseHeaders() const
{
    return d->headerText;
}

int RequestObject::Status() const
{
    return d->status;
}

bool RequestObject::Send(std::string_view body)
{
    d->clearResponse();
    // The prepared headers are taken out first, so they are gone even when Send refuses to run.
    // Each Open allows one Send.
    const auto headers = std::exchange(d->headers, {});
    if (!d->opened || !d->curl)
        return false;
    d->opened = false;
    CURL* c = d->curl;

    // Options of an earlier request must not leak into this one; the reset keeps the
    // connection and DNS caches.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, d->url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, d->followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    // An empty proxy string makes libcurl use no proxy, even one named in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, d->proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Bits 0x0100, 0x0200 or 0x2000 turn off the peer certificate check, and 0x1000 turns off the
    // host name check. The 0x3300 that HttpRequest passes sets all four.
    const bool ignorePeer = (d->sslIgnoreFlags & (0x0100 | 0x0200 | 0x2000)) != 0;
    const bool ignoreName = (d->sslIgnoreFlags & 0x1000) != 0;
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, ignorePeer ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, ignoreName ? 0L : 2L);

    const RequestTimeouts& t = d->timeouts;
    // The resolve time is added to the connect limit, and the total limit is the sum of all four
    // phases only when each is positive. Example: 15000 for each gives 30000 ms to connect and
    // 60000 ms in all. The defaults {0, 60000, 30000, 30000} give 60000 ms to connect and no
    // total.
    long connectMs = t.connectMs > 0 ? t.connectMs : 0;
    if (connectMs > 0 && t.resolveMs > 0)
        connectMs += t.resolveMs;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (t.resolveMs > 0 && t.connectMs > 0 && t.sendMs > 0 && t.receiveMs > 0) {
        const long total = static_cast<long>(t.resolveMs) + t.connectMs + t.sendMs + t.receiveMs;
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total);
    }
    // The longer of the send and receive limits becomes the idle limit; the defaults give 30000
    // ms.
    d->stallMs = std::max({0, t.sendMs, t.receiveMs});
    d->lastDown = 0;
    d->lastUp = 0;
    d->lastActivity = Clock::now();
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, d.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, d.get());

    const std::string& method = d->method;
    if (text::equalsIgnoringAsciiCase(method, "HEAD")) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (!body.empty() || text::equalsIgnoringAsciiCase(method, "POST")) {
        // A body, or POST even without one, goes out as POST fields with its size given. The empty
        // text keeps an empty POST at length 0. Any method spelled other than "POST" is sent by
        // name through CUSTOMREQUEST.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Through a proxy, https is tunnelled with CONNECT: the proxy's credentials then belong to
    // the CONNECT request alone and must not reach the server behind the tunnel.
    const bool tunnelled = !d->proxy.empty() && !text::startsWithIgnoringAsciiCase(d->url, "http://");
    HeaderList serverHeaders;
    HeaderList proxyHeaders;
    bool hasExpect = false;
    bool hasContentType = false;
    for (const auto& [name, value] : headers) {
        // A header without a value goes out as "name;", which libcurl sends with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (tunnelled && text::equalsIgnoringAsciiCase(name, "Proxy-Authorization"))
            proxyHeaders.append(line);
        else
            serverHeaders.append(line);
        hasExpect = hasExpect || text::equalsIgnoringAsciiCase(name, "Expect");
        hasContentType = hasContentType || text::equalsIgnoringAsciiCase(name, "Content-Type");
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies and a form
    // Content-Type to every body; only what the caller set goes out.
    if (!hasExpect)
        serverHeaders.append("Expect:");
    if (!hasContentType)
        serverHeaders.append("Content-Type:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, serverHeaders.get());
    if (proxyHeaders.get()) {
        // CURLHEADER_SEPARATE keeps the server list away from the proxy, so only proxyHeaders go
        // with the CONNECT request.
        curl_easy_setopt(c, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
        curl_easy_setopt(c, CURLOPT_PROXYHEADER, proxyHeaders.get());
    }

    const CURLcode rc = performInterruptible(c, d->interrupt);
    // The lists die with this call; the handle must not keep pointers to them.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_PROXYHEADER, nullptr);
    // The body points into the caller's text, which is valid only during this call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);

    if (rc != CURLE_OK) {
        // A failed or aborted transfer leaves an empty body, no headers and status 0.
        d->clearResponse();
        return false;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    d->status = static_cast<int>(code);
    // The final response's lines are joined with "\r\n", with no trailing line break.
    for (std::size_t i = 0; i < d->headerLines.size(); ++i) {
        if (i > 0)
            d->headerText += "\r\n";
        d->headerText += d->headerLines[i];
    }
    d->headerLines.clear();
    return true;
}

} // namespace nimra::web
