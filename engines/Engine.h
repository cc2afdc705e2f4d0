#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One interface over every regular-expression engine a flavor can run on, whether it links
// into the program (RE2, PCRE2 for PHP) or lives in another runtime behind a helper process
// (python3, node, java, ruby, and the Go helper built with the project).
// Texts are UTF-8; offsets are bytes into the subject, and turning them into characters is the
// caller's business. Errors are values: nothing here throws.
namespace nimra::engines {

struct SearchOptions {
    bool global = true;
    bool multiline = false;
    bool caseSensitive = true;
    // Non-zero: the caller promises that every call given this number has the very same
    // subject bytes, so a helper that holds them from an earlier call is not sent them again
    // (ten megabytes through a pipe, and decoded again by the runtime, cost more than many a
    // search).
    std::uint64_t subjectVersion = 0;
};

struct Matches;

// Told of the matches found so far while a search still runs, for a caller that puts them on
// show as they come: soFar holds them all, from firstNew on the ones it has not seen. False
// stops the search, which then fails as Cancelled. Engines that find all matches at once never
// call it.
using PartialMatches = std::function<bool(const Matches& soFar, std::size_t firstNew)>;

struct SearchLimits {
    std::int64_t deadlineMs = 0; // whole call, helper start included; 0 = none
    const std::atomic<bool>* cancel = nullptr;
    std::size_t resultBytes = std::size_t{1} << 30; // a helper's answer larger than this is refused
    PartialMatches partial;
};

enum class EngineErrorKind {
    BadExpression, // the engine refused the expression or the replacement; message is its own
    Runaway,       // the deadline passed (the helper was killed)
    Cancelled,     // the cancel flag was raised (the helper was killed)
    EngineMissing, // the runtime or the helper program is not installed; message names the package
    HelperFailed,  // the helper crashed, ran out of memory or broke the protocol
};

struct EngineError {
    EngineErrorKind kind;
    std::string message;
};

// A value or the reason there is none.
template <typename T>
class Outcome {
public:
    Outcome(T value) : m_v(std::move(value)) {}
    Outcome(EngineError error) : m_v(std::move(error)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(m_v); }
    T& value() { return std::get<0>(m_v); }
    const EngineError& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, EngineError> m_v;
};

struct Matches {
    static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

    std::size_t groupCount = 0;          // capturing groups, not counting group 0
    std::vector<std::string> groupNames; // groupCount + 1 entries; unnamed groups are empty
    // For every match, (groupCount + 1) pairs of start and end byte offsets; kUnset for a group
    // that took no part in the match.
    std::vector<std::uint32_t> offsets;

    std::size_t count() const { return offsets.size() / (2 * (groupCount + 1)); }
    std::uint32_t start(std::size_t match, std::size_t group) const
    {
        return offsets[2 * (match * (groupCount + 1) + group)];
    }
    std::uint32_t end(std::size_t match, std::size_t group) const
    {
        return offsets[2 * (match * (groupCount + 1) + group) + 1];
    }
};

// Not shared between threads: one run at a time uses an engine; only the cancel flag it is
// given may be raised from elsewhere.
class Engine {
public:
    virtual ~Engine() = default;
    virtual Outcome<Matches> search(std::string_view expression, std::string_view subject,
                                    const SearchOptions& options, const SearchLimits& limits) = 0;
    // The replacement is written in the engine's own language (\1 for Python, RE2 and Ruby, $1
    // for JavaScript, Java and Go, either for PHP).
    virtual Outcome<std::string> replace(std::string_view expression, std::string_view subject,
                                         std::string_view replacement, const SearchOptions& options,
                                         const SearchLimits& limits) = 0;
};

// PHP is PCRE2 itself in its native Perl-compatible mode (preg), linked in-process.
enum class Flavor { Python, JavaScript, Java, Re2, Go, Ruby, Php };

struct FlavorInfo {
    Flavor flavor;
    const char* name;    // shown to the user
    const char* package; // the Debian package that brings the engine
};

const std::vector<FlavorInfo>& flavors();
const FlavorInfo& flavorInfo(Flavor flavor);

// Whether the flavor's runtime and helper can be found (without starting anything).
bool flavorAvailable(Flavor flavor);

// A fresh engine for the flavor, or null when this build has none for it; helper processes
// start on first use.
std::unique_ptr<Engine> makeEngine(Flavor flavor);

} // namespace nimra::engines
