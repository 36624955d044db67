// The result type: a value or an error message, never both, and a move-only
// value comes out without a copy.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "corvane/result.h"

namespace {

using corvane::Fail;
using corvane::Ok;
using corvane::Result;

Result<int> Half(int n) {
    if (n % 2 != 0) return Fail(std::to_string(n) + " is odd");
    return n / 2;
}

Result<void> Check(bool good) {
    if (!good) return Fail("not good");
    return Ok();
}

TEST(Result, CarriesEitherTheValueOrTheError) {
    const Result<int> half = Half(8);
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, 4);
    EXPECT_EQ(half.value_or(-1), 4);

    const Result<int> odd = Half(7);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "7 is odd");
    EXPECT_EQ(odd.value_or(-1), -1);

    EXPECT_TRUE(Check(true).ok());
    const Result<void> bad = Check(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not good");

    Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
    const std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 3);
}

}  // namespace
