#include "valid_utf8.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include <utf8.h>

namespace unicode {

namespace {

// How many bytes ASCII text `bytes` starts with: almost all text here is
// ASCII, and eight bytes are looked at in one step.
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

// The length of a valid start of `bytes` that ends before its first
// invalid sequence (its size when there is none). A sequence is made of bytes
// above ASCII only: each run of them between ASCII text is checked alone.
std::size_t ValidPrefix(std::string_view bytes) {
    std::size_t at = 0;
    for (;;) {
        at += AsciiPrefix(bytes.substr(at));
        if (at == bytes.size()) return at;
        std::size_t end = at;
        while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0x80u) != 0) ++end;
        const std::string_view run = bytes.substr(at, end - at);
        if (utf8::find_invalid(run.begin(), run.end()) != run.end()) return at;
        at = end;
    }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) { return ValidPrefix(bytes) == bytes.size(); }

std::string ValidUtf8(std::string_view bytes) {
    const std::size_t at = ValidPrefix(bytes);
    if (at == bytes.size()) return std::string(bytes);
    std::string text(bytes.substr(0, at));
    text.reserve(bytes.size() + 2);
    utf8::replace_invalid(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                          std::back_inserter(text));
    return text;
}

}  // namespace unicode
