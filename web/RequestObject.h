#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nimra::web {

class TransferInterrupt;

// Options of a request, numbered as the request object of the original platform numbers them.
enum class RequestOption {
    // Flags of certificate faults to accept: 0x0100 unknown issuing authority, 0x0200 wrong
    // usage, 0x1000 common name mismatch, 0x2000 invalid date. libcurl can only switch peer
    // verification off as a whole, so any of 0x0100, 0x0200, 0x2000 accepts all three.
    SslErrorIgnoreFlags = 4,
    // 0: redirects are not followed; any other value: they are (at most kMaxRedirects).
    EnableRedirects = 6,
};

struct RequestTimeouts {
    int resolveMs = 0;
    int connectMs = 0;
    int sendMs = 0;
    int receiveMs = 0;
    friend bool operator==(const RequestTimeouts&, const RequestTimeouts&) = default;
};

// A reusable HTTP request object over one libcurl easy handle. It keeps its time-outs and its
// proxy between requests, and keeps the connections libcurl caches, so a caller can hand the
// same object to several HttpRequest calls. Per request: SetRequestHeader (also before Open),
// Open, SetOption, Send, then read ResponseBody, GetAllResponseHeaders and Status.
// One object serves one thread at a time.
//
// Time-outs, in milliseconds, 0 or below meaning "no limit" for that phase:
//   - name resolution plus connection together: resolveMs + connectMs;
//   - a transfer in which no byte moves for max(sendMs, receiveMs) is given up (checked about
//     once a second, so a stall ends up to a second after the limit);
//   - when all four are set, the whole request is given up after their sum, so a server that
//     trickles bytes cannot hold the caller forever.
// A fresh object has the platform object's own time-outs: none for resolution, 60 s to
// connect, 30 s to send and 30 s to receive. It uses no proxy (environment variables are not
// read) until SetProxy is called, and speaks only http and https, redirects included.
class RequestObject {
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{256} << 20;

    RequestObject();
    ~RequestObject();
    RequestObject(const RequestObject&) = delete;
    RequestObject& operator=(const RequestObject&) = delete;

    // False when libcurl could not create its handle; such an object serves no request.
    bool isValid() const;

    void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
    RequestTimeouts timeouts() const;

    // "host:port" or a proxy URL; empty removes the proxy.
    void SetProxy(std::string_view proxy);
    std::string proxy() const;

    // Adds a header to the next request. Refused (false): an empty name, a name with control
    // characters, spaces or ":", and a name or value holding CR, LF or NUL (header injection).
    // A name set again (letter case ignored) keeps its first value, except "Cookie", whose
    // values are joined with "; " so that one Cookie header goes out. Proxy-Authorization goes
    // only to the proxy when the request is tunnelled (https through a proxy).
    bool SetRequestHeader(std::string_view name, std::string_view value);

    // Prepares a request; options go back to their defaults (redirects followed, certificates
    // checked), the previous response is forgotten. Headers set before Open stay.
    bool Open(std::string_view method, std::string_view url);
    void SetOption(RequestOption option, int value);

    // Performs the opened request with the body (none when empty) and blocks until the
    // response is in or a time-out strikes. False on any failure: then the body and the header
    // text are empty and Status is 0. The request's headers are used up either way.
    bool Send(std::string_view body);

    const std::string& ResponseBody() const;
    // Moves the body out, leaving the object's copy empty (saves a copy of a large body).
    std::string takeResponseBody();
    // Header lines of the final response (after redirects), without the status line, joined by
    // "\r\n".
    const std::string& GetAllResponseHeaders() const;
    int Status() const;

    // A body larger than this fails the request rather than exhausting memory.
    void setMaxBodyBytes(std::size_t limit);

    // Lets another thread give up a Send that waits (the object setting outlives a request;
    // null, the default, takes it away). An interrupted Send fails like a time-out. With an
    // interrupt set, connections are not kept between requests.
    void setInterrupt(TransferInterrupt* interrupt);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace nimra::web
