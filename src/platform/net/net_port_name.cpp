#include "platform/net/net_port_name.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr const char* kRfc2217 = "rfc2217://";
constexpr const char* kTcp = "tcp://";

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool isIpv4(const std::string& text) {
    const auto parts = split(text, '.');
    if (parts.size() != 4) return false;
    for (const auto& part : parts) {
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit))
            return false;
        if (part.size() > 1 && part[0] == '0') return false;  // octal to some resolvers
        if (std::stoi(part) > 255) return false;
    }
    return true;
}

// RFC 4291's text forms: eight groups of 1-4 hex digits, one "::" standing for one or more
// zero groups, the last 32 bits optionally as dotted IPv4. No zone index.
bool isIpv6(const std::string& text) {
    if (text.empty() || text.size() > 45) return false;
    const auto gap = text.find("::");
    if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
    auto countGroups = [](const std::string& side, bool last, int& groups) {
        if (side.empty()) return true;
        const auto parts = split(side, ':');
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& part = parts[i];
            if (last && i + 1 == parts.size() && part.find('.') != std::string::npos) {
                if (!isIpv4(part)) return false;
                groups += 2;
                continue;
            }
            if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), isHex))
                return false;
            ++groups;
        }
        return true;
    };
    int groups = 0;
    if (gap == std::string::npos) {
        return countGroups(text, true, groups) && groups == 8;
    }
    const std::string head = text.substr(0, gap);
    const std::string tail = text.substr(gap + 2);
    if (!countGroups(head, false, groups) || !countGroups(tail, true, groups)) return false;
    return groups <= 7;
}

bool isDnsName(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    const auto labels = split(text, '.');
    bool allNumeric = true;
    for (const auto& label : labels) {
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; }))
            return false;
        if (!std::all_of(label.begin(), label.end(), isDigit)) allNumeric = false;
    }
    // Numbers only is an address or nothing: "10.1" or "1.2.3.400" are no names.
    return !allNumeric;
}

Error refused(const std::string& name, const std::string& why) {
    return Error::of(ErrorKind::BadArgument, name + ": " + why);
}

}  // namespace

std::string NetPortAddress::url() const {
    return std::string(scheme == NetScheme::Rfc2217 ? kRfc2217 : kTcp) + hostAndPort();
}

std::string NetPortAddress::hostAndPort() const {
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string NetPortAddress::fileNameStem() const {
    std::string stem = host;
    std::replace(stem.begin(), stem.end(), ':', '-');
    return stem + "_" + std::to_string(port);
}

bool isNetPortName(const std::string& name) {
    return startsWithNoCase(name, kRfc2217) || startsWithNoCase(name, kTcp);
}

namespace {

// What stands for a character that has no place in the name, in a message.
std::string shownCharacter(char c) {
    if (c == ' ') return "a space";
    if (c == '\t') return "a tab";
    if (c == '\r' || c == '\n') return "a line break";
    return std::string("'") + c + "'";
}

// The host and the port's text of `rest` (after the scheme), or why there are none; sets
// `ipv6` for a bracketed address. `form` ends every "missing" reason.
std::optional<std::string> splitHostAndPort(const std::string& rest, const std::string& form,
                                            std::string& host, std::string& portText, bool& ipv6) {
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return "the IPv6 address has no ']'" + form;
        host = rest.substr(1, close - 1);
        if (!isIpv6(host)) return "\"" + host + "\" is no IPv6 address";
        ipv6 = true;
        const std::string after = rest.substr(close + 1);
        if (after.empty() || after.front() != ':') return "no port given" + form;
        portText = after.substr(1);
        return std::nullopt;
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) return "no port given" + form;
    host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos)
        return "an IPv6 address must be in brackets, as [::1]" + form;
    if (host.empty()) return "no host given" + form;
    const bool numeric =
        std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
    if (numeric ? !isIpv4(host) : !isDnsName(host))
        return "\"" + host + "\" is neither a host name nor an IPv4 address";
    return std::nullopt;
}

std::optional<std::uint16_t> portNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    const long value = std::stol(text);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<NetPortAddress> parseNetPortName(const std::string& name) {
    NetPortAddress address;
    std::string rest;
    if (startsWithNoCase(name, kRfc2217)) {
        address.scheme = NetScheme::Rfc2217;
        rest = name.substr(std::string(kRfc2217).size());
    } else if (startsWithNoCase(name, kTcp)) {
        address.scheme = NetScheme::RawTcp;
        rest = name.substr(std::string(kTcp).size());
    } else {
        return refused(name, "not a network port: the name must start with rfc2217:// or tcp://");
    }
    const std::string form =
        std::string(" (the form is ") +
        (address.scheme == NetScheme::Rfc2217 ? "rfc2217://host:port" : "tcp://host:port") + ")";
    if (rest.empty()) return refused(name, "no host given" + form);
    if (const auto bad = rest.find_first_of("/?#@ \t\r\n\\"); bad != std::string::npos)
        return refused(name,
                       shownCharacter(rest[bad]) + " has no place in a network port's name" + form);
    std::string portText;
    if (auto why = splitHostAndPort(rest, form, address.host, portText, address.ipv6))
        return refused(name, *why);
    if (portText.empty()) return refused(name, "no port given" + form);
    const auto port = portNumber(portText);
    if (!port) return refused(name, "port \"" + portText + "\": must be a number from 1 to 65535");
    address.port = *port;
    return address;
}

}  // namespace platform
