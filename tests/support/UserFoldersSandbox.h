// The user's folders of a test in a folder of its own: TMPDIR, HOME (and with it the desktop and
// the program folder), XDG_CONFIG_HOME, XDG_CACHE_HOME and the registry store (BL_REGISTRY_DIR)
// point below `root`, and every variable set here or named in `alsoRestored` gets its old value (or
// its absence) back when the sandbox ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace bltest {

class UserFoldersSandbox {
public:
    // `tmpFolder`: TMPDIR below `root`; it and "home" are created.
    explicit UserFoldersSandbox(const TempDir& root, const std::string& tmpFolder = "tmp",
                                const std::vector<std::string>& alsoRestored = {});
    ~UserFoldersSandbox();
    UserFoldersSandbox(const UserFoldersSandbox&) = delete;
    UserFoldersSandbox& operator=(const UserFoldersSandbox&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace bltest
