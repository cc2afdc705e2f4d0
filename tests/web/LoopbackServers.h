#pragma once

// Servers on 127.0.0.1 for the request tests, each on a free port for the life of its object.
// HttpServer is cpp-httplib; RawServer answers with exact bytes (or none) where a test needs
// a broken server or the request exactly as it came over the wire.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace nimra::test {

template <typename ServerType> class BasicHttpServer {
public:
    // Public so that tests register routes and call is_valid() on it directly; the constructor
    // arguments pass straight through, which lets the SSL variant take its certificate and key
    // paths.
    ServerType http;

    template <typename... Args>
    explicit BasicHttpServer(Args&&... args) : http(std::forward<Args>(args)...)
    {
    }

    // Routes are added to `http` before start().
    void start()
    {
        m_port = http.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop(); setting m_finished after it returns lets the
        // destructor's wait end even when the loop returned without ever running.
        m_thread = std::thread([this] {
            http.listen_after_bind();
            m_finished = true;
        });
    }
    ~BasicHttpServer()
    {
        // A server whose start() was never called has no thread and nothing to stop.
        if (!m_thread.joinable())
            return;
        // stop() before the loop runs would be lost and the join would never return.
        while (!http.is_running() && !m_finished)
            std::this_thread::yield();
        http.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        // Any server type other than httplib::Server is taken as the TLS one, so the URL switches
        // to https.
        constexpr bool secure = !std::is_same_v<ServerType, httplib::Server>;
        return (secure ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(m_port) +
               path;
    }

private:
    int m_port = 0;
    std::thread m_thread;
    // Atomic because the server thread writes it while the destructor polls it.
    std::atomic<bool> m_finished{false};
};

using HttpServer = BasicHttpServer<httplib::Server>;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// Serves with the certificate and key files it is given.
using HttpsServer = BasicHttpServer<httplib::SSLServer>;
#endif

class RawServer {
public:
    // Called for each connection with the request read so far; writes the answer (or not).
    // The connection is closed when it returns.
    using Handler = std::function<void(int fd, const std::string& request, RawServer& server)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // chose.
        addr.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawServer()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock and before the socket is shut down, so the accept that fails on
            // shutdown finds m_stopping true and run() returns instead of looping again.
            m_stopping = true;
        }
        // Wakes handlers parked in waitForStop (stall and the tests' own handlers), which
        // otherwise keep the thread busy for up to five minutes while the join below waits.
        m_wake.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::string lastRequest() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? std::string() : m_requests.back();
    }

    // For handlers that hold the line: waits until the server stops or the time is up;
    // true when the server is stopping.
    bool waitForStop(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // Returns false when the limit passes with the server still running; handlers read that as
        // "keep going".
        return m_wake.wait_for(lock, limit, [this] { return m_stopping; });
    }

    static bool sendAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process; the false result is what ends the sending
            // loops of the broken-server handlers.
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    static std::string response(const std::string& statusLine, const std::string& body,
                                const std::string& extraHeaders = {})
    {
        // Content-Length is counted from the body, and Connection: close tells the client the
        // connection ends after this answer, as run() closes it anyway.
        return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    // Handlers used by several tests.
    static Handler answer(std::string bytes)
    {
        return [bytes](int fd, const std::string&, RawServer&) { sendAll(fd, bytes); };
    }
    static Handler echo()
    {
        return [](int fd, const std::string& request, RawServer&) {
            sendAll(fd, response("200 OK", request));
        };
    }
    static Handler stall()
    {
        return [](int, const std::string&, RawServer& server) {
            server.waitForStop(std::chrono::minutes(5));
        };
    }

private:
    void run()
    {
        for (;;) {
            // Connections are served one at a time: the next accept waits until the handler for
            // this one has returned.
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                continue;
            }
            // A five-second receive limit keeps readRequest from waiting forever on a client that
            // never finishes its request.
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const std::string request = readRequest(fd);
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the handler runs, so lastRequest() already shows the request
                // while a stalling handler holds the connection.
                m_requests.push_back(request);
            }
            m_handler(fd, request, *this);
            ::close(fd);
        }
    }

    static std::string readRequest(int fd)
    {
        std::string data;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            // The content length is looked up once, as soon as the blank line ending the head has
            // arrived. Example: a head of 120 bytes including the blank line, with Content-Length:
            // 7, gives wanted = 127.
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    headerEnd += 4;
                    wanted = headerEnd + contentLength(data.substr(0, headerEnd));
                }
            }
            if (headerEnd != std::string::npos && data.size() >= wanted)
                return data;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // On a closed connection, an error or the receive time-out, whatever has arrived is
            // returned as the request.
            if (n <= 0)
                return data;
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }

    static std::size_t contentLength(std::string head)
    {
        // Lower-cased so that any spelling of the header name matches; the leading \r\n means the
        // name must start a line after the request line.
        for (char& c : head)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = head.find("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:", and stoul skips the spaces after the colon.
        // With no such header the body counts as 0 bytes.
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::string> m_requests;
};

} // namespace nimra::test
