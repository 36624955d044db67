// The sensor interface library, loaded by path, with every function the
// program calls bound before any is called.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "corvane/result.h"
#include "platform/module.h"

namespace corvsense {

class BoundLibrary {
public:
    BoundLibrary() = default;
    ~BoundLibrary();
    BoundLibrary(const BoundLibrary &) = delete;
    BoundLibrary &operator=(const BoundLibrary &) = delete;

    // Loads `path` and binds `names`; on failure why, naming the file or
    // the first missing function.
    corvane::Result<void> Load(const std::string &path, const std::vector<const char *> &names);

    // A bound function; only names given to Load.
    template <typename F>
    F Get(const char *name) const {
        return reinterpret_cast<F>(symbols_.at(name));
    }

private:
    platform::LibraryHandle handle_ = nullptr;
    std::map<std::string, void *, std::less<>> symbols_;
};

}  // namespace corvsense
