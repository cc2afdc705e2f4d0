#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Resident memory of this process from /proc, in MiB.
namespace nimra::bench {

inline double procStatusMiB(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    double kib = -1;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            kib = std::atof(line + keyLength + 1);
            break;
        }
    }
    std::fclose(f);
    return kib / 1024.0;
}

inline double residentMiB() { return procStatusMiB("VmRSS"); }
inline double peakResidentMiB() { return procStatusMiB("VmHWM"); }

// Starts a new peak: VmHWM drops to the current resident size.
inline void resetPeakResident()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace nimra::bench
