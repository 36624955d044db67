// The names a shared library exports, as the dynamic linker sees them.
#pragma once

#include <set>
#include <string>

namespace testsupport {

// Every defined symbol in the library's dynamic symbol table (nm -D).
std::set<std::string> ExportedNames(const std::string &library);

}  // namespace testsupport
