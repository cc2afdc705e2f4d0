/*
 * Decides whether the machine looks online from its interfaces and the kernel's route tables.
 * isOnline collects the names of interfaces that are up, running and not loopback, then reads the
 * IPv4 and IPv6 route tables from /proc. hasDefaultRoute looks for a default route that is up, is
 * not a reject route and goes out through one of those interfaces. A failing getifaddrs or no such
 * interface gives false without reading routes, and a route file that cannot be read counts as
 * empty.
 */
#include "platform/Connectivity.h"

#include "platform/FileIo.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <sstream>

namespace nimra::net {
namespace {

constexpr unsigned long routeUp = 0x1;       // RTF_UP
constexpr unsigned long routeReject = 0x200; // RTF_REJECT: the kernel's "unreachable" entries

// The whole text must be hex: "0003" gives 3 and true, while "3x" and an empty string give false.
bool readHex(const std::string& text, unsigned long& value)
{
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return !text.empty() && end && *end == '\0';
}

} // namespace

bool hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                     const std::set<std::string>& upInterfaces)
{
    // /proc/net/route: a header line, then "Iface Destination Gateway Flags ..."; the default
    // route has the destination 00000000.
    {
        std::istringstream in(ipv4Routes);
        std::string line;
        // Drops the header line.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string iface, destination, gateway, flags;
            unsigned long flagBits = 0;
            // Lines with fewer than four fields or flags that are not hex are skipped.
            if (!(fields >> iface >> destination >> gateway >> flags) || !readHex(flags, flagBits))
                continue;
            if (destination == "00000000" && (flagBits & routeUp) && !(flagBits & routeReject) &&
                upInterfaces.count(iface))
                return true;
        }
    }
    // /proc/net/ipv6_route, no header: "dest prefixLen src srcPrefixLen nextHop metric refCnt
    // use flags iface"; the default route is ::/0.
    {
        std::istringstream in(ipv6Routes);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string destination, prefixLength, source, sourceLength, nextHop, metric, refs, use,
                flags, iface;
            unsigned long flagBits = 0;
            if (!(fields >> destination >> prefixLength >> source >> sourceLength >> nextHop >>
                  metric >> refs >> use >> flags >> iface) ||
                !readHex(flags, flagBits))
                continue;
            // The destination is written as 32 hex digits without colons and the prefix length in
            // hex, so all zeros with "00" is ::/0.
            if (destination == std::string(32, '0') && prefixLength == "00" &&
                (flagBits & routeUp) && !(flagBits & routeReject) && upInterfaces.count(iface))
                return true;
        }
    }
    return false;
}

bool isOnline()
{
    std::set<std::string> upInterfaces;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        if (entry->ifa_name && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
            upInterfaces.insert(entry->ifa_name);
    }
    ::freeifaddrs(list);
    // Without an interface that is up and not loopback, the route files are not read.
    if (upInterfaces.empty())
        return false;
    const std::string ipv4 = file::readAll("/proc/net/route").value_or(std::string());
    const std::string ipv6 = file::readAll("/proc/net/ipv6_route").value_or(std::string());
    return hasDefaultRoute(ipv4, ipv6, upInterfaces);
}

} // namespace nimra::net
