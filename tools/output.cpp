#include "output.h"

#include "valid_utf8.h"

namespace corvsense {

corvane::Result<void> Output::Write(std::string_view text) {
    if (Failed()) return corvane::Fail(reason_);
    // Every form (table, JSON, CSV, check line) carries names from the chip
    // module and the kernel: what reaches the terminal or a pipe is UTF-8.
    std::string why;
    // Valid text (nearly always) is written as it is, without a copy.
    const bool written = unicode::IsValidUtf8(text) ? file_.Append(text, &why)
                                                    : file_.Append(unicode::ValidUtf8(text), &why);
    if (written) return corvane::Ok();
    reason_ = "cannot write to standard output";
    if (!why.empty()) reason_ += ": " + why;
    return corvane::Fail(reason_);
}

}  // namespace corvsense
