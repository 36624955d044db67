// The loaded driver image's description: looked up in the process, parsed
// and put into words.
#include "source_description.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "valid_utf8.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "genport/describe.h"
#include "genport/request.h"

namespace genport {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A JSON string: valid UTF-8 (a chip's name or label from the kernel may
// hold any byte), quotes, backslashes and control characters escaped.
std::string Quoted(std::string_view text) {
    std::string json = "\"";
    for (const char c : unicode::ValidUtf8(text)) {
        if (c == '"' || c == '\\') json += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) {
            json += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        }
    }
    return json + "\"";
}

}  // namespace

SourceDescription ParseSourceDescription(std::string_view text) {
    SourceDescription description;
    for (const std::string_view line : Split(text, '\n')) {
        const std::vector<std::string_view> f = Split(line, '\t');
        if (f.size() == 2 && f[0] == "source") description.source = f[1];
        if (f.size() == 2 && f[0] == "mode") description.mode = f[1];
        if (f.size() == 2 && f[0] == "chip") description.chip = f[1];
        if (f.size() == 5 && f[0] == "input") {
            description.inputs.push_back({std::string(f[1]), std::string(f[2]),
                                          std::string(f[3]), std::string(f[4])});
        }
        if (f.size() == 3 && f[0] == "hwmon")
            description.directories.push_back({std::string(f[1]), std::string(f[2])});
        if (f.size() == 2 && f[0] == "failed") {
            std::uint64_t count = 0;
            const auto [end, error] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), count);
            if (error == std::errc() && end == f[1].data() + f[1].size())
                description.failedRequests = count;
        }
    }
    return description;
}

std::optional<SourceDescription> DescribeLoadedImage(const std::string &directory) {
#ifdef _WIN32
    (void)directory;  // there GenPort.sys is a kernel driver without a description
    return std::nullopt;
#else
    const bool slash = !directory.empty() && directory.back() == '/';
    const std::string path = directory + (slash ? "" : "/") + GENPORT_IMAGE_FILE;
    // RTLD_NOLOAD: only the copy the service already runs, never a new one.
    void *image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (image == nullptr) return std::nullopt;
    std::string text;
    if (auto describe = reinterpret_cast<GenPortDescribeFn>(dlsym(image, GENPORT_ENTRY_DESCRIBE))) {
        std::vector<char> buffer(512);  // a kernel source's description asks for more
        std::uint32_t length = describe(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (length >= buffer.size()) {
            buffer.resize(length + 1);
            length = describe(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        }
        text.assign(buffer.data(), std::min<std::size_t>(length, buffer.size() - 1));
    }
    dlclose(image);
    if (text.empty()) return std::nullopt;
    SourceDescription description = ParseSourceDescription(text);
    if (description.source.empty()) return std::nullopt;
    return description;
#endif
}

std::optional<std::string> InputProblem(const DescribedInput &input) {
    if (input.note.rfind("not read:", 0) != 0) return std::nullopt;
    // A lost source names no sensor.
    if (input.feature.empty()) return input.key + " " + input.note;
    return "the kernel sensor " + input.feature + " (" + input.key + ") " + input.note;
}

std::optional<std::string> ReadingProblem(const SourceDescription &description,
                                          std::uint64_t failedBefore) {
    if (description.failedRequests > failedBefore) {
        return "the device refused " + std::to_string(description.failedRequests - failedBefore) +
               " requests";
    }
    for (const DescribedInput &input : description.inputs) {
        if (auto problem = InputProblem(input)) return problem;
    }
    return std::nullopt;
}

std::string SourceSummary(const SourceDescription &description) {
    if (description.source == "kernel") {
        return "kernel sensors: " + (description.chip.empty() ? "no chip" : description.chip);
    }
    return description.chip.empty() ? description.source : description.chip;
}

std::string SourceBrief(const SourceDescription &description) {
    if (description.source != "kernel") return description.source + " board";
    const std::vector<std::string_view> chips = Split(description.chip, ',');
    std::string brief = "kernel: " + std::string(chips.front().empty() ? "no chip" : chips.front());
    if (chips.size() > 1) brief += " +" + std::to_string(chips.size() - 1);
    return brief;
}

std::string SourceInputs(const SourceDescription &description) {
    if (description.inputs.empty()) return {};
    std::string text = "\nInput           sensor\n";
    for (const DescribedInput &input : description.inputs) {
        std::string key = input.key;
        key.resize(14, ' ');
        std::string sensor = input.feature.empty() ? "unconnected" : input.feature;
        if (!input.label.empty() && !input.feature.empty() &&
            input.feature.substr(input.feature.rfind('/') + 1) != input.label) {
            sensor += " \"" + input.label + "\"";
        }
        if (!input.note.empty()) sensor += " (" + input.note + ")";
        text += "  " + key + sensor + "\n";
    }
    return text;
}

std::string SourceJson(const SourceDescription &description) {
    std::string json = "\"source\":{\"kind\":" + Quoted(description.source) +
                       ",\"mode\":" + (description.mode.empty() ? "null" : Quoted(description.mode)) +
                       ",\"chip\":" + Quoted(description.chip) + ",\"inputs\":[";
    for (std::size_t i = 0; i < description.inputs.size(); ++i) {
        const DescribedInput &input = description.inputs[i];
        json += std::string(i ? "," : "") + "{\"input\":" + Quoted(input.key) + ",\"sensor\":" +
                (input.feature.empty() ? "null" : Quoted(input.feature)) +
                ",\"label\":" + (input.label.empty() ? "null" : Quoted(input.label)) +
                ",\"note\":" + (input.note.empty() ? "null" : Quoted(input.note)) + "}";
    }
    return json + "]}";
}

}  // namespace genport
