// Reading a small file and sweeping left-over temporary files: the same on
// every platform once the backend has opened the file, said what a path is
// and swept one directory (backend.h).
#include "platform/file.h"

#include "backend.h"

namespace platform {

bool ReadSmallFile(const std::string &path, std::size_t maxBytes, std::string *bytes,
                   std::string *error, FileOrigin *origin) {
    if (origin != nullptr) *origin = backend::ExamineOrigin(path);
    long long size = 0;
    std::string why;
    const auto file = backend::OpenReadable(path, &size, &why);
    if (file == nullptr) return backend::Fail(error, why);
    const std::string allowed = "the " + std::to_string(maxBytes) + " bytes allowed";
    if (size < 0 || static_cast<unsigned long long>(size) > maxBytes)
        return backend::Fail(error, "is " + std::to_string(size) + " bytes long, more than " + allowed);

    // One byte more than allowed tells a file that grew since it was looked at.
    std::string text(maxBytes + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const long long n = file->Read(text.data() + have, text.size() - have, &why);
        if (n < 0) return backend::Fail(error, why);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > maxBytes) return backend::Fail(error, "grew beyond " + allowed + " while it was read");
    text.resize(have);
    *bytes = std::move(text);
    return true;
}

int RemoveStaleReplacements(const std::string &path) noexcept {
    int removed = backend::RemoveStaleBeside(path);
    try {
        // A replacement through a link writes beside the link's target,
        // under the target's name.
        const FileOrigin origin = backend::ExamineOrigin(path);
        if (origin.link && !origin.resolvedPath.empty())
            removed += backend::RemoveStaleBeside(origin.resolvedPath);
    } catch (...) {
    }
    return removed;
}

}  // namespace platform
