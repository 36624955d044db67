// Each library exports exactly its half of the function set and nothing else.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

extern "C" int corvane_header_is_c(void);

namespace {

// Column 1 (sensgate) or 3 (chipmod) of the function-set table.
std::set<std::string> ExpectedNames(int column) {
    std::ifstream in(FUNCTION_SET);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string field[4];
        for (auto &f : field) fields >> f;
        if (field[column] != "-") names.insert(field[column]);
    }
    return names;
}

// Every defined symbol in the library's dynamic symbol table.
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

TEST(Exports, SensgateExportsExactlyItsFiftySevenNames) {
    const auto expected = ExpectedNames(1);
    ASSERT_EQ(expected.size(), 57u);
    EXPECT_EQ(ExportedNames(SENSGATE_LIB), expected);
}

#ifdef CHIPMOD_LIB
TEST(Exports, ChipmodExportsExactlyItsFiftyFiveNames) {
    const auto expected = ExpectedNames(3);
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(ExportedNames(CHIPMOD_LIB), expected);
}
#endif

TEST(Exports, HeaderIsPlainC) { EXPECT_EQ(corvane_header_is_c(), 48); }

}  // namespace
