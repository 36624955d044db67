// libFuzzer target for the settings file's round trip: whatever the reader
// takes, written back, must read back to the same model (texts and flags
// exactly, numbers as the seven digits the file keeps them), and writing
// that model again must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The model as its file keeps it: every number through its number text.
corvmon::SettingsModel AsWritten(corvmon::SettingsModel m) {
    const auto round = [](auto &values) {
        for (float &v : values) {
            const auto back = corvmon::ParseNumber(corvmon::NumberText(v));
            Check(back.ok());
            v = *back;
        }
    };
    for (corvmon::ChannelSettings *set : {&m.current, &m.defaults}) {
        round(set->VLoBound), round(set->VHiBound), round(set->VLoLimit), round(set->VHiLimit);
        round(set->FanLoLimit), round(set->TLoBound), round(set->THiBound), round(set->TLoLimit);
        round(set->THiLimit);
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    corvmon::SettingsModel first;
    if (!corvmon::ParseSettings(text, "limtab.dat", first)) return 0;
    const std::string written = corvmon::FormatSettings(first);
    corvmon::SettingsModel second;
    Check(corvmon::ParseSettings(written, "limtab.dat", second).ok());
    Check(second == AsWritten(first));
    Check(corvmon::FormatSettings(second) == written);
    return 0;
}
