#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::string ModuleDirectoryOf(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    // dli_fname may be relative to the directory the process started in;
    // resolve it to an absolute, canonical path.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    std::string path(resolved);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string ProgramDirectory() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

LibraryHandle LoadLibraryByName(const std::string &fileName, std::string *error) {
    LibraryHandle library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "unknown error";
    }
    return library;
}

LibraryHandle LoadLibraryAbsolute(const std::string &path) noexcept {
    if (path.empty() || path.front() != '/') return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *LookupSymbol(LibraryHandle library, const char *name) noexcept {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryHandle(LibraryHandle library) noexcept {
    if (library != nullptr) dlclose(library);
}

std::string LibraryFileName(const std::string &stem) { return "lib" + stem + ".so"; }

}  // namespace platform
