// What a call of the core said, for the tests' checks and messages.
#pragma once

#include <string>

namespace apptest {

// A failed result's message, "" for a success. Test messages are built
// whether or not their check fails, and only a failure has an error.
template <typename Result>
std::string WhyNot(const Result &result) {
    return result ? std::string() : result.error();
}

}  // namespace apptest
