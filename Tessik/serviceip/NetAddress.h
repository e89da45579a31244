#pragma once
// Address texts of service IPs: an IPv6 address when the text holds ":", else an IPv4
// address in any form the classic parser takes ("10.1" is 10.0.0.1), held in the canonical
// dotted form; subnet ids as the bytewise AND of an address and a netmask.
#include <string>

namespace vek_tessik {

// A text with ":" that parses as IPv6, or any other text the classic IPv4 parser takes.
bool isNetAddrOk(const std::string &text);
// The dotted form of an IPv4 text ("0.0.0.0" when it does not parse); an IPv6 text as written.
std::string canonicalAddress(const std::string &text);
// The address ANDed with the netmask byte by byte, as text: IPv6 when the address holds
// ":", else IPv4; "" when either does not parse.
std::string computeSubnetId(const std::string &address, const std::string &netmask);

// An address a host may carry: it parses, and as IPv4 it is none of 0.0.0.0,
// 255.255.255.255 and the multicast and reserved addresses from 224.0.0.0 on.
bool isHostAddress(const std::string &text);
// A netmask an interface takes: it parses, is not all zeros, and its one bits come first.
bool isContiguousNetmask(const std::string &text);

}  // namespace vek_tessik
