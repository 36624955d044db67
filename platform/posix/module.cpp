#include "platform/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "regular_file.h"

namespace platform {

namespace {

bool ReadFully(int fd, void *buffer, std::size_t length, std::uint64_t offset) {
    auto *at = static_cast<char *>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(fd, at, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether [offset, offset + length) lies within a file of `size` bytes.
bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// The system maps a library's load segments straight from its file; a
// segment that reaches past the end of a truncated file faults (SIGBUS)
// once touched. So the file must be a regular file whose program header
// table and load segments lie within it. A file of the other word size is
// left to the system, which reads only its header before refusing it.
bool CheckLibraryFile(const std::string &path, std::string *why) {
    struct stat info {};
    std::string what;
    const int fd = posix::OpenRegularFile(path, &info, &what);
    if (fd < 0) {
        *why = "the file " + what;
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto truncated = [&](std::uint64_t reach) {
        ::close(fd);
        *why = "the file is truncated: it holds " + std::to_string(size) +
               " bytes, but its contents reach byte " + std::to_string(reach);
        return false;
    };
    ElfW(Ehdr) header{};
    if (size < sizeof header || !ReadFully(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        ::close(fd);
        *why = "the file is not a library (it has no ELF header)";
        return false;
    }
    if (header.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr))) {
        ::close(fd);
        return true;
    }
    const std::uint64_t tableLength = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (!Within(header.e_phoff, tableLength, size)) return truncated(header.e_phoff + tableLength);
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!segments.empty() &&
        !ReadFully(fd, segments.data(), static_cast<std::size_t>(tableLength), header.e_phoff))
        return truncated(header.e_phoff + tableLength);
    for (const auto &segment : segments) {
        if (segment.p_type == PT_LOAD && !Within(segment.p_offset, segment.p_filesz, size))
            return truncated(segment.p_offset + segment.p_filesz);
    }
    ::close(fd);
    return true;
}

// dlerror()'s text without the file name it starts with.
std::string LoadFailureText(const std::string &path) {
    const char *text = dlerror();
    std::string why = text != nullptr ? text : "the system could not load it";
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return why;
}

}  // namespace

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
    std::string why;
    if (fileName.find('/') != std::string::npos && !CheckLibraryFile(fileName, &why)) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    LibraryHandle library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) *error = LoadFailureText(fileName);
    return library;
}

LibraryHandle LoadLibraryAbsolute(const std::string &path, std::string *error) noexcept {
    try {
        std::string why;
        if (path.empty() || path.front() != '/') {
            why = "the path is not absolute";
        } else if (CheckLibraryFile(path, &why)) {
            if (LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
            why = LoadFailureText(path);
        }
        if (error != nullptr) *error = why;
    } catch (...) {
    }
    return nullptr;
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
