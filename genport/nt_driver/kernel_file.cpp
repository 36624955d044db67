// The board model's file needs in the kernel: platform::ReadSmallFile (the
// profile parser reads its file through it) and the profile file's
// identity for the image's reload check.
#include "kernel_file.h"

#include "image.h"
#include "nt_paths.h"
#include "platform/file.h"

namespace genport_nt {

KernelFile::KernelFile(const std::string &path, ACCESS_MASK access, bool nonDirectory) {
    std::wstring name = KernelPathOf(path);
    UNICODE_STRING objectName;
    objectName.Buffer = name.data();
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    if (name.size() * sizeof(wchar_t) > 0xFFFE) {
        status_ = STATUS_OBJECT_NAME_INVALID;
        return;
    }
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE,
                               nullptr, nullptr);
    IO_STATUS_BLOCK io;
    const ULONG options =
        FILE_SYNCHRONOUS_IO_NONALERT | (nonDirectory ? FILE_NON_DIRECTORY_FILE : 0);
    status_ = ZwCreateFile(&handle_, access | SYNCHRONIZE, &attributes, &io, nullptr,
                           FILE_ATTRIBUTE_NORMAL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           options, nullptr, 0);
    if (!NT_SUCCESS(status_)) handle_ = nullptr;
}

KernelFile::~KernelFile() {
    if (handle_ != nullptr) ZwClose(handle_);
}

std::string StatusText(NTSTATUS status) {
    switch (static_cast<ULONG>(status)) {
    case 0xC0000034:  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000003A:  // STATUS_OBJECT_PATH_NOT_FOUND
        return "not found";
    case 0xC0000022: return "access denied";        // STATUS_ACCESS_DENIED
    case 0xC0000043: return "in use";               // STATUS_SHARING_VIOLATION
    case 0xC0000033: return "an invalid name";      // STATUS_OBJECT_NAME_INVALID
    default: break;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "NTSTATUS 0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += kDigits[(static_cast<ULONG>(status) >> shift) & 0xF];
    return text;
}

}  // namespace genport_nt

namespace platform {

// Only disk files that are no directory, and at most maxBytes + 1 bytes are
// read. The kernel's file services follow no link a test could plant in a
// way that matters here, so `origin` stays as given.
bool ReadSmallFile(const std::string &path, std::size_t maxBytes, std::string *bytes,
                   std::string *error, FileOrigin *) {
    auto fail = [error](const std::string &why) {
        if (error != nullptr) *error = why;
        return false;
    };
    const genport_nt::KernelFile file(path, FILE_READ_DATA | FILE_READ_ATTRIBUTES, true);
    if (file.status() == STATUS_FILE_IS_A_DIRECTORY) return fail("is a directory");
    if (!NT_SUCCESS(file.status()))
        return fail("cannot be opened (" + genport_nt::StatusText(file.status()) + ")");
    IO_STATUS_BLOCK io;
    FILE_STANDARD_INFORMATION standard{};
    NTSTATUS status = ZwQueryInformationFile(file.handle(), &io, &standard, sizeof standard,
                                             FileStandardInformation);
    if (!NT_SUCCESS(status))
        return fail("cannot be examined (" + genport_nt::StatusText(status) + ")");
    if (standard.Directory) return fail("is a directory");
    const auto size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
    if (size > maxBytes) {
        return fail("is " + std::to_string(size) + " bytes long, more than the " +
                    std::to_string(maxBytes) + " bytes allowed");
    }
    // One byte more than allowed shows a file that grew since.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(filled);
        status = ZwReadFile(file.handle(), nullptr, nullptr, nullptr, &io, &text[filled],
                            static_cast<ULONG>(text.size() - filled), &offset, nullptr);
        if (status == STATUS_END_OF_FILE || (NT_SUCCESS(status) && io.Information == 0)) break;
        if (!NT_SUCCESS(status))
            return fail("cannot be read (" + genport_nt::StatusText(status) + ")");
        filled += io.Information;
    }
    if (filled > maxBytes) {
        return fail("is more than the " + std::to_string(maxBytes) + " bytes allowed");
    }
    text.resize(filled);
    if (bytes != nullptr) *bytes = std::move(text);
    return true;
}

}  // namespace platform

namespace genport_sim {

// The last write in nanoseconds since 1970 (the kernel counts 100 ns from
// 1601), the length and the file's number on its volume.
FileStamp StampOf(const std::string &path) {
    const genport_nt::KernelFile file(path, FILE_READ_ATTRIBUTES, false);
    if (!NT_SUCCESS(file.status())) return {};
    IO_STATUS_BLOCK io;
    FILE_NETWORK_OPEN_INFORMATION times{};
    FILE_INTERNAL_INFORMATION number{};
    if (!NT_SUCCESS(ZwQueryInformationFile(file.handle(), &io, &times, sizeof times,
                                           FileNetworkOpenInformation)))
        return {};
    // A file system without file numbers leaves the number 0.
    ZwQueryInformationFile(file.handle(), &io, &number, sizeof number, FileInternalInformation);
    constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;
    FileStamp stamp;
    stamp.exists = true;
    stamp.modifiedNs = (times.LastWriteTime.QuadPart - kUnixEpochIn100ns) * 100;
    stamp.size = times.EndOfFile.QuadPart;
    stamp.inode = static_cast<std::uint64_t>(number.IndexNumber.QuadPart);
    return stamp;
}

}  // namespace genport_sim
