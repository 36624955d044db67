#include "platform/device.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

// An open device handle.
class DeviceHandle final : public Device::Impl {
public:
    explicit DeviceHandle(HANDLE h) noexcept : handle(h) {}
    ~DeviceHandle() override { CloseHandle(handle); }
    DeviceHandle(const DeviceHandle &) = delete;
    DeviceHandle &operator=(const DeviceHandle &) = delete;

    // One synchronous DeviceIoControl request (no overlapped structure).
    bool Control(std::uint32_t code, const void *input, std::uint32_t inputLength, void *output,
                 std::uint32_t outputLength, std::uint32_t *returned) noexcept override {
        DWORD count = 0;
        const BOOL served = DeviceIoControl(handle, code, const_cast<void *>(input), inputLength,
                                            output, outputLength, &count, nullptr);
        if (returned != nullptr) *returned = count;
        return served != FALSE;
    }

    HANDLE handle;
};

}  // namespace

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
        Device device(std::make_unique<DeviceHandle>(handle));
        if (error != nullptr) *error = kErrorNone;
        return device;
    } catch (...) {
        CloseHandle(handle);
        if (error != nullptr) *error = kErrorNotEnoughMemory;
        return {};
    }
}

}  // namespace platform
