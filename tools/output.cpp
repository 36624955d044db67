#include "output.h"

#include <cerrno>
#include <cstring>

namespace corvsense {

bool Output::Write(std::string_view text) {
    if (Failed()) return false;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream_) == text.size() &&
                         std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (written) return true;
    const int error = errno;
    reason_ = "cannot write to standard output";
    if (error != 0) reason_ += std::string(": ") + std::strerror(error);
    return false;
}

}  // namespace corvsense
