// The address --listen serves on: HOST:PORT, [IPV6]:PORT, or :PORT (every
// address of the machine), PORT 0 to 65535 (0: any free port, reported when
// bound).
#pragma once

#include <string>
#include <string_view>

#include "corvane/result.h"

namespace corvsense {

inline constexpr const char *kDefaultListenAddress = "127.0.0.1:9711";

struct ListenAddress {
    std::string host;  // a name or a numeric address, without brackets
    int port = 0;
};

// The address `text` names, or what is wrong with it.
corvane::Result<ListenAddress> ParseListenAddress(std::string_view text);

// HOST:PORT again, an IPv6 address in brackets.
std::string ListenAddressText(const ListenAddress &address);

}  // namespace corvsense
