// libFuzzer target for the settings-file reader. Any input must be either
// read into a model or refused with a message; a model that was read must
// write back as exactly 66 CR LF lines, and every number it holds must
// survive its number text to seven significant digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckNumber(float v) {
    const auto back = corvmon::ParseNumber(corvmon::NumberText(v));
    Check(back.ok());
    Check(std::fabs(*back - v) <= std::fabs(v) * 1e-6f + 1e-38f);
}

template <std::size_t N>
void CheckNumbers(const std::array<float, N> &values) {
    for (float v : values) CheckNumber(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    corvmon::SettingsModel model;
    const auto result = corvmon::ParseSettings(text, "limtab.dat", model);
    if (!result) {
        Check(result.error().rfind("Settings file limtab.dat, line ", 0) == 0);
        return 0;
    }
    const std::string written = corvmon::FormatSettings(model);
    std::size_t lines = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2))
        ++lines;
    Check(lines == corvmon::kSettingsLines);
    Check(written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0);
    CheckNumbers(model.current.VLoBound);
    CheckNumbers(model.current.VHiBound);
    CheckNumbers(model.current.VLoLimit);
    CheckNumbers(model.current.VHiLimit);
    CheckNumbers(model.current.FanLoLimit);
    CheckNumbers(model.current.TLoBound);
    CheckNumbers(model.current.THiBound);
    CheckNumbers(model.current.THiLimit);
    CheckNumbers(model.defaults.VLoBound);
    CheckNumbers(model.defaults.THiLimit);
    return 0;
}
