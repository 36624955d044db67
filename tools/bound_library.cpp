#include "bound_library.h"

namespace corvsense {

BoundLibrary::~BoundLibrary() { platform::FreeLibraryHandle(handle_); }

bool BoundLibrary::Load(const std::string &path, const std::vector<const char *> &names,
                        std::string *error) {
    std::string reason;
    handle_ = platform::LoadLibraryByName(path, &reason);
    if (handle_ == nullptr) {
        *error = "cannot load " + path + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    for (const char *name : names) {
        void *address = platform::LookupSymbol(handle_, name);
        if (address == nullptr) {
            *error = path + " lacks the function " + name;
            return false;
        }
        symbols_[name] = address;
    }
    return true;
}

}  // namespace corvsense
