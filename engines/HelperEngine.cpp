#include "engines/HelperEngine.h"

namespace nimra::engines {

namespace {
// An answer that breaks the protocol leaves the helper in an unknown state: the next use
// starts a fresh one.
template <typename T>
Outcome<T> settle(Outcome<T> answer, HelperProcess& process)
{
    if (!answer && answer.error().kind == EngineErrorKind::HelperFailed)
        process.stop();
    return answer;
}

std::string scriptOrName(const std::string& file)
{
    const std::string path = findHelperScript(file);
    // A missing script keeps a path-like name so that the start reports it as missing.
    return path.empty() ? "helpers/" + file : path;
}
} // namespace

Outcome<Matches> HelperEngine::search(std::string_view expression, std::string_view subject,
                                      const SearchOptions& options, const SearchLimits& limits)
{
    const auto request =
        protocol::encodeRequest(protocol::Op::Search, protocol::flagsOf(options), expression, subject, {});
    auto body = m_process.exchange(request, subject, limits);
    if (!body)
        return body.error();
    return settle(protocol::decodeSearchAnswer(body.value(), subject), m_process);
}

Outcome<std::string> HelperEngine::replace(std::string_view expression, std::string_view subject,
                                           std::string_view replacement, const SearchOptions& options,
                                           const SearchLimits& limits)
{
    const auto request = protocol::encodeRequest(protocol::Op::Replace, protocol::flagsOf(options), expression,
                                                 subject, replacement);
    auto body = m_process.exchange(request, subject, limits);
    if (!body)
        return body.error();
    return settle(protocol::decodeReplaceAnswer(body.value()), m_process);
}

HelperLaunch pythonHelperLaunch(std::size_t memoryBytes)
{
    // -I: no user site or environment variables change what `re` does; -S: a faster start.
    return {"python3", {"-I", "-S"}, scriptOrName("nimra_python.py"), {}, "python3", memoryBytes};
}

HelperLaunch nodeHelperLaunch(std::size_t memoryBytes)
{
    // V8 stops at its own heap limit first, with a clean exit, before the address-space cap.
    const std::size_t heapMb = memoryBytes ? memoryBytes / (2 << 20) : 0;
    std::vector<std::string> flags;
    if (heapMb)
        flags.push_back("--max-old-space-size=" + std::to_string(heapMb));
    return {"node", std::move(flags), scriptOrName("nimra_node.js"), {}, "nodejs", memoryBytes};
}

HelperLaunch javaHelperLaunch(std::size_t memoryBytes)
{
    // The JVM reserves address space for its heap, class space and code cache up front: keeping
    // each small lets it start under the cap, and the heap limit fails a run before the cap does.
    std::vector<std::string> flags{"-XX:+UseSerialGC", "-XX:CompressedClassSpaceSize=64m",
                                   "-XX:ReservedCodeCacheSize=64m", "-Xshare:auto"};
    if (memoryBytes)
        flags.push_back("-Xmx" + std::to_string(memoryBytes / (2 << 20)) + "m");
    flags.push_back("-jar");
    return {"java", std::move(flags), scriptOrName("nimra_java.jar"), {}, "default-jre-headless", memoryBytes};
}

HelperLaunch goHelperLaunch(std::size_t memoryBytes)
{
    // The Go helper is a program of its own, built with the project: it is its own runtime. Go
    // reserves some 650 MiB of address space before it allocates anything, so a smaller cap
    // would stop it at its start: the cap is 1 GiB at the least.
    constexpr std::size_t kGoFloor = std::size_t{1} << 30;
    if (memoryBytes && memoryBytes < kGoFloor)
        memoryBytes = kGoFloor;
    return {scriptOrName("nimra_go"), {}, {}, {}, "golang-go", memoryBytes};
}

HelperLaunch rubyHelperLaunch(std::size_t memoryBytes)
{
    // No RubyGems: the helper needs only the standard library, and the start is much faster.
    return {"ruby", {"--disable-gems", "-W0"}, scriptOrName("nimra_ruby.rb"), {}, "ruby", memoryBytes};
}

} // namespace nimra::engines
