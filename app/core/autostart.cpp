#include "autostart.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/directory.h"
#include "platform/file.h"
#include "user_config.h"

namespace corvmon {

namespace {

// One argument of an Exec key: quoted when it holds a character the
// desktop-entry rules reserve, with ", `, $ and \ escaped inside the
// quotes; then every \ doubled by the rules for string values, and % (a
// field code) doubled.
std::string ExecArgument(const std::string &arg) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    if (arg.find_first_of(kReserved) == std::string::npos) {
        quoted = arg;
    } else {
        quoted = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

// A string value of a desktop entry: \ doubled, line breaks and tabs as
// their escapes (a TryExec path is a string, not a command line).
std::string StringValue(const std::string &text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string Trimmed(const std::string &text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string AutostartEntryPath(const std::string &configHome) {
    return configHome.empty() ? std::string() : configHome + "/autostart/corvmon.desktop";
}

std::string AutostartEntryText(const std::string &programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane Hardware Monitor\n"
           "Comment=Watches the mainboard's voltages, temperatures and fans\n"
           // Once the program is gone (the package removed), the entry is
           // passed over instead of pointing the log-in at a missing file.
           "TryExec=" + StringValue(programPath) + "\n"
           "Exec=" + ExecArgument(programPath) + "\n"
           "Icon=corvane\n"
           "Terminal=false\n";
}

bool AutostartEnabled(const std::string &configHome) {
    const std::string path = AutostartEntryPath(configHome);
    if (path.empty()) return false;
    std::ifstream in(path);
    if (!in) return false;
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry) {
            const auto equals = line.find('=');
            if (equals != std::string::npos && Trimmed(line.substr(0, equals)) == "Hidden" &&
                Trimmed(line.substr(equals + 1)) == "true")
                return false;
        }
    }
    return true;
}

corvane::Result<void> SetAutostart(const std::string &configHome, bool enable, const std::string &programPath) {
    const std::string path = AutostartEntryPath(configHome);
    auto failed = [&](const std::string &what) {
        return corvane::Fail((path.empty() ? std::string("the autostart entry") : path) + ": " + what);
    };
    if (path.empty()) return failed(kNoConfigHome);

    if (!enable) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return failed("cannot remove it (" + ec.message() + ")");
        return corvane::Ok();
    }
    if (programPath.empty() || programPath.front() != '/' ||
        programPath.find_first_of("\n\r") != std::string::npos)
        return failed("the program's path cannot be written into it");
    std::string why;
    const std::string directory = std::filesystem::path(path).parent_path().string();
    if (!platform::CreatePrivateDirectories(directory, &why)) return failed(why);
    if (!platform::ReplaceFileAtomically(path, AutostartEntryText(programPath), &why)) return failed(why);
    return corvane::Ok();
}

}  // namespace corvmon
