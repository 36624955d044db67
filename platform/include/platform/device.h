// A device that a running kernel driver offers, reached by its device path
// ("\\.\Name") with synchronous control requests. Supplied where the
// service registry is (service.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/service.h"

namespace platform {

class Device {
public:
    // The backend's open device; destroying it closes the device.
    class Impl {
    public:
        virtual ~Impl() = default;
        virtual bool Control(std::uint32_t code, const void *input, std::uint32_t inputLength,
                             void *output, std::uint32_t outputLength,
                             std::uint32_t *returned) noexcept = 0;
    };

    Device() noexcept = default;
    explicit Device(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }

    // One synchronous control request: the driver reads inputLength bytes
    // of input, writes at most outputLength bytes to output (either block
    // may be null with length 0) and stores the count it wrote in *returned.
    // True when the driver served the request; on false the output block is
    // as the driver left it. A closed device fails every request.
    bool Control(std::uint32_t code, const void *input, std::uint32_t inputLength, void *output,
                 std::uint32_t outputLength, std::uint32_t *returned) noexcept {
        return impl_ != nullptr &&
               impl_->Control(code, input, inputLength, output, outputLength, returned);
    }

    // Closes the device now (also done by the destructor and by assigning
    // another device to this one).
    void Close() noexcept { impl_.reset(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Opens a device for reading and writing, shared. An empty Device and *error
// (kErrorFileNotFound when no running driver offers that path) on failure.
Device OpenDevice(const std::string &path, SystemError *error) noexcept;

}  // namespace platform
