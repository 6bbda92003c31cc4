// Where the running executable lives. Files "beside the executable" (bl_downloader.cfg, the
// appended skin) are looked up from here.
#pragma once

#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe), or the test override. Empty on failure.
std::string ExecutablePath();

// The folder of ExecutablePath() with a trailing '/'; empty when the path is unknown.
std::string ExecutableDir();

// The file name part of ExecutablePath() (after the last '/').
std::string ExecutableFileName();

// Tests run a library as if it were the executable at `path`; an empty path clears the override.
void SetExecutablePathForTesting(const std::string& path);

}  // namespace platform
