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

template <typename T, typename Decode>
Outcome<T> HelperEngine::ask(protocol::Op op, std::string_view expression, std::string_view subject,
                             std::string_view replacement, const SearchOptions& options,
                             const SearchLimits& limits, Decode decode, const HelperProcess::PartHandler& onPart)
{
    const bool held = options.subjectVersion != 0 && options.subjectVersion == m_heldVersion &&
                      m_process.running() && m_process.starts() == m_heldByStart;
    const std::string_view sent = held ? std::string_view() : subject;
    const auto flags = static_cast<std::uint8_t>(protocol::flagsOf(options) | (held ? protocol::kKeptSubject : 0));
    auto body =
        m_process.exchange(protocol::encodeRequest(op, flags, expression, sent, replacement), sent, limits, onPart);
    Outcome<T> answer = body ? settle(decode(body.value()), m_process) : Outcome<T>(body.error());
    // A helper keeps the subject before it looks at the expression, so a refused expression
    // leaves it held too; after anything else nothing is counted on.
    const bool holds = answer || answer.error().kind == EngineErrorKind::BadExpression;
    m_heldVersion = holds ? options.subjectVersion : 0;
    m_heldByStart = m_process.starts();
    return answer;
}

Outcome<Matches> HelperEngine::search(std::string_view expression, std::string_view subject,
                                      const SearchOptions& options, const SearchLimits& limits)
{
    protocol::SearchAnswerDecoder decoder(subject);
    auto onPart = [&](std::string_view body) -> std::optional<EngineError> {
        const std::size_t firstNew = decoder.matches().count();
        if (auto error = decoder.part(body))
            return error;
        if (limits.partial && !limits.partial(decoder.matches(), firstNew))
            return EngineError{EngineErrorKind::Cancelled, "stopped by the caller"};
        return std::nullopt;
    };
    return ask<Matches>(
        protocol::Op::Search, expression, subject, {}, options, limits,
        [&](std::string_view body) { return decoder.finish(body); }, onPart);
}

Outcome<std::string> HelperEngine::replace(std::string_view expression, std::string_view subject,
                                           std::string_view replacement, const SearchOptions& options,
                                           const SearchLimits& limits)
{
    return ask<std::string>(protocol::Op::Replace, expression, subject, replacement, options, limits,
                            [](std::string_view body) { return protocol::decodeReplaceAnswer(body); });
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
