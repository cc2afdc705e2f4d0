#include "platform/Connectivity.h"

#include "platform/FileIo.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <set>

namespace nimra::net {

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
    if (upInterfaces.empty())
        return false;
    const std::string ipv4 = file::readAll("/proc/net/route").value_or(std::string());
    const std::string ipv6 = file::readAll("/proc/net/ipv6_route").value_or(std::string());
    return hasDefaultRoute(ipv4, ipv6,
                           [&](const std::string& name) { return upInterfaces.count(name) > 0; });
}

} // namespace nimra::net
