// Text that leaves the programs is UTF-8, whatever bytes the kernel, a
// configuration or a settings file handed in: a sensor's `name` or label
// such as "core\xfftemp" would otherwise make a whole scrape, a JSON line
// or a notification unreadable for the program that takes it in.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// `bytes` with each invalid UTF-8 sequence (a stray or missing continuation
// byte, an overlong form, a surrogate, a code point above U+10FFFF, a
// sequence cut off at the end) replaced by one U+FFFD. Valid text comes
// back unchanged.
std::string ValidUtf8(std::string_view bytes);

// Whether `bytes` is valid UTF-8 as it is (ValidUtf8 would hand it back
// unchanged), without a copy.
bool IsValidUtf8(std::string_view bytes);

}  // namespace unicode
