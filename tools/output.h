// Standard output with every write checked. The first failure is kept with
// its reason ("cannot write to standard output: No space left on device")
// and every later write is refused, so the caller stops at once. Each text
// is written whole or not at all where the output is a file: the part of a
// text that reached it before a failure (a full disk) is cut off again.
#pragma once

#include <string>
#include <string_view>

#include "corvane/result.h"
#include "platform/append_file.h"

namespace corvsense {

class Output {
public:
    Output() { file_.AttachStandardOutput(); }

    // Writes `text`, or why this or an earlier write failed.
    corvane::Result<void> Write(std::string_view text);

    bool Failed() const { return !reason_.empty(); }

private:
    platform::AppendFile file_;
    std::string reason_;
};

}  // namespace corvsense
