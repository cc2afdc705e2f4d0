#pragma once

#include "engines/Engine.h"
#include "engines/HelperProtocol.h"

#include <sys/types.h>

#include <functional>
#include <optional>

#include <string>
#include <vector>

// A long-lived helper process that runs one engine in its own runtime: started on first use,
// spoken to over two pipes, killed and reaped when a deadline passes or a run is cancelled,
// started again on the next use. Plain POSIX, so it needs no event loop and no Qt.
namespace nimra::engines {

struct HelperLaunch {
    std::string runtime;           // "python3", "node" or a path; looked up on PATH without a slash
    std::vector<std::string> flags;      // the runtime's own options
    std::string script;                  // the helper program the runtime runs; empty when the
                                         // runtime is the helper itself (a compiled program)
    std::vector<std::string> scriptArgs; // what follows the script
    std::string package;           // Debian package that brings the runtime, for the message
    std::size_t memoryBytes = std::size_t{2} << 30; // RLIMIT_AS of the helper; 0 = no cap
};

class HelperProcess {
public:
    explicit HelperProcess(HelperLaunch launch);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Called with the body of each part that comes before an answer (see protocol::Part); an
    // error it returns ends the exchange, and the helper, which is in the middle of answering.
    using PartHandler = std::function<std::optional<EngineError>(std::string_view body)>;

    // Sends one request (its head, the subject's bytes, its tail) and returns the answer's body.
    // Without a part handler a part is taken for the answer. The time the handler takes does not
    // count against the deadline, which bounds the helper's work, not the caller's.
    Outcome<std::string> exchange(const protocol::RequestParts& request, std::string_view subject,
                                  const SearchLimits& limits, const PartHandler& onPart = {});

    pid_t pid() const { return m_pid; }
    // How many helpers have been started so far: a new number means a fresh helper, which
    // holds nothing from the requests before.
    unsigned starts() const { return m_starts; }
    bool running() const { return m_pid > 0; }
    // SIGKILL and reap; the next exchange starts a new helper.
    void stop();

private:
    struct Deadline;
    std::optional<EngineError> start(Deadline& deadline, const SearchLimits& limits);
    Outcome<std::string> roundTrip(const std::vector<std::string_view>& out, std::size_t maxBody,
                                   Deadline& deadline, const SearchLimits& limits, const PartHandler& onPart = {});
    EngineError ended();

    HelperLaunch m_launch;
    pid_t m_pid = -1;
    int m_toHelper = -1;
    int m_fromHelper = -1;
    bool m_greeted = false;
    unsigned m_starts = 0;
};

// Finds a helper script installed beside the program: $NIMRA_ENGINE_HELPERS, then helpers/,
// ../share/nimra/helpers and ../../share/nimra-regex/helpers (the package's layout) next to the
// executable, then the build tree's copy.
std::string findHelperScript(const std::string& file);
// The runtime's full path, or empty when it is not installed.
std::string findRuntime(const std::string& runtime);

} // namespace nimra::engines
