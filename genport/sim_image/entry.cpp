// The C entry points of the simulated-board driver image: the three every
// image has and the description of what it reads. The image is a
// development component: it takes its board profile from the environment
// variable CORVANE_BOARD; when that is unset or empty it reads the kernel's
// sensors if they include a chip of the W83781D family, else it is the
// built-in healthy board.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "genport/describe.h"
#include "genport/request.h"
#include "image.h"

#define GENPORT_IMAGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;

genport_sim::Image &TheImage() {
    static genport_sim::Image image;
    return image;
}

}  // namespace

GENPORT_IMAGE_EXPORT int32_t GenPortStart(void) {
    try {
        const std::lock_guard<std::mutex> hold(g_lock);
        const char *profile = std::getenv("CORVANE_BOARD");
        return TheImage().Start(profile != nullptr ? profile : "");
    } catch (...) {
        return 13;
    }
}

GENPORT_IMAGE_EXPORT void GenPortStop(void) {
    const std::lock_guard<std::mutex> hold(g_lock);
    TheImage().Stop();
}

GENPORT_IMAGE_EXPORT int32_t GenPortRequest(uint32_t code, const void *input,
                                            uint32_t inputLength, void *output,
                                            uint32_t outputLength, uint32_t *returned) {
    try {
        const std::lock_guard<std::mutex> hold(g_lock);
        return TheImage().Request(code, input, inputLength, output, outputLength, returned);
    } catch (...) {
        return 0;
    }
}

GENPORT_IMAGE_EXPORT uint32_t GenPortDescribe(char *buffer, uint32_t size) {
    try {
        const std::lock_guard<std::mutex> hold(g_lock);
        const std::string text = TheImage().Describe();
        if (buffer != nullptr && size > 0) {
            const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<uint32_t>(text.size());
    } catch (...) {
        return 0;
    }
}
