#include "platform/ProcessStart.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimra::process {

bool startDetached(const std::string& programFile, const std::string& workingFolder)
{
    if (programFile.empty())
        return false;

    // Everything the children need is prepared here: between fork and exec only
    // async-signal-safe calls are allowed, since the caller may have other threads.
    std::string program = programFile;
    std::string folder = workingFolder;
    char* argv[] = {program.data(), nullptr};

    // The grandchild reports a failed exec through this pipe; a successful exec closes the
    // write end (close-on-exec), so end-of-file means the program is running.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (grandchild > 0)
            ::_exit(0); // the grandchild is adopted by init and never becomes our zombie
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            const int error = errno;
            [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execve(program.c_str(), argv, environ);
        const int error = errno;
        [[maybe_unused]] auto n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Nothing read: the exec succeeded and closed the pipe. A read error is taken as failure.
    return got == 0;
}

} // namespace nimra::process
