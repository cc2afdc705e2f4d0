#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Splits one fuzzer input into a flags byte and text pieces. Pieces are separated by a zero
// byte; the last piece takes the rest of the input, zero bytes included. A seed file is then
// easy to write by hand: printf '\x01pattern\0subject\0replacement'.
namespace nimra::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size)
    {
        if (!m_rest.empty()) {
            m_flags = static_cast<std::uint8_t>(m_rest.front());
            m_rest.remove_prefix(1);
        }
    }

    bool flag(int bit) const { return (m_flags >> bit) & 1u; }
    std::uint8_t flags() const { return m_flags; }

    std::string piece()
    {
        const std::size_t zero = m_rest.find('\0');
        std::string out(m_rest.substr(0, zero));
        m_rest.remove_prefix(zero == std::string_view::npos ? m_rest.size() : zero + 1);
        return out;
    }

    std::string rest()
    {
        std::string out(m_rest);
        m_rest = {};
        return out;
    }

private:
    std::uint8_t m_flags = 0;
    std::string_view m_rest;
};

// A property the code promises was broken: libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    __builtin_trap();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

} // namespace nimra::fuzz
