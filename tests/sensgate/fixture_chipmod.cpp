// A recording stand-in for the chip module. One source, several link
// variants (a version script hides chosen entry points): the full module,
// one without HW_OpenDevFile, one without HW_QueryFanSpeed.
//
// Every entry point logs its name and arguments and answers a result the
// test chose (1 by default, 0.0 for readings). HW_GetErrorCode behaves like
// the real one: it returns the pending code and clears it.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "sensor_api.h"

namespace {

struct State {
    std::string log;
    std::map<std::string, double> results;
    std::int32_t pendingCode = 0;
    bool recording = true;
};

State &state() {
    static State s;
    return s;
}

std::string Format(int v) { return std::to_string(v); }
std::string Format(char v) { return std::string("'") + v + "'"; }
std::string Format(std::uint8_t v) { return std::to_string(v); }
std::string Format(std::uint16_t v) { return std::to_string(v); }
std::string Format(const void *p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

template <typename Ret>
class Recorder {
public:
    explicit Recorder(const char *name) : name_(name) {}

    template <typename... Args>
    Ret operator()(Args... args) const {
        State &s = state();
        if (s.recording) {
            std::string line = std::string(name_) + "(";
            ((line += Format(args), line += ","), ...);
            if (line.back() == ',') line.pop_back();
            s.log += line + ")\n";
        }
        if (std::strcmp(name_, "HW_GetErrorCode") == 0) {
            const std::int32_t code = s.pendingCode;
            s.pendingCode = 0;
            return static_cast<Ret>(code);
        }
        const auto found = s.results.find(name_);
        if (found != s.results.end()) return static_cast<Ret>(found->second);
        return std::is_floating_point_v<Ret> ? Ret{} : static_cast<Ret>(1);
    }

private:
    const char *name_;
};

}  // namespace

extern "C" {

#define FIXTURE_DEFINE_(kind, ret, drv, hw, params, args) \
    SENSOR_EXPORT ret SENSOR_CALL hw params { return Recorder<ret>(#hw) args; }
SENSOR_FORWARDED_FUNCTIONS(FIXTURE_DEFINE_)
#undef FIXTURE_DEFINE_

// Control of the stand-in, for the tests.
SENSOR_EXPORT void Fixture_SetResult(const char *name, double value) {
    state().results[name] = value;
}
SENSOR_EXPORT void Fixture_SetPendingCode(std::int32_t code) { state().pendingCode = code; }
SENSOR_EXPORT const char *Fixture_Log() { return state().log.c_str(); }
SENSOR_EXPORT void Fixture_ClearLog() { state().log.clear(); }
SENSOR_EXPORT void Fixture_SetRecording(int on) { state().recording = on != 0; }

}  // extern "C"
