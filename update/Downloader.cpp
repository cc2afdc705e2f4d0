#include "update/Downloader.h"

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "text/AsciiText.h"
#include "web/Encoding.h"
#include "web/TransferInterrupt.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace nimra::update {
namespace {

constexpr std::int64_t epochOffsetSeconds = 8 * 3600; // local 1970-01-01 08:00:00

void initCurlOnce()
{
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
    (void)initialised;
}

// Header lines and values come with their line break.
std::string_view trimmedLine(std::string_view line)
{
    return text::trimmed(line, " \t\r\n");
}

bool parseInt64(std::string_view text, std::int64_t& value)
{
    text = trimmedLine(text);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::string programFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

// State of one running Download, reached from libcurl's callbacks.
struct Downloader::Transfer {
    Transfer(Downloader& d, const Routine& p) : owner(d), progress(p) {}

    Downloader& owner;
    const Routine& progress;
    CURL* curl = nullptr;
    long status = 0;
    std::string contentRange;
    bool decided = false;
    Resume decision = Resume::Refuse;
    std::int64_t expectedSize = -1; // known only when the server gave a content length
    bool stopped = false;
    bool writeFailed = false;
    std::vector<char> buffer;

    // Called before the first body byte is taken, or at the end when no body came.
    void decide()
    {
        if (decided)
            return;
        decided = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        decision = resumeDecision(status, contentRange, owner.m_done.load());
        if (decision == Resume::Restart) {
            if (::ftruncate(owner.m_file, 0) != 0 || ::lseek(owner.m_file, 0, SEEK_SET) != 0) {
                writeFailed = true;
                return;
            }
            owner.m_done = 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        owner.m_total = (length > 0 ? static_cast<std::int64_t>(length) : 0) + owner.m_done.load();
        if (length >= 0)
            expectedSize = owner.m_total.load();
        if (decision == Resume::AlreadyComplete)
            owner.m_total = owner.m_done.load();
    }

    bool appendBuffered()
    {
        if (buffer.empty())
            return true;
        if (!file::writeFully(owner.m_file, std::string_view(buffer.data(), buffer.size())))
            return false;
        owner.m_done += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
        return true;
    }

    // libcurl hands over the body in pieces of its own size; they are regrouped into chunks of
    // exactly chunkSize bytes so the file grows and progress is reported chunk by chunk.
    std::size_t take(const char* data, std::size_t size)
    {
        decide();
        if (writeFailed || decision == Resume::Refuse)
            return CURL_WRITEFUNC_ERROR;
        if (decision == Resume::AlreadyComplete)
            return size; // the refusal's own body is not part of the file
        std::size_t left = size;
        while (left > 0) {
            const std::size_t room = chunkSize - buffer.size();
            const std::size_t part = std::min(room, left);
            buffer.insert(buffer.end(), data, data + part);
            data += part;
            left -= part;
            if (buffer.size() == chunkSize) {
                if (!appendBuffered()) {
                    writeFailed = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                if (progress)
                    progress();
                if (owner.m_stopFlag.load()) {
                    stopped = true;
                    // Whatever else arrived is kept too, so the next attempt starts after it.
                    buffer.insert(buffer.end(), data, data + left);
                    return CURL_WRITEFUNC_ERROR;
                }
            }
        }
        return size;
    }

    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self)
    {
        return static_cast<Transfer*>(self)->take(data, size);
    }

    static std::size_t onHeader(char* data, std::size_t, std::size_t size, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::string_view line(data, size);
        if (line.starts_with("HTTP/")) {
            transfer->contentRange.clear(); // a new response (after a redirect) starts
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            if (text::equalsIgnoringAsciiCase(trimmedLine(line.substr(0, colon)), "Content-Range"))
                transfer->contentRange = std::string(trimmedLine(line.substr(colon + 1)));
        }
        return size;
    }

    static int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->owner.m_stopFlag.load()) {
            transfer->stopped = true;
            return 1;
        }
        return 0;
    }
};

Downloader::Downloader() : m_interrupt(std::make_unique<web::TransferInterrupt>())
{
    initCurlOnce();
}

Downloader::~Downloader()
{
    Stop();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running; });
    closeFile();
}

void Downloader::closeFile()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
}

bool Downloader::Open(const std::string& url, std::string& localPath, bool pathGiven)
{
    std::string_view scheme;
    if (url.starts_with("http://"))
        scheme = "http://";
    else if (url.starts_with("https://"))
        scheme = "https://";
    else
        return false;

    std::lock_guard lock(m_mutex);
    if (m_running)
        return false;

    const auto lastSlash = url.rfind('/');
    m_name = url.substr(lastSlash + 1);
    const auto lastDot = url.rfind('.');
    m_extension = lastDot == std::string::npos ? std::string() : url.substr(lastDot);

    // Scheme and host go out as they are, everything after the first "/" behind the host is
    // percent-encoded byte by byte. An address without a path asks for the root.
    const auto pathStart = url.find('/', scheme.size());
    if (pathStart == std::string::npos)
        m_requestUrl = url + "/";
    else
        m_requestUrl = url.substr(0, pathStart + 1) + UrlEncode(url.substr(pathStart + 1));

    if (!pathGiven)
        localPath = programFolder() + "/" + m_name;

    closeFile();
    const int fd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) {
        ::close(fd);
        return false;
    }
    m_file = fd;
    m_done = static_cast<std::int64_t>(length);
    m_path = localPath;
    return true;
}

bool Downloader::Download(const Routine& progressRoutine, const Routine& stoppedRoutine)
{
    {
        std::lock_guard lock(m_mutex);
        m_inProgress = 1;
        m_stopFlag = 0;
        m_interrupt->Clear();
        if (m_running || m_file < 0)
            return false;
        m_running = true;
    }
    // Whatever way Download leaves, the file is closed and a waiting destructor may go on.
    struct Finish {
        Downloader& d;
        ~Finish()
        {
            std::lock_guard lock(d.m_mutex);
            d.closeFile();
            d.m_running = false;
            d.m_idle.notify_all();
        }
    } finish{*this};

    // libcurl uses the system's proxy settings (the usual *_proxy variables) by itself, which
    // covers both access types of the connection-state test.
    const std::string agent =
        "Agent" + std::to_string(static_cast<std::int32_t>(clock::tickCount()));
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;

    curl_slist* headers = nullptr;
    {
        const std::string text = RequestHeaderText(m_done.load());
        std::string_view rest = text;
        for (;;) {
            const auto end = rest.find("\r\n");
            headers = curl_slist_append(headers, std::string(rest.substr(0, end)).c_str());
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 2);
        }
        for (const char* line : noCacheHeaders)
            headers = curl_slist_append(headers, line);
    }

    Transfer transfer(*this, progressRoutine);
    transfer.curl = curl;
    transfer.buffer.reserve(chunkSize);

    curl_easy_setopt(curl, CURLOPT_URL, m_requestUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the transfer as a failed read instead of hanging.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    m_startedAt = NowSeconds();
    const CURLcode result = web::performInterruptible(curl, m_interrupt.get());
    if (result == CURLE_OK)
        transfer.decide(); // a response without a body never reached the body callback
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    const bool appending =
        transfer.decided && !transfer.writeFailed &&
        (transfer.decision == Resume::Append || transfer.decision == Resume::Restart);
    if (transfer.stopped || m_stopFlag.load()) {
        if (appending)
            transfer.appendBuffered();
        if (stoppedRoutine)
            stoppedRoutine();
        return false;
    }
    if (result == CURLE_OK && transfer.decided && transfer.decision == Resume::AlreadyComplete) {
        m_inProgress = 0;
        return true;
    }
    if (result != CURLE_OK || !appending) {
        if (appending)
            transfer.appendBuffered(); // a broken transfer keeps every byte that arrived
        return false;
    }

    // The final, shorter chunk.
    if (!transfer.buffer.empty()) {
        if (!transfer.appendBuffered())
            return false;
        if (progressRoutine)
            progressRoutine();
        if (m_stopFlag.load()) {
            if (stoppedRoutine)
                stoppedRoutine();
            return false;
        }
    }
    // A body shorter than its announced length is not a complete file.
    if (transfer.expectedSize >= 0 && m_done.load() != transfer.expectedSize)
        return false;
    m_inProgress = 0;
    return true;
}

int Downloader::Percent() const
{
    const std::int64_t total = m_total.load();
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<double>(m_done.load()) * 100.0 /
                            static_cast<double>(total));
}

std::int64_t Downloader::ElapsedSeconds() const
{
    return NowSeconds() - m_startedAt.load();
}

void Downloader::Stop()
{
    m_stopFlag = 1;
    m_interrupt->Raise();
    std::lock_guard lock(m_mutex);
    // A running transfer closes the file itself when it sees the flag; closing it under its
    // feet could let its next write land in whatever file reuses the descriptor.
    if (!m_running)
        closeFile();
}

std::string Downloader::UrlEncode(std::string_view text)
{
    return web::UrlEncode(text);
}

std::int64_t Downloader::NowSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return static_cast<std::int64_t>(now) + static_cast<std::int64_t>(local.tm_gmtoff) -
           epochOffsetSeconds;
}

std::tm Downloader::TimeFromSeconds(std::int64_t seconds)
{
    // Civil-time arithmetic: the epoch is a local date-time, so no time zone enters.
    const std::time_t shifted = static_cast<std::time_t>(seconds + epochOffsetSeconds);
    std::tm result{};
    ::gmtime_r(&shifted, &result);
    result.tm_isdst = -1;
    return result;
}

std::string Downloader::RequestHeaderText(std::int64_t done)
{
    return "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: no-gzip, deflate\r\n"
           "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
           "1.1.4322)\r\nRange:bytes=" +
           std::to_string(done) + "-";
}

Downloader::Resume Downloader::resumeDecision(long status, std::string_view contentRange,
                                              std::int64_t done)
{
    // Content-Range: "bytes first-last/length" on a 206, "bytes */length" on a 416.
    std::string_view range = trimmedLine(contentRange);
    const bool bytesUnit = range.size() > 6 && text::equalsIgnoringAsciiCase(range.substr(0, 6), "bytes ");
    if (bytesUnit)
        range = trimmedLine(range.substr(6));
    const auto slash = range.find('/');
    const std::string_view span =
        bytesUnit && slash != std::string_view::npos ? range.substr(0, slash) : std::string_view();
    const std::string_view length =
        bytesUnit && slash != std::string_view::npos ? range.substr(slash + 1) : std::string_view();

    switch (status) {
    case 206: {
        const auto dash = span.find('-');
        std::int64_t first = -1;
        if (dash != std::string_view::npos && parseInt64(span.substr(0, dash), first) &&
            first == done)
            return Resume::Append;
        return Resume::Refuse;
    }
    case 200:
        return done == 0 ? Resume::Append : Resume::Restart;
    case 416: {
        // The form is "bytes */length"; some servers repeat the refused range before the "/".
        // Either way only the complete length matters.
        std::int64_t complete = -1;
        if (!span.empty() && parseInt64(length, complete) && complete == done)
            return Resume::AlreadyComplete;
        return Resume::Refuse;
    }
    default:
        return Resume::Refuse;
    }
}

} // namespace nimra::update
