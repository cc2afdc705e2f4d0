/*
 * Starts a helper runtime as a child process, checks its greeting, then carries length-framed
 * requests and answers over two nonblocking pipes. exchange() sets one deadline, starts the helper
 * when none runs and hands the request to roundTrip(), which polls in slices of at most 20 ms so
 * the cancel flag and the deadline are seen between reads and writes. A passed deadline, a cancel
 * or any break of the protocol ends in stop(), which kills and reaps the child; the next exchange
 * starts a new one, counted in m_starts.
 */
#include "engines/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace nimra::engines {

namespace {
using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag.
constexpr int kCancelPollMs = 20;
// A greeting is a few bytes; anything longer is not one of our helpers.
constexpr std::size_t kMaxGreeting = 64;

bool isExecutable(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool isReadableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string executableDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// A write to a helper that has just died must not raise SIGPIPE in the program: the signal is
// blocked in this thread for the write, and one it raised is taken back before unblocking.
ssize_t writeQuietly(int fd, const char* data, std::size_t n)
{
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // While blocked, a SIGPIPE the write raises stays pending in this thread instead of being
    // delivered.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE);
    const ssize_t r = ::write(fd, data, n);
    const int err = errno;
    // Only a signal this write raised is consumed, and one pending from before is left for the old
    // mask to deliver; errno is saved because these calls may change it.
    if (r < 0 && err == EPIPE && !wasPending) {
        const timespec zero{};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

// An empty at means no deadline; start() and roundTrip() share one, so greeting and request draw
// on a single budget.
struct HelperProcess::Deadline {
    std::optional<Clock::time_point> at;
};

std::string findRuntime(const std::string& runtime)
{
    if (runtime.find('/') != std::string::npos)
        return isExecutable(runtime) ? runtime : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        // An empty PATH entry means the current directory: for "/usr/bin:" the first pass tries
        // /usr/bin, then from is 9, the size, and the empty tail tries ./; from 10 ends the loop.
        const std::string dir = to > from ? dirs.substr(from, to - from) : std::string(".");
        if (const std::string candidate = dir + '/' + runtime; isExecutable(candidate))
            return candidate;
        from = to + 1;
    }
    return {};
}

std::string findHelperScript(const std::string& file)
{
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("NIMRA_ENGINE_HELPERS"); env && *env)
        dirs.emplace_back(env);
    if (const std::string exe = executableDir(); !exe.empty()) {
        dirs.push_back(exe + "/helpers");
        dirs.push_back(exe + "/../share/nimra/helpers");
        // The installed program lives in lib/nimra/; its package's data is in share/.
        dirs.push_back(exe + "/../../share/nimra-regex/helpers");
    }
#ifdef NIMRA_ENGINE_HELPERS_BUILD_DIR
    dirs.emplace_back(NIMRA_ENGINE_HELPERS_BUILD_DIR);
#endif
    for (const auto& dir : dirs)
        if (const std::string path = dir + '/' + file; isReadableFile(path))
            return path;
    return {};
}

HelperProcess::HelperProcess(HelperLaunch launch) : m_launch(std::move(launch)) {}

HelperProcess::~HelperProcess() { stop(); }

void HelperProcess::stop()
{
    // Repeat calls do nothing once the descriptors and pid are -1; waitpid is retried on EINTR so
    // the killed child is reaped.
    closeFd(m_toHelper);
    closeFd(m_fromHelper);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

std::optional<EngineError> HelperProcess::start(Deadline& deadline, const SearchLimits& limits)
{
    // Both checks come before any pipe or fork, so a missing runtime or script reports
    // EngineMissing with no child started.
    const std::string runtime = findRuntime(m_launch.runtime);
    if (runtime.empty())
        return EngineError{EngineErrorKind::EngineMissing,
                           m_launch.runtime + " is not installed (Debian package " + m_launch.package + ")"};
    if (!m_launch.script.empty() && !isReadableFile(m_launch.script))
        return EngineError{EngineErrorKind::EngineMissing, "the helper " + m_launch.script + " is missing"};

    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> words{runtime};
    words.insert(words.end(), m_launch.flags.begin(), m_launch.flags.end());
    if (!m_launch.script.empty())
        words.push_back(m_launch.script);
    words.insert(words.end(), m_launch.scriptArgs.begin(), m_launch.scriptArgs.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends out of other children; dup2 in the child gives the helper copies
    // on 0 and 1 without the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return EngineError{EngineErrorKind::HelperFailed, std::string("pipe: ") + std::strerror(errno)};
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(toChild[0]);
        ::close(toChild[1]);
        return EngineError{EngineErrorKind::HelperFailed, std::string("pipe: ") + std::strerror(err)};
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = m_launch.memoryBytes ? m_launch.memoryBytes : RLIM_INFINITY;

    const pid_t pid = ::fork();
    const int forkError = errno;
    // The child resets the signal mask and SIGPIPE action it inherited from this thread, drops
    // every descriptor above 2, and exits 127 when execv fails, which ended() reads as a missing
    // engine before the greeting.
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        if (devNull >= 0)
            ::dup2(devNull, 2);
        ::setrlimit(RLIMIT_AS, &cap);
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (devNull >= 0)
        ::close(devNull);
    // The child's pipe ends are closed above, so a read sees end of file once the helper exits; a
    // failed fork closes the parent's ends as well.
    if (pid < 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return EngineError{EngineErrorKind::HelperFailed, std::string("fork: ") + std::strerror(forkError)};
    }
    // From here the helper counts as running but not yet greeted; a new m_starts value tells
    // HelperEngine that nothing it sent before is held.
    m_pid = pid;
    m_greeted = false;
    ++m_starts;
    m_toHelper = toChild[1];
    // Both ends become nonblocking below, so roundTrip's loops stop on EAGAIN and go back to poll
    // rather than stall.
    m_fromHelper = fromChild[0];
    ::fcntl(m_toHelper, F_SETFL, ::fcntl(m_toHelper, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fromHelper, F_SETFL, ::fcntl(m_fromHelper, F_GETFL) | O_NONBLOCK);
    // Room for a whole part of an answer, so that a helper goes on searching while this side
    // reads the part before; the default 64 KiB made the two take turns. Best effort.
    ::fcntl(m_fromHelper, F_SETPIPE_SZ, 1 << 20);

    // The greeting is an ordinary frame read with nothing to send, capped at 64 bytes and bound by
    // the same deadline and cancel flag; on its own errors roundTrip has already stopped the
    // helper.
    auto hello = roundTrip({}, kMaxGreeting, deadline, limits);
    if (!hello)
        return hello.error();
    if (hello.value() != protocol::kHello) {
        stop();
        return EngineError{EngineErrorKind::HelperFailed, m_launch.runtime + " helper did not greet"};
    }
    m_greeted = true;
    return std::nullopt;
}

// Called once the helper's end of a pipe closed: it has exited or is about to. A short grace
// lets its status be read; after that it is killed like any other.
EngineError HelperProcess::ended()
{
    int status = 0;
    pid_t r = 0;
    // Up to 40 checks 5 ms apart, about 200 ms, for the child to exit by itself.
    if (m_pid > 0) {
        for (int k = 0; k < 40 && (r = ::waitpid(m_pid, &status, WNOHANG)) == 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Once reaped, the pid is dropped so stop() neither kills nor waits on a number the system
        // may reuse.
        if (r == m_pid)
            m_pid = -1;
    }
    stop();
    if (r <= 0)
        return {EngineErrorKind::HelperFailed, m_launch.runtime + " helper closed its output"};
    if (WIFSIGNALED(status))
        return {EngineErrorKind::HelperFailed,
                m_launch.runtime + " helper crashed (" + strsignal(WTERMSIG(status)) + ")"};
    if (!m_greeted && WEXITSTATUS(status) == 127)
        return {EngineErrorKind::EngineMissing,
                m_launch.runtime + " could not be started (Debian package " + m_launch.package + ")"};
    return {EngineErrorKind::HelperFailed,
            m_launch.runtime + " helper exited with status " + std::to_string(WEXITSTATUS(status))};
}

// Each frame is four little-endian length bytes and a body; head, headGot and bodyGot keep a
// frame's progress across reads that stop on EAGAIN, while seg and done mark the next byte to
// write.
Outcome<std::string> HelperProcess::roundTrip(const std::vector<std::string_view>& out,
                                              std::size_t maxBody, Deadline& deadline,
                                              const SearchLimits& limits, const PartHandler& onPart)
{
    // The parts and the answer together stay within maxBody: a helper cannot flood memory a
    // part at a time.
    std::size_t bodyLeft = maxBody;
    std::size_t seg = 0, done = 0;
    unsigned char head[4];
    std::size_t headGot = 0, bodyGot = 0;
    std::string body;
    while (seg < out.size() && out[seg].empty())
        ++seg;
    for (;;) {
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) {
            stop();
            return EngineError{EngineErrorKind::Cancelled, "cancelled"};
        }
        int timeout = kCancelPollMs;
        if (deadline.at) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline.at - Clock::now()).count();
            if (left <= 0) {
                stop();
                return EngineError{EngineErrorKind::Runaway, "the deadline passed"};
            }
            // Example: 7 ms left gives a 7 ms poll instead of 20, so the deadline is seen as it
            // passes.
            timeout = static_cast<int>(std::min<long long>(timeout, left));
        }
        pollfd fds[2] = {{m_fromHelper, POLLIN, 0}, {m_toHelper, POLLOUT, 0}};
        // The write end is polled only while bytes remain; once all is written, POLLOUT would wake
        // every poll at once.
        const nfds_t n = seg < out.size() ? 2 : 1;
        if (::poll(fds, n, timeout) < 0) {
            if (errno == EINTR)
                continue;
            stop();
            return EngineError{EngineErrorKind::HelperFailed, std::string("poll: ") + std::strerror(errno)};
        }
        if (n == 2 && fds[1].revents) {
            while (seg < out.size()) {
                const ssize_t w = writeQuietly(m_toHelper, out[seg].data() + done, out[seg].size() - done);
                if (w < 0) {
                    if (errno == EAGAIN || errno == EINTR)
                        break;
                    return ended(); // EPIPE: the helper is gone
                }
                done += static_cast<std::size_t>(w);
                if (done == out[seg].size()) {
                    done = 0;
                    while (++seg < out.size() && out[seg].empty()) {
                    }
                }
            }
        }
        if (!fds[0].revents)
            continue;
        for (;;) {
            ssize_t r;
            if (headGot < 4) {
                r = ::read(m_fromHelper, head + headGot, 4 - headGot);
            } else {
                r = ::read(m_fromHelper, body.data() + bodyGot, body.size() - bodyGot);
            }
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    break;
                return ended();
            }
            if (r == 0)
                return ended();
            if (headGot < 4) {
                headGot += static_cast<std::size_t>(r);
                if (headGot == 4) {
                    const std::uint32_t length = protocol::frameLength(head);
                    // bodyLeft is what maxBody leaves after earlier parts, and it is checked on
                    // the length alone, before any memory is taken for the body.
                    if (length > bodyLeft) {
                        stop();
                        return EngineError{EngineErrorKind::HelperFailed,
                                           m_launch.runtime + " helper answered more than the limit allows"};
                    }
                    body.resize(length);
                }
            } else {
                bodyGot += static_cast<std::size_t>(r);
            }
            // A zero length completes as soon as the head is in, with no read of zero bytes, which
            // would look like end of file.
            if (headGot == 4 && bodyGot == body.size()) {
                if (seg < out.size()) {
                    // An answer before the whole request went out is not one of ours.
                    stop();
                    return EngineError{EngineErrorKind::HelperFailed, m_launch.runtime + " helper answered early"};
                }
                // A body starting with the Part status goes to the handler and reading moves on to
                // the next frame; without a handler it is returned as the answer.
                if (onPart && !body.empty() && static_cast<std::uint8_t>(body[0]) == protocol::Part) {
                    const auto handling = Clock::now();
                    if (auto error = onPart(body)) {
                        stop();
                        return *error;
                    }
                    // Example: with a 2 s deadline, a handler taking 300 ms moves it 300 ms later,
                    // so the helper still gets its full 2 s.
                    if (deadline.at)
                        *deadline.at += Clock::now() - handling;
                    bodyLeft -= body.size();
                    headGot = bodyGot = 0;
                    body.clear();
                    continue;
                }
                // Nothing may follow the answer: bytes left over would be read as the next one.
                pollfd rest{m_fromHelper, POLLIN, 0};
                // A zero timeout only looks: a byte already waiting after the answer fails the
                // exchange and ends the helper.
                if (::poll(&rest, 1, 0) > 0 && (rest.revents & POLLIN)) {
                    stop();
                    return EngineError{EngineErrorKind::HelperFailed,
                                       m_launch.runtime + " helper wrote past its answer"};
                }
                return body;
            }
        }
    }
}

// The deadline starts before a possible start(), so a slow start-up counts against the run's
// limit.
Outcome<std::string> HelperProcess::exchange(const protocol::RequestParts& request, std::string_view subject,
                                             const SearchLimits& limits, const PartHandler& onPart)
{
    Deadline deadline;
    if (limits.deadlineMs > 0)
        deadline.at = Clock::now() + std::chrono::milliseconds(limits.deadlineMs);
    if (subject.size() >= 0xFFFFFFFFu)
        return EngineError{EngineErrorKind::HelperFailed, "the text is too large for a helper"};
    if (!running())
        if (auto error = start(deadline, limits))
            return *error;
    // The subject is its own segment between head and tail, written from the caller's memory;
    // parts and answer together stay within resultBytes.
    return roundTrip({request.head, subject, request.tail}, limits.resultBytes, deadline, limits, onPart);
}

} // namespace nimra::engines
