// Each library exports exactly its half of the function set and nothing else.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "exported_names.h"

extern "C" int corvane_header_is_c(void);

namespace {

using testsupport::ExportedNames;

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
