// The three C entry points of the simulated-board driver image. The image is
// a development component: it takes its board profile from the environment
// variable CORVANE_BOARD (the built-in healthy board when unset or empty).
#include <cstdlib>
#include <mutex>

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
