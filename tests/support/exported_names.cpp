#include "exported_names.h"

#include <cstdio>
#include <sstream>

namespace testsupport {

std::set<std::string> ExportedNames(const std::string &library) {
    const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) return names;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::istringstream fields(buffer);
        std::string name;
        fields >> name;
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

}  // namespace testsupport
