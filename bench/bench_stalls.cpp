// How long the machine itself stops a busy thread: the yardstick for every "longest pause"
// figure of the other benchmarks. A loop of small units of work (a few dozen microseconds of
// reads spread over 64 MiB) runs for SECONDS and reports the longest unit. A virtual machine
// whose host takes its processor away, or backs its memory late, shows tens of milliseconds
// here although nothing in the loop can take that long.
//   bench_stalls [SECONDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    using Clock = std::chrono::steady_clock;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
    std::vector<unsigned char> memory(std::size_t{64} << 20, 1);
    std::vector<double> units;
    volatile unsigned long sink = 0;
    std::size_t at = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        for (int i = 0; i < 2000; ++i) {
            at = (at + 4099) % memory.size();
            sink = sink + memory[at];
        }
        units.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(units.begin(), units.end());
    const auto over = [&](double ms) { return std::count_if(units.begin(), units.end(), [ms](double u) { return u > ms; }); };
    std::printf("{\"seconds\": %.0f, \"units\": %zu, \"median_unit_ms\": %.3f, \"longest_unit_ms\": %.1f, "
                "\"units_over_20ms\": %ld, \"units_over_30ms\": %ld, \"units_over_50ms\": %ld}\n",
                seconds, units.size(), units[units.size() / 2], units.back(), static_cast<long>(over(20)),
                static_cast<long>(over(30)), static_cast<long>(over(50)));
    return 0;
}
