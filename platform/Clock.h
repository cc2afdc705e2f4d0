#pragma once

#include <chrono>
#include <cstdint>

namespace nimra::clock {

// Milliseconds since an arbitrary start, wrapping at 32 bits like the system tick count;
// differences of two readings are right across the wrap.
inline std::uint32_t tickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace nimra::clock
