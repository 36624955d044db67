// Shared helpers of the chip-module tests: a test clock, a capturing
// message sink, a port bus that logs what passes through it, the recording
// driver image, and a fixture that puts the module and the service registry
// back to their load state around every test.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/port_bus.h"
#include "platform/service.h"
#include "recording_image.h"
#include "seams.h"
#include "temp_dir.h"

namespace chiptest {

// Version values of the three platform kinds.
inline constexpr std::uint32_t kWin95Version = 0x80000004u;  // bit 31 set, major 4
inline constexpr std::uint32_t kNtVersion = 0x00000004u;     // bit 31 clear
inline constexpr std::uint32_t kUnsupportedVersion = 0x80000003u;

// Time moves only when someone sleeps.
class TestClock final : public platform::Clock {
public:
    std::uint64_t NowMilliseconds() noexcept override { return now; }
    void Sleep(std::uint32_t milliseconds) noexcept override {
        if (onSleep) onSleep(milliseconds);
        now += milliseconds;
        slept.push_back(milliseconds);
    }
    std::uint64_t now = 1000;
    std::vector<std::uint32_t> slept;
    std::function<void(std::uint32_t)> onSleep;
};

struct Message {
    std::string text;
    std::optional<std::string> caption;
    bool operator==(const Message &) const = default;
};

class CapturingSink final : public platform::MessageSink {
public:
    void Show(const std::string &text,
              const std::optional<std::string> &caption) noexcept override {
        messages.push_back({text, caption});
    }
    std::vector<Message> messages;
};

inline void PrintTo(const Message &m, std::ostream *os) {
    *os << '"' << m.text << "\" / " << (m.caption ? '"' + *m.caption + '"' : "(no caption)");
}

// One access that reached the bus.
struct BusAccess {
    bool write;
    std::uint16_t port;
    int width;
    std::uint32_t value;
    bool operator==(const BusAccess &) const = default;
};

inline void PrintTo(const BusAccess &a, std::ostream *os) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%d 0x%X 0x%X", a.write ? "out" : "in", a.width * 8,
                  a.port, a.value);
    *os << text;
}

// Passes every access on to another bus and logs it.
class LoggingBus final : public platform::PortBus {
public:
    explicit LoggingBus(platform::PortBus &inner) : inner_(inner) {}
    std::uint32_t In(std::uint16_t port, platform::PortWidth width) noexcept override {
        const std::uint32_t value = inner_.In(port, width);
        log.push_back({false, port, static_cast<int>(width), value});
        return value;
    }
    void Out(std::uint16_t port, platform::PortWidth width, std::uint32_t value) noexcept override {
        log.push_back({true, port, static_cast<int>(width), value});
        inner_.Out(port, width, value);
    }
    std::vector<BusAccess> log;

private:
    platform::PortBus &inner_;
};

// The recording image (or its device-less variant) copied into a directory
// of its own as GenPort.sys, with its test hooks.
class RecordingImage {
public:
    explicit RecordingImage(const std::string &builtImage) {
        dir_.CopyIn(builtImage, "GenPort.sys");
        // The same path the service loads, so both share one loaded copy.
        handle_ = dlopen((dir_ / "GenPort.sys").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
        reset = Hook<RecorderResetFn>("RecorderReset");
        setStartError = Hook<RecorderSetStartErrorFn>("RecorderSetStartError");
        fail = Hook<RecorderFailFn>("RecorderFail");
        count = Hook<RecorderCountFn>("RecorderCount");
        entry = Hook<RecorderEntryFn>("RecorderEntry");
        starts = Hook<RecorderStartsFn>("RecorderStarts");
        stops = Hook<RecorderStopsFn>("RecorderStops");
        reset();
    }
    ~RecordingImage() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    RecordingImage(const RecordingImage &) = delete;
    RecordingImage &operator=(const RecordingImage &) = delete;

    // The directory to hand the module, with a trailing separator.
    std::string Directory() const { return dir_.str() + "/"; }
    std::string ImagePath() const { return (dir_ / "GenPort.sys").string(); }

    std::vector<RecordedRequest> Log() const {
        std::vector<RecordedRequest> all(count());
        for (std::size_t i = 0; i < all.size(); ++i) entry(i, &all[i]);
        return all;
    }

    RecorderResetFn reset = nullptr;
    RecorderSetStartErrorFn setStartError = nullptr;
    RecorderFailFn fail = nullptr;
    RecorderCountFn count = nullptr;
    RecorderEntryFn entry = nullptr;
    RecorderStartsFn starts = nullptr;
    RecorderStopsFn stops = nullptr;

private:
    template <typename Fn>
    Fn Hook(const char *name) {
        void *address = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Fn>(address);
    }

    testsupport::TempDir dir_;
    void *handle_ = nullptr;
};

// Whether the registry holds a service of that name.
inline bool ServiceExists(const std::string &name) {
    platform::SystemError error = 0;
    const auto registry = platform::OpenServiceRegistry(&error);
    return static_cast<bool>(platform::OpenServiceByName(registry, name, &error));
}

// Stops and deletes a service left behind, if any.
inline void RemoveServiceIfAny(const std::string &name) {
    platform::SystemError error = 0;
    const auto registry = platform::OpenServiceRegistry(&error);
    const auto service = platform::OpenServiceByName(registry, name, &error);
    if (!service) return;
    platform::StopService(service);
    platform::DeleteService(service);
}

// Every test starts from the module's load state with a test clock and a
// capturing sink, and leaves no service behind.
class ChipModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        chipmod::seams::ResetModule();
        chipmod::seams::SetClock(&clock);
        chipmod::seams::SetMessageSink(&sink);
    }
    void TearDown() override {
        chipmod::seams::ResetModule();
        RemoveServiceIfAny("GenPort");
    }

    TestClock clock;
    CapturingSink sink;
};

}  // namespace chiptest
