#include "cli/InputReader.h"

#include "text/Utf8Check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimra::cli {
namespace {

constexpr std::size_t kReadBlock = 256 << 10;

// The offset of the first byte of text that does not belong to valid UTF-8.
std::size_t firstInvalidByte(std::string_view text)
{
    // Halving keeps the vector check doing the work; the answer is near the first bad byte.
    std::size_t good = 0, bad = text.size();
    while (bad - good > 64) {
        std::size_t mid = regex::characterStartAtOrBefore(text, good + (bad - good) / 2);
        if (mid <= good)
            break;
        if (regex::isValidUtf8(text.substr(0, mid)))
            good = mid;
        else
            bad = mid;
    }
    for (std::size_t at = good; at < text.size();) {
        const std::size_t length = regex::utf8CharLengthAt(text, at);
        if (!regex::isValidUtf8(text.substr(at, length)))
            return at;
        at += length;
    }
    return good;
}

} // namespace

std::string fileProblem(int error)
{
    switch (error) {
    case ENOENT: return "文件不存在";
    case EACCES:
    case EPERM: return "没有读取权限";
    case EISDIR: return "是文件夹，不是文件";
    case ENOMEM: return "内存不够";
    default: break;
    }
    return std::string("无法读取（") + std::strerror(error) + "）";
}

std::unique_ptr<InputReader> InputReader::open(const std::string& name, std::string& problem)
{
    if (name == "-")
        return std::unique_ptr<InputReader>(new InputReader(name, STDIN_FILENO, false));
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = fileProblem(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        problem = fileProblem(EISDIR);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<InputReader>(new InputReader(name, fd, true));
}

InputReader::InputReader(std::string name, int fd, bool owned) : m_name(std::move(name)), m_fd(fd), m_owned(owned)
{
    struct stat info {};
    m_live = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}

InputReader::~InputReader()
{
    if (m_owned)
        ::close(m_fd);
}

bool InputReader::moreWaiting() const
{
    pollfd ready{m_fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

bool InputReader::fill(std::string& into, std::size_t want, std::string& problem)
{
    while (!m_eof && into.size() < want) {
        const std::size_t old = into.size();
        into.resize(old + kReadBlock);
        const ssize_t n = ::read(m_fd, into.data() + old, kReadBlock);
        const int error = errno;
        into.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n == 0) {
            m_eof = true;
        } else if (n < 0 && error != EINTR) {
            problem = fileProblem(error);
            return false;
        } else if (m_live && ::memchr(into.data() + old, '\n', static_cast<std::size_t>(n)) && !moreWaiting()) {
            // A pipe that has nothing more for now (`tail -f log |`): the whole lines it gave
            // are searched at once rather than when a full piece has come.
            break;
        }
    }
    return true;
}

bool InputReader::checkText(const std::string& piece, std::string& problem)
{
    if (const void* nul = std::memchr(piece.data(), '\0', piece.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data());
        problem = "是二进制文件（第 " + std::to_string(m_passed + at + 1) + " 个字节是 NUL），不匹配二进制文件";
        return false;
    }
    if (!regex::isValidUtf8(piece)) {
        problem = "不是有效的 UTF-8 文本（第 " + std::to_string(m_passed + firstInvalidByte(piece) + 1) +
                  " 个字节起），请先转换成 UTF-8";
        return false;
    }
    m_passed += piece.size();
    return true;
}

bool InputReader::next(std::string& piece, std::size_t size, std::string& problem)
{
    // Read straight into the caller's piece, whose memory a search over many pieces keeps:
    // fresh memory for every piece costs more in page faults than the search of a simple
    // expression.
    piece.assign(m_carry);
    m_carry.clear();
    if (!fill(piece, size, problem))
        return false;
    std::size_t end = piece.size();
    if (!(m_eof && piece.size() <= size)) {
        // The piece ends after the last line feed within reach; a longer line is read on to
        // its end.
        if (const void* lf = ::memrchr(piece.data(), '\n', std::min(size, piece.size()))) {
            end = static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data()) + 1;
        } else {
            std::size_t from = std::min(size, piece.size());
            for (;;) {
                if (const void* after = std::memchr(piece.data() + from, '\n', piece.size() - from)) {
                    end = static_cast<std::size_t>(static_cast<const char*>(after) - piece.data()) + 1;
                    break;
                }
                from = piece.size();
                if (m_eof) {
                    end = piece.size();
                    break;
                }
                if (!fill(piece, piece.size() + kReadBlock, problem))
                    return false;
            }
        }
    }
    m_carry.assign(piece, end);
    piece.resize(end);
    return checkText(piece, problem);
}

bool InputReader::rest(std::string& all, std::string& problem)
{
    all.assign(m_carry);
    m_carry.clear();
    while (!m_eof)
        if (!fill(all, all.size() + kReadBlock, problem))
            return false;
    return checkText(all, problem);
}

} // namespace nimra::cli
