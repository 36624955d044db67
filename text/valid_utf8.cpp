#include "valid_utf8.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include <utf8.h>

namespace unicode {

namespace {

// Where the first byte that is not ASCII is (bytes.size() if none): almost
// all text here is ASCII, and eight bytes are looked at in one step.
std::size_t AsciiPrefix(std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0x80u) == 0) ++at;
    return at;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
    const std::string_view rest = bytes.substr(AsciiPrefix(bytes));
    const auto invalid = utf8::find_invalid(rest.begin(), rest.end());
    if (invalid == rest.end()) return std::string(bytes);
    std::string text(bytes.begin(), invalid);
    text.reserve(bytes.size() + 2);
    utf8::replace_invalid(invalid, rest.end(), std::back_inserter(text));
    return text;
}

}  // namespace unicode
