// Standard output with every write checked. The first failure is kept with
// its reason ("cannot write to standard output: No space left on device")
// and every later write is refused, so the caller stops at once.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace corvsense {

class Output {
public:
    explicit Output(std::FILE *stream) : stream_(stream) {}

    // Writes and flushes `text`; false when this or an earlier write failed.
    bool Write(std::string_view text);

    bool Failed() const { return !reason_.empty(); }
    const std::string &Reason() const { return reason_; }

private:
    std::FILE *stream_;
    std::string reason_;
};

}  // namespace corvsense
