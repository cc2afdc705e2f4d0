#pragma once

// A real HTTP server on 127.0.0.1 for the update tests: serves exact bytes with honest Range
// support, and the faulty variants a download must survive (no content length, range ignored,
// refusals, a body cut off, a body that stalls until the test lets it go on).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    struct Hit {
        std::string path;
        std::string range;
    };

    LoopbackServer()
    {
        // Listening starts with the bind, so requests made before the thread runs just queue.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Recorded before the answer goes out, so a client that has its reply sees its hit.
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_hits.push_back({req.path, req.get_header_value("Range")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    ~LoopbackServer()
    {
        release();
        // stop() only reaches a server that already runs its accept loop; one that had no
        // request yet may still be starting.
        while (!m_server.is_running())
            std::this_thread::yield();
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<Hit> hits() const
    {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

    std::size_t hitCount(const std::string& path) const
    {
        std::size_t n = 0;
        for (const Hit& hit : hits())
            n += hit.path == path;
        return n;
    }

    // The whole file, with the server library's own Range handling (206, 416).
    void serveFile(const std::string& path, std::string body)
    {
        m_server.Get(path, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        });
    }

    // Exactly this status, these headers and this body, whatever range was asked for.
    void serveRaw(const std::string& path, int status, httplib::Headers headers, std::string body)
    {
        m_server.Get(path, [=](const httplib::Request& req, httplib::Response& res) {
            ignoreRange(req);
            res.status = status;
            for (const auto& [name, value] : headers)
                res.set_header(name, value);
            res.set_content(body, "application/octet-stream");
        });
    }

    // The body without a Content-Length (chunked encoding): from the start of an open-ended
    // range as a 206, or whole as a 200 when no range was asked for.
    void serveWithoutLength(const std::string& path, std::string body)
    {
        m_server.Get(path, [body](const httplib::Request& req, httplib::Response& res) {
            std::size_t from = 0;
            if (!req.ranges.empty() && req.ranges.front().first > 0) {
                from = std::size_t(req.ranges.front().first);
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(body.size() - 1) + "/" +
                                                    std::to_string(body.size()));
            }
            ignoreRange(req);
            res.set_chunked_content_provider(
                "application/octet-stream",
                [body, from](std::size_t offset, httplib::DataSink& sink) {
                    if (from + offset < body.size())
                        sink.write(body.data() + from + offset, body.size() - from - offset);
                    else
                        sink.done();
                    return true;
                });
        });
    }

    // Announces the whole body but closes the connection after cutAt bytes.
    void serveCutOff(const std::string& path, std::string body, std::size_t cutAt)
    {
        m_server.Get(path, [body, cutAt](const httplib::Request& req, httplib::Response& res) {
            ignoreRange(req);
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [body, cutAt](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= cutAt)
                        return false; // drops the connection
                    sink.write(body.data() + offset, cutAt - offset);
                    return true;
                });
        });
    }

    // Sends the first `before` bytes, then holds the rest back until release().
    void serveStalling(const std::string& path, std::string body, std::size_t before)
    {
        m_server.Get(path, [this, body, before](const httplib::Request& req,
                                                httplib::Response& res) {
            ignoreRange(req);
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [this, body, before](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < before) {
                        sink.write(body.data() + offset, before - offset);
                        return true;
                    }
                    std::unique_lock lock(m_mutex);
                    // Bounded so a broken test cannot keep the server thread for ever.
                    m_gate.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
                    lock.unlock();
                    sink.write(body.data() + offset, body.size() - offset);
                    return true;
                });
        });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_gate.notify_all();
    }

    httplib::Server& server() { return m_server; }

    static std::string bytes(std::size_t n, unsigned seed = 1)
    {
        std::string s(n, '\0');
        std::uint32_t x = seed * 2654435761u + 12345u;
        for (char& c : s) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        return s;
    }

private:
    // The library would cut a body down to the requested range on its own; a server that
    // ignores ranges (or answers with its own choice) must not be "helped" that way.
    static void ignoreRange(const httplib::Request& req)
    {
        const_cast<httplib::Request&>(req).ranges.clear();
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Hit> m_hits;
    std::condition_variable m_gate;
    bool m_released = false;
};
