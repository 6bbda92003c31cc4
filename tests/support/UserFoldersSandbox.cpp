/*
 * Moves the user's folders by changing environment variables of the whole process. The constructor
 * records the old values first, then creates the folders and sets the new paths; the destructor
 * writes the recorded values back.
 */
#include "tests/support/UserFoldersSandbox.h"

#include <cstdlib>
#include <filesystem>

namespace bltest {

UserFoldersSandbox::UserFoldersSandbox(const TempDir& root, const std::string& tmpFolder,
                                       const std::vector<std::string>& alsoRestored) {
    std::vector<std::string> names = {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                      "BL_REGISTRY_DIR"};
    names.insert(names.end(), alsoRestored.begin(), alsoRestored.end());
    for (const auto& name : names) {
        const char* value = std::getenv(name.c_str());
        // An empty optional marks a variable that was not set, as distinct from one set to an
        // empty text: the destructor unsets the first and restores the second. A name listed twice
        // records the same old value twice.
        saved_.emplace_back(name, value == nullptr ? std::optional<std::string>()
                                                   : std::optional<std::string>(value));
    }
    std::filesystem::create_directories(root.file(tmpFolder));
    std::filesystem::create_directories(root.file("home"));
    setenv("TMPDIR", root.file(tmpFolder).c_str(), 1);
    setenv("HOME", root.file("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", root.file("home/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", root.file("home/.cache").c_str(), 1);
    setenv("BL_REGISTRY_DIR", root.file("registry").c_str(), 1);
}

UserFoldersSandbox::~UserFoldersSandbox() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

}  // namespace bltest
