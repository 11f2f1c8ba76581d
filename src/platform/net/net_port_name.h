// Port names that open a port on another machine: `rfc2217://host:port` (a telnet server with
// RFC 2217's COM-PORT-OPTION, such as ser2net's telnet(rfc2217) accepter) and `tcp://host:port`
// (raw bytes, no line settings). Pure.
//
// Parsed strictly, since the name goes to the resolver and the network: a scheme, a host, a
// port 1-65535 and nothing else (no user, path, query or fragment). The host is a DNS name
// (labels of letters, digits and '-', none starting or ending with '-'), a dotted IPv4 address,
// or an IPv6 address in brackets. Schemes are matched in any case.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

enum class NetScheme : std::uint8_t { Rfc2217, RawTcp };

struct NetPortAddress {
    NetScheme scheme = NetScheme::Rfc2217;
    std::string host;  // without brackets
    std::uint16_t port = 0;
    bool ipv6 = false;

    // "rfc2217://host:port", the scheme in lower case, an IPv6 host in brackets.
    std::string url() const;
    // "host:port" ("[::1]:7000"): for messages.
    std::string hostAndPort() const;
    // The host and port with only characters every file system takes ("rack1_7001",
    // "fe80--1_7001"): for file names.
    std::string fileNameStem() const;
    bool operator==(const NetPortAddress&) const = default;
};

// Whether `name` starts with one of the two schemes: such a name is a network port's, and one
// that does not parse is refused by the network ports, never taken for a path.
bool isNetPortName(const std::string& name);

// The address `name` gives, or BadArgument naming what is wrong with it.
Result<NetPortAddress> parseNetPortName(const std::string& name);

}  // namespace platform
