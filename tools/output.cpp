#include "output.h"

namespace corvsense {

bool Output::Write(std::string_view text) {
    if (Failed()) return false;
    std::string why;
    if (file_.Append(text, &why)) return true;
    reason_ = "cannot write to standard output";
    if (!why.empty()) reason_ += ": " + why;
    return false;
}

}  // namespace corvsense
