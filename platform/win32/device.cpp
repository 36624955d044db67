#include "platform/device.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

class Device::Impl {
public:
    explicit Impl(HANDLE h) noexcept : handle(h) {}
    ~Impl() { CloseHandle(handle); }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    HANDLE handle;
};

Device::Device() noexcept = default;
Device::Device(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Device::~Device() = default;
Device::Device(Device &&) noexcept = default;
Device &Device::operator=(Device &&) noexcept = default;
void Device::Close() noexcept { impl_.reset(); }

// One synchronous DeviceIoControl request (no overlapped structure).
bool Device::Control(std::uint32_t code, const void *input, std::uint32_t inputLength,
                     void *output, std::uint32_t outputLength, std::uint32_t *returned) noexcept {
    if (impl_ == nullptr) return false;
    DWORD count = 0;
    const BOOL served = DeviceIoControl(impl_->handle, code, const_cast<void *>(input), inputLength,
                                        output, outputLength, &count, nullptr);
    if (returned != nullptr) *returned = count;
    return served != FALSE;
}

// Generic read and write access, shared for reading and writing, no
// security attributes, open existing, no flags, no template.
Device OpenDevice(const std::string &path, SystemError *error) noexcept {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD last = GetLastError();
        if (error != nullptr) *error = last;
        return {};
    }
    try {
        Device device(std::make_unique<Device::Impl>(handle));
        if (error != nullptr) *error = kErrorNone;
        return device;
    } catch (...) {
        CloseHandle(handle);
        if (error != nullptr) *error = 8;  // not enough memory
        return {};
    }
}

}  // namespace platform
