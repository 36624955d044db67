#include "platform/device.h"

#include "driver_registry.h"

namespace platform {

class Device::Impl {
public:
    std::shared_ptr<posix::RunningImage> image;
};

Device::Device() noexcept = default;
Device::Device(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Device::~Device() { Close(); }
Device::Device(Device &&) noexcept = default;
Device &Device::operator=(Device &&other) noexcept {
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

void Device::Close() noexcept {
    if (impl_ == nullptr) return;
    // Releasing the last reference to a stopped image unloads it; that
    // happens under the registry's lock like every other change to it.
    auto &reg = posix::Registry();
    std::lock_guard lock(reg.mutex);
    impl_.reset();
}

bool Device::Control(std::uint32_t code, const void *input, std::uint32_t inputLength,
                     void *output, std::uint32_t outputLength, std::uint32_t *returned) noexcept {
    if (impl_ == nullptr) return false;
    // The request runs under the registry's lock, so the service cannot be
    // stopped in the middle of it.
    auto &reg = posix::Registry();
    std::lock_guard lock(reg.mutex);
    if (!impl_->image->running) return false;
    std::uint32_t count = 0;
    const bool served =
        impl_->image->request(code, input, inputLength, output, outputLength, &count) != 0;
    if (returned != nullptr) *returned = count;
    return served;
}

Device OpenDevice(const std::string &path, SystemError *error) noexcept {
    static const std::string kPrefix = "\\\\.\\";
    auto report = [error](SystemError value) {
        if (error != nullptr) *error = value;
    };
    try {
        if (path.compare(0, kPrefix.size(), kPrefix) != 0) {
            report(kErrorFileNotFound);
            return {};
        }
        const std::string name = path.substr(kPrefix.size());
        auto &reg = posix::Registry();
        std::lock_guard lock(reg.mutex);
        const auto found = reg.services.find(name);
        if (found == reg.services.end() || found->second->image == nullptr ||
            found->second->image->request == nullptr) {
            report(kErrorFileNotFound);
            return {};
        }
        auto impl = std::make_unique<Device::Impl>();
        impl->image = found->second->image;
        report(kErrorNone);
        return Device(std::move(impl));
    } catch (...) {
        report(8);
        return {};
    }
}

}  // namespace platform
