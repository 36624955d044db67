#include "win_support.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef StartService  // the layer's own function of that name

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/service.h"

namespace wintest {

bool ServiceExists(const std::string &name) {
    platform::SystemError error = 0;
    const auto registry = platform::OpenServiceRegistry(&error);
    return static_cast<bool>(platform::OpenServiceByName(registry, name, &error));
}

void RemoveService(const std::string &name) {
    platform::SystemError error = 0;
    const auto registry = platform::OpenServiceRegistry(&error);
    const auto service = platform::OpenServiceByName(registry, name, &error);
    if (!service) return;
    platform::StopService(service);
    platform::DeleteService(service);
}

std::string ProgramDirectory() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) throw std::runtime_error("no program path");
    std::string path(buffer, length);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string BesideProgram(const std::string &relative) {
    std::string path = ProgramDirectory() + relative;
    for (char &c : path)
        if (c == '/') c = '\\';
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) throw std::runtime_error("bad path " + path);
    return std::string(full, length);
}

TempDir::TempDir() {
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary directory");
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(base, length) + "corvane-" +
                                      std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(counter++) + "\\";
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::CopyIn(const std::string &from, const std::string &name) const {
    if (!CopyFileA(from.c_str(), (path_ + name).c_str(), FALSE))
        throw std::runtime_error("cannot copy " + from);
}

void TempDir::Write(const std::string &name, const std::string &text) const {
    std::ofstream out(path_ + name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path_ + name);
}

WorkingDirectory::WorkingDirectory(const std::string &dir) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) throw std::runtime_error("no current directory");
    previous_.assign(buffer, length);
    if (!SetCurrentDirectoryA(dir.c_str())) throw std::runtime_error("cannot enter " + dir);
}

WorkingDirectory::~WorkingDirectory() { SetCurrentDirectoryA(previous_.c_str()); }

ScopedEnvironment::ScopedEnvironment(const char *name, const char *value) : name_(name) {
    char buffer[32768];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    hadValue_ = length > 0 && length < sizeof buffer;
    if (hadValue_) previous_.assign(buffer, length);
    SetEnvironmentVariableA(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    SetEnvironmentVariableA(name_.c_str(), hadValue_ ? previous_.c_str() : nullptr);
}

}  // namespace wintest
