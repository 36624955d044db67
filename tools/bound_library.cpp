#include "bound_library.h"

namespace corvsense {

BoundLibrary::~BoundLibrary() { platform::FreeLibraryHandle(handle_); }

corvane::Result<void> BoundLibrary::Load(const std::string &path,
                                         const std::vector<const char *> &names) {
    std::string reason;
    handle_ = platform::LoadLibraryByName(path, &reason);
    if (handle_ == nullptr)
        return corvane::Fail("cannot load " + path + (reason.empty() ? std::string() : ": " + reason));
    for (const char *name : names) {
        void *address = platform::LookupSymbol(handle_, name);
        if (address == nullptr) return corvane::Fail(path + " lacks the function " + name);
        symbols_[name] = address;
    }
    return corvane::Ok();
}

}  // namespace corvsense
