#pragma once

#include "engines/Engine.h"

// RE2 linked into the program: linear time, so no expression can blow up; the deadline and
// the cancel flag are looked at between matches.
namespace nimra::engines {

class Re2Engine : public Engine {
public:
    explicit Re2Engine(std::size_t memoryBytes = std::size_t{256} << 20) : m_memoryBytes(memoryBytes) {}

    Outcome<Matches> search(std::string_view expression, std::string_view subject,
                            const SearchOptions& options, const SearchLimits& limits) override;
    Outcome<std::string> replace(std::string_view expression, std::string_view subject,
                                 std::string_view replacement, const SearchOptions& options,
                                 const SearchLimits& limits) override;

private:
    std::size_t m_memoryBytes;
};

} // namespace nimra::engines
