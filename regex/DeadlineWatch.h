#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// A search that may run long looks after every match whether its time is up. Reading a clock
// that often costs as much as a short match; a flag raised by a timer thread costs nothing.
namespace nimra::regex {

// While it lives, `expired` is set to true once `deadline` has passed. One thread of the
// process, started on first use, serves every watch.
class DeadlineWatch {
public:
    DeadlineWatch(std::chrono::steady_clock::time_point deadline, std::atomic<bool>& expired);
    ~DeadlineWatch();
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

private:
    std::uint64_t m_id;
};

} // namespace nimra::regex
