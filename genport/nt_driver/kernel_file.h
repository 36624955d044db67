// Opening a file by the path the driver shows (nt_paths.h) with the
// kernel's file services, and the wording of their failures.
#pragma once

#include <string>

#include "kernel.h"

namespace genport_nt {

// A kernel handle of an existing file, closed with the object.
class KernelFile {
public:
    // Opens `path` for `access` (plus SYNCHRONIZE), sharing it entirely, as
    // a file that is not a directory when `nonDirectory`. status() says how
    // it went.
    KernelFile(const std::string &path, ACCESS_MASK access, bool nonDirectory);
    ~KernelFile();
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;

    NTSTATUS status() const { return status_; }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
    NTSTATUS status_;
};

// "not found", "access denied", ... or "NTSTATUS 0xC0000043".
std::string StatusText(NTSTATUS status);

}  // namespace genport_nt
