#pragma once

#include <string>

namespace nimra::net {

// Whether the machine looks on line: some interface other than the loopback is up and running
// and carries a default route (IPv4 or IPv6). Reads only local kernel tables, so it answers at
// once and never touches the network; an off-line start therefore costs nothing.
bool isOnline();

// The same decision over given kernel tables (the text of /proc/net/route and
// /proc/net/ipv6_route) and a predicate telling whether a named interface is up, running and not
// the loopback. Split out so the decision can be checked without the machine's real tables.
template <typename InterfaceUp>
bool hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                     InterfaceUp interfaceUp);

} // namespace nimra::net

#include "platform/Connectivity.inl"
