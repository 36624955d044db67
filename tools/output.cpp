#include "output.h"

#include <cerrno>
#include <cstring>

#include "valid_utf8.h"

namespace corvsense {

bool Output::Write(std::string_view text) {
    if (Failed()) return false;
    // Every form (table, JSON, CSV, check line) carries names from the chip
    // module and the kernel: what reaches the terminal or a pipe is UTF-8.
    const std::string valid = unicode::ValidUtf8(text);
    errno = 0;
    const bool written = std::fwrite(valid.data(), 1, valid.size(), stream_) == valid.size() &&
                         std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (written) return true;
    const int error = errno;
    reason_ = "cannot write to standard output";
    if (error != 0) reason_ += std::string(": ") + std::strerror(error);
    return false;
}

}  // namespace corvsense
