#include "listen_address.h"

#include <algorithm>
#include <charconv>

namespace corvsense {

corvane::Result<ListenAddress> ParseListenAddress(std::string_view text) {
    const auto refused = [text](const char *why) {
        return corvane::Fail("'" + std::string(text) + "' is not an address: " + why);
    };
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return refused("expected HOST:PORT");
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            return refused("bad IPv6 address");
        }
    } else if (host.find_first_of(":[]") != std::string_view::npos) {
        return refused("an IPv6 address goes in brackets, [::1]:PORT");
    } else if (std::any_of(host.begin(), host.end(), [](char c) {
                   return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\x7f';
               })) {
        return refused("bad host name");
    }
    ListenAddress address;
    address.host = host.empty() ? "0.0.0.0" : std::string(host);
    const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (port.empty() || problem != std::errc() || end != port.data() + port.size() ||
        address.port < 0 || address.port > 65535) {
        return refused("the port must be a number from 0 to 65535");
    }
    return address;
}

std::string ListenAddressText(const ListenAddress &address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace corvsense
