// Helpers of the Windows test program: temporary directories, the working
// directory, and where the built DLLs lie relative to the program.
#pragma once

#include <string>

namespace wintest {

// The directory of the running test program, with a trailing backslash.
std::string ProgramDirectory();

// A path relative to the test program's directory, made absolute.
std::string BesideProgram(const std::string &relative);

// Whether the system's service control manager knows the service.
bool ServiceExists(const std::string &name);
// Stops and deletes a service a test left behind (started or not).
void RemoveService(const std::string &name);

// A fresh directory under the system's temporary directory, removed with
// everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // With a trailing backslash.
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + name; }
    void CopyIn(const std::string &from, const std::string &name) const;
    void Write(const std::string &name, const std::string &text) const;

private:
    std::string path_;
};

// Changes the process's current directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &dir);
    ~WorkingDirectory();

private:
    std::string previous_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const char *value);
    ~ScopedEnvironment();

private:
    std::string name_, previous_;
    bool hadValue_ = false;
};

}  // namespace wintest
