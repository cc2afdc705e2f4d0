#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace nimra::web {
class TransferInterrupt;
}

namespace nimra::update {

// Fetches one HTTP or HTTPS address into one local file and continues a file that is already
// partly there: only the bytes from the file's current end on are asked for, and what arrives
// is appended in chunks of chunkSize bytes, each written at once so an interrupted transfer
// keeps everything that came.
//
// Texts (the address, name, extension) are GBK byte strings; the local path is a file-system
// path. Stop and the destructor may run on any thread; the other operations belong to the
// thread that runs Download.
class Downloader {
public:
    using Routine = std::function<void()>;

    static constexpr std::size_t chunkSize = 10240;

    Downloader();
    // Stops a running transfer and waits until its Download has returned.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Makes the downloader ready for url (which must begin with "http://" or "https://", in
    // that case): opens localPath for appending without truncating it, creating it when
    // missing. With pathGiven false localPath becomes the program's folder, "/" and the
    // address's file name, and is written back. False when the address is refused (nothing
    // changes), the file cannot be opened, or a transfer is running.
    bool Open(const std::string& url, std::string& localPath, bool pathGiven);

    // Runs the transfer on the calling thread. progressRoutine runs after every appended chunk,
    // stoppedRoutine once when Stop ended the transfer. True only when the whole file is there:
    // the body ended normally and, when the server gave a content length, every byte of it
    // arrived. The body is appended only when it is the part that was asked for (see
    // resumeDecision); the file is closed on every way out.
    bool Download(const Routine& progressRoutine, const Routine& stoppedRoutine);

    std::int64_t DoneBytes() const { return m_done.load(); }
    std::int64_t TotalBytes() const { return m_total.load(); }
    std::string FileName() const { return m_name; }
    std::string FileExtension() const { return m_extension; }
    // done × 100 / total truncated; 0 while total is 0 (no content length on an empty file).
    int Percent() const;
    std::int64_t ElapsedSeconds() const;
    std::string LocalPath() const { return m_path; }
    // Sets the stop flag; a running transfer closes the file and returns before its next read,
    // an idle downloader closes the file at once.
    void Stop();
    int IsDownloading() const { return m_inProgress.load(); }
    std::string RequestUrl() const { return m_requestUrl; }

    static std::string UrlEncode(std::string_view text);
    // Whole seconds from the local date-time 1970-01-01 08:00:00 to the current local
    // date-time: the Unix time on a machine whose clock runs at UTC+8.
    static std::int64_t NowSeconds();
    // The local date-time that many seconds after 1970-01-01 08:00:00 (tm_year counts from
    // 1900 and tm_mon from 0, as usual).
    static std::tm TimeFromSeconds(std::int64_t seconds);

    // The request header text sent for a transfer that starts at byte done.
    static std::string RequestHeaderText(std::int64_t done);
    // Sent after that text: no cache on the way may answer from its copy, so a file already
    // replaced on the server never comes back stale.
    static constexpr const char* noCacheHeaders[] = {"Pragma: no-cache", "Cache-Control: no-cache"};

    // What to do with a response to "Range:bytes=done-", from its status and Content-Range.
    enum class Resume {
        Append,          // 206 starting at done, or 200 while the file is empty
        Restart,         // 200 to a range starting above 0: the server sends the whole file
        AlreadyComplete, // 416 whose Content-Range says the file has exactly done bytes
        Refuse,          // anything else: fail without touching the file
    };
    static Resume resumeDecision(long status, std::string_view contentRange, std::int64_t done);

private:
    struct Transfer;
    friend struct Transfer;

    void closeFile();

    // The fields, in their declared order.
    int m_file = -1;
    std::atomic<std::int64_t> m_done{0};
    std::string m_requestUrl;
    std::atomic<std::int64_t> m_total{0};
    std::atomic<int> m_inProgress{0};
    std::atomic<int> m_stopFlag{0};
    std::string m_name;
    std::string m_extension;
    std::string m_path;
    std::atomic<std::int64_t> m_startedAt{0};

    // Guards the file against Stop from another thread and lets the destructor wait for a
    // running Download.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_running = false;
    // Wakes a transfer that waits on a silent server when Stop is called.
    std::unique_ptr<web::TransferInterrupt> m_interrupt;
};

} // namespace nimra::update
