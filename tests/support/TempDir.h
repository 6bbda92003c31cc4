// A fresh folder under the system temp folder, removed with everything in it at the end of scope.
#pragma once

#include <string>

namespace bltest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing '/'.
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to file(name), creating parent folders; returns the full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// The whole content of a file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace bltest
