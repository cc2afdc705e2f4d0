#pragma once

#include <set>
#include <string>

namespace nimra::net {

// Whether the machine looks on line: some interface other than the loopback is up and running
// and carries a default route (IPv4 or IPv6). Reads only local kernel tables, so it answers at
// once and never touches the network; an off-line start therefore costs nothing.
bool isOnline();

// The decision of isOnline over given kernel tables (the text of /proc/net/route and
// /proc/net/ipv6_route) and the names of the interfaces that are up, running and not the
// loopback. Split out so the decision can be checked without the machine's real tables.
bool hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                     const std::set<std::string>& upInterfaces);

} // namespace nimra::net
