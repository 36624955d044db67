#include "valid_utf8.h"

#include <iterator>

#include <utf8.h>

namespace unicode {

std::string ValidUtf8(std::string_view bytes) {
    const auto invalid = utf8::find_invalid(bytes.begin(), bytes.end());
    if (invalid == bytes.end()) return std::string(bytes);
    std::string text(bytes.begin(), invalid);
    text.reserve(bytes.size() + 2);
    utf8::replace_invalid(invalid, bytes.end(), std::back_inserter(text));
    return text;
}

}  // namespace unicode
