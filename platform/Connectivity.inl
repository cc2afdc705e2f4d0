#pragma once

#include <sstream>
#include <string>

namespace nimra::net {

template <typename InterfaceUp>
bool hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                     InterfaceUp interfaceUp)
{
    // /proc/net/route: "Iface Destination Gateway Flags ..." with a header line; the default
    // route has destination 00000000, and flag bit 1 (RTF_UP) set.
    {
        std::istringstream in(ipv4Routes);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string iface, destination, gateway, flags;
            if (!(fields >> iface >> destination >> gateway >> flags))
                continue;
            unsigned long flagBits = 0;
            try {
                flagBits = std::stoul(flags, nullptr, 16);
            } catch (...) {
                continue;
            }
            if (destination == "00000000" && (flagBits & 0x1) && interfaceUp(iface))
                return true;
        }
    }
    // /proc/net/ipv6_route: "dest destPrefixLen src srcPrefixLen nextHop metric refCnt use
    // flags iface", no header; the default route is ::/0.
    {
        std::istringstream in(ipv6Routes);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string destination, prefixLength, source, sourceLength, nextHop, metric, refs,
                use, flags, iface;
            if (!(fields >> destination >> prefixLength >> source >> sourceLength >> nextHop >>
                  metric >> refs >> use >> flags >> iface))
                continue;
            unsigned long flagBits = 0;
            try {
                flagBits = std::stoul(flags, nullptr, 16);
            } catch (...) {
                continue;
            }
            // 0x200 is RTF_REJECT: the kernel's "unreachable" default entries do not count.
            if (destination == std::string(32, '0') && prefixLength == "00" && (flagBits & 0x1) &&
                !(flagBits & 0x200) && iface != "lo" && interfaceUp(iface))
                return true;
        }
    }
    return false;
}

} // namespace nimra::net
