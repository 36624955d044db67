#include "file_owner.h"

#include <aclapi.h>

#include <vector>

namespace platform {

namespace {

// What GetTokenInformation gives for `kind`, or nothing.
std::vector<unsigned char> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    return buffer;
}

}  // namespace

bool IsOwnFile(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = false;
    HANDLE token = nullptr;
    if (owner != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        const std::vector<unsigned char> user = TokenInformation(token, TokenUser);
        const std::vector<unsigned char> creator = TokenInformation(token, TokenOwner);
        own = (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid)) ||
              (!creator.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_OWNER *>(creator.data())->Owner));
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return own;
}

bool IsOwnFile(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool own = IsOwnFile(file);
    CloseHandle(file);
    return own;
}

}  // namespace platform
