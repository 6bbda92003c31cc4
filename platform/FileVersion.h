// File versions. Our executables carry a version stamp (the build's project version, four
// numbers) that this reads back from any copy of them; other files have none.
#pragma once

#include <string>

namespace platform {

// The version of this build, "major.minor.patch.tweak".
std::string OwnFileVersion();

// The version stamp found in the file, "%d.%d.%d.%d"; empty when the file cannot be read or
// carries no stamp.
std::string FileVersionOf(const std::string& path);

}  // namespace platform
