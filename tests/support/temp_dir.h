// A temporary directory that is removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

    // Copies a file into the directory under a new name.
    void CopyIn(const std::string &from, const std::string &name) const;
    // Writes text into a file of the directory.
    void Write(const std::string &name, const std::string &text) const;

private:
    std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path &dir);
    ~WorkingDirectory();

private:
    std::filesystem::path previous_;
};

}  // namespace testsupport
