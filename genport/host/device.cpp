// The device of platform/device.h for the driver host's services: the
// request entry of a running image (image_registry.h).
#include "platform/device.h"

#include "image_registry.h"

namespace platform {

namespace {

using genport::host::Registry;
using genport::host::RunningImage;

class ImageDevice final : public Device::Impl {
public:
    explicit ImageDevice(std::shared_ptr<RunningImage> running) noexcept
        : image(std::move(running)) {}

    // Releasing the last reference to a stopped image unloads it; that
    // happens under the registry's lock like every other change to it.
    ~ImageDevice() override {
        auto &reg = Registry();
        std::lock_guard lock(reg.mutex);
        image.reset();
    }

    // The request runs under the registry's lock, so the service cannot be
    // stopped in the middle of it.
    bool Control(std::uint32_t code, const void *input, std::uint32_t inputLength, void *output,
                 std::uint32_t outputLength, std::uint32_t *returned) noexcept override {
        auto &reg = Registry();
        std::lock_guard lock(reg.mutex);
        if (!image->running) return false;
        std::uint32_t count = 0;
        const bool served =
            image->request(code, input, inputLength, output, outputLength, &count) != 0;
        if (returned != nullptr) *returned = count;
        return served;
    }

    std::shared_ptr<RunningImage> image;
};

}  // namespace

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
        auto &reg = Registry();
        std::lock_guard lock(reg.mutex);
        const auto found = reg.services.find(name);
        if (found == reg.services.end() || found->second->image == nullptr ||
            found->second->image->request == nullptr) {
            report(kErrorFileNotFound);
            return {};
        }
        // The device holds its own reference: the image stays loaded while
        // it is open, whatever happens to the service.
        Device device(std::make_unique<ImageDevice>(found->second->image));
        report(kErrorNone);
        return device;
    } catch (...) {
        report(kErrorNotEnoughMemory);
        return {};
    }
}

}  // namespace platform
