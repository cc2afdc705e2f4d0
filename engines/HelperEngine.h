#pragma once

#include "engines/Engine.h"
#include "engines/HelperProcess.h"

// An engine that lives in another runtime, reached through its helper process.
namespace nimra::engines {

class HelperEngine : public Engine {
public:
    explicit HelperEngine(HelperLaunch launch) : m_process(std::move(launch)) {}

    Outcome<Matches> search(std::string_view expression, std::string_view subject,
                            const SearchOptions& options, const SearchLimits& limits) override;
    Outcome<std::string> replace(std::string_view expression, std::string_view subject,
                                 std::string_view replacement, const SearchOptions& options,
                                 const SearchLimits& limits) override;

    HelperProcess& process() { return m_process; }

private:
    // One request and its answer, decoded by decode. The request carries the subject, or
    // nothing and the kept-subject flag when the running helper holds this very subject from
    // an earlier request; afterwards what the helper holds is noted. Parts that come before the
    // answer go to onPart.
    template <typename T, typename Decode>
    Outcome<T> ask(protocol::Op op, std::string_view expression, std::string_view subject,
                   std::string_view replacement, const SearchOptions& options, const SearchLimits& limits,
                   Decode decode, const HelperProcess::PartHandler& onPart = {});

    HelperProcess m_process;
    std::uint64_t m_heldVersion = 0; // 0: nothing known to be held
    unsigned m_heldByStart = 0;
};

// The helpers of the flavors, found beside the program. memoryBytes caps each helper.
HelperLaunch pythonHelperLaunch(std::size_t memoryBytes = std::size_t{2} << 30);
HelperLaunch nodeHelperLaunch(std::size_t memoryBytes = std::size_t{2} << 30);
HelperLaunch javaHelperLaunch(std::size_t memoryBytes = std::size_t{2} << 30);
HelperLaunch goHelperLaunch(std::size_t memoryBytes = std::size_t{2} << 30);
HelperLaunch rubyHelperLaunch(std::size_t memoryBytes = std::size_t{2} << 30);

} // namespace nimra::engines
