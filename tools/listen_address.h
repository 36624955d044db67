// The address --listen serves on: HOST:PORT, [IPV6]:PORT, or :PORT (every
// address of the machine), PORT 0 to 65535 (0: any free port, reported when
// bound).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvsense {

inline constexpr const char *kDefaultListenAddress = "127.0.0.1:9711";

struct ListenAddress {
    std::string host;  // a name or a numeric address, without brackets
    int port = 0;
};

// nullopt with *error saying what is wrong with `text`.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string *error);

// HOST:PORT again, an IPv6 address in brackets.
std::string ListenAddressText(const ListenAddress &address);

}  // namespace corvsense
