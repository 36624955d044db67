// Helpers of the settings-file tests: whole files as text, and the text as
// its CR LF lines.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace settingstest {

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline std::string JoinLines(const std::vector<std::string> &lines, const char *eol = "\r\n") {
    std::string out;
    for (const auto &l : lines) out += l + eol;
    return out;
}

}  // namespace settingstest
