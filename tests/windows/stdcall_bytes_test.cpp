// The fifth column of api/function_set.tsv, the argument bytes that name
// each function in the 32-bit Windows .def files (Name@n), against the
// prototypes in sensor_api.h. On 32-bit Windows every argument of this set
// takes one 4-byte stack slot (pointers included), so n is computable here
// on any host.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "sensor_api.h"

namespace {

template <typename T>
constexpr int StackBytes() {
    if constexpr (std::is_pointer_v<T>) return 4;
    else return static_cast<int>((sizeof(T) + 3) / 4 * 4);
}

template <typename F>
struct ArgumentBytes;
template <typename R, typename... A>
struct ArgumentBytes<R(A...)> {
    static constexpr int value = (0 + ... + StackBytes<A>());
};

std::map<std::string, int> PrototypeBytes() {
    std::map<std::string, int> bytes;
#define BYTES_(kind, ret, drv, hw, params, args)             \
    bytes[#drv] = ArgumentBytes<ret params>::value;          \
    bytes[#hw] = ArgumentBytes<ret params>::value;
    SENSOR_FORWARDED_FUNCTIONS(BYTES_)
#undef BYTES_
    bytes["DRV_ViewHTMLFile"] = ArgumentBytes<int32_t(const char *, const char *)>::value;
    bytes["DRV_ShutdownSystem"] = ArgumentBytes<int32_t()>::value;
    static_assert(std::is_same_v<decltype(DRV_ViewHTMLFile),
                                 int32_t SENSOR_CALL(const char *, const char *)>);
    static_assert(std::is_same_v<decltype(DRV_ShutdownSystem), int32_t SENSOR_CALL()>);
    return bytes;
}

TEST(FunctionSet, ArgumentBytesColumnMatchesThePrototypes) {
    const auto prototypes = PrototypeBytes();
    std::ifstream in(FUNCTION_SET);
    ASSERT_TRUE(in) << FUNCTION_SET;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string sensgateOrdinal, sensgateName, chipmodOrdinal, chipmodName;
        int bytes = -1;
        fields >> sensgateOrdinal >> sensgateName >> chipmodOrdinal >> chipmodName >> bytes;
        ASSERT_GE(bytes, 0) << "no argument bytes in: " << line;
        ++rows;
        for (const std::string &name : {sensgateName, chipmodName}) {
            if (name == "-") continue;
            const auto found = prototypes.find(name);
            ASSERT_NE(found, prototypes.end()) << name << " has no prototype";
            EXPECT_EQ(bytes, found->second) << name;
        }
    }
    EXPECT_EQ(rows, 57);
    EXPECT_EQ(ArgumentBytes<int32_t(char, char, float *, float *)>::value, 16);
    EXPECT_EQ(ArgumentBytes<int32_t(uint16_t, uint8_t)>::value, 8);
}

}  // namespace
