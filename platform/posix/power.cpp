#include "platform/power.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr const char *kService = "org.freedesktop.login1";
constexpr const char *kPath = "/org/freedesktop/login1";
constexpr const char *kInterface = "org.freedesktop.login1.Manager";

// Test runs set this variable as a last line of defence: even a test that
// reached the real control by mistake must never power the machine off.
bool PowerOffForbidden() noexcept {
    const char *guard = std::getenv("CORVANE_FORBID_POWEROFF");
    return guard != nullptr && guard[0] != '\0' && std::strcmp(guard, "0") != 0;
}

class LogindPowerControl final : public PowerControl {
public:
    bool MayPowerOff() noexcept override {
        if (PowerOffForbidden()) return false;
        sd_bus *bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return false;
        sd_bus_message *reply = nullptr;
        bool yes = false;
        if (sd_bus_call_method(bus, kService, kPath, kInterface, "CanPowerOff", nullptr, &reply,
                               "") >= 0) {
            const char *answer = nullptr;
            if (sd_bus_message_read(reply, "s", &answer) >= 0 && answer != nullptr)
                yes = std::strcmp(answer, "yes") == 0;
        }
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return yes;
    }

    bool RequestPowerOff() noexcept override {
        if (PowerOffForbidden()) return false;
        sd_bus *bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return false;
        // Not interactive: no authentication prompt; the request is refused
        // when the caller lacks the permission.
        const int rc = sd_bus_call_method(bus, kService, kPath, kInterface, "PowerOff", nullptr,
                                          nullptr, "b", 0);
        sd_bus_flush_close_unref(bus);
        return rc >= 0;
    }
};

}  // namespace

PowerControl &SystemPowerControl() noexcept {
    static LogindPowerControl control;
    return control;
}

}  // namespace platform
