#include "output.h"

#include "valid_utf8.h"

namespace corvsense {

corvane::Result<void> Output::Write(std::string_view text) {
    if (Failed()) return corvane::Fail(reason_);
    // Every form (table, JSON, CSV, check line) carries names from the chip
    // module and the kernel: what reaches the terminal or a pipe is UTF-8.
    std::string why;
    if (file_.Append(unicode::ValidUtf8(text), &why)) return corvane::Ok();
    reason_ = "cannot write to standard output";
    if (!why.empty()) reason_ += ": " + why;
    return corvane::Fail(reason_);
}

}  // namespace corvsense
