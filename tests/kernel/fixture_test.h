// A test suite over fixture sensor trees: the process enters its private
// mount namespace once, before the suite's first case, and every case skips
// with the reason where that is not permitted (not root, no namespaces).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixture_sysfs.h"

namespace kerneltest {

class FixtureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SkipReason() = EnterFixtureSysfs(); }
    // A derived SetUp calls this first and returns when IsSkipped().
    void SetUp() override {
        if (!SkipReason().empty()) GTEST_SKIP() << SkipReason();
    }

private:
    static std::string &SkipReason() {
        static std::string reason;
        return reason;
    }
};

}  // namespace kerneltest
