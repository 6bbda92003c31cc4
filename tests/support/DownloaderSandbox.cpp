/*
 * Prepares a scratch folder tree and starts programs with an environment that points into it.
 * Executables come either from install, which copies a built file into bin, or from
 * reskinnedDownloader, which packs an edited skin into a new one. The TempDir member holds all of
 * these paths, so the sandbox has to outlive the processes started from it.
 */
#include "tests/support/DownloaderSandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace bltest {

namespace fs = std::filesystem;

// The runtime folder is cut down to 0700 because XDG_RUNTIME_DIR is expected to be accessible to
// its owner alone.
DownloaderSandbox::DownloaderSandbox() {
    for (const char* folder : {"tmp", "home", "run", "bin"}) {
        fs::create_directories(dir_.file(folder));
    }
    ::chmod(dir_.file("run").c_str(), 0700);
}

std::string DownloaderSandbox::install(const std::string& built, const std::string& name) {
    const std::string executable =
        dir_.file("bin/" + (name.empty() ? fs::path(built).filename().string() : name));
    // Without overwrite_existing, installing the same name twice would throw.
    fs::copy_file(built, executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms::owner_all, fs::perm_options::add);
    return executable;
}

std::string DownloaderSandbox::reskinnedDownloader(
    const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& productEdits) const {
    // Edits go to a copy, so the project's skin stays untouched. The copy does not overwrite, so a
    // name can be used once per sandbox.
    const std::string skin = dir_.file("skin-" + name);
    fs::copy(BL_SOURCE_DIR "/skin", skin, fs::copy_options::recursive);
    const std::string product = skin + "/configure/configure.xml";
    std::string text = ReadFile(product);
    // Edits run in order, each on the result of the one before, and replace every match. A pattern
    // that matches nothing leaves the text as it was and raises no failure.
    for (const auto& [pattern, replacement] : productEdits) {
        text = std::regex_replace(text, std::regex(pattern), replacement);
    }
    std::ofstream(product, std::ios::binary | std::ios::trunc) << text;
    const std::string reskinned = dir_.file(name);
    // The single quotes keep paths with spaces whole for the shell. Only standard output is
    // dropped, so error messages still show in the test log.
    const std::string pack = "'" BL_BIN_DIR "/bl-skin' '" + skin +
                             "' '" BL_BIN_DIR "/bl-downloader' '" + reskinned + "' > /dev/null";
    if (std::system(pack.c_str()) != 0) {
        ADD_FAILURE() << "bl-skin failed: " << pack;
        return "";
    }
    return reskinned;
}

std::unique_ptr<ProgramProcess> DownloaderSandbox::start(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& output, const std::map<std::string, std::string>& extra,
    bool ownProcessGroup) {
    std::map<std::string, std::string> environment{{"TMPDIR", dir_.file("tmp")},
                                                   {"HOME", dir_.file("home")},
                                                   {"XDG_CONFIG_HOME", dir_.file("home/.config")},
                                                   {"XDG_CACHE_HOME", dir_.file("home/.cache")},
                                                   {"XDG_RUNTIME_DIR", dir_.file("run")},
                                                   {"BL_REGISTRY_DIR", registryDir()},
                                                   {"LANG", "C"},
                                                   {"LANGUAGE", ""},
                                                   {"LC_ALL", ""},
                                                   {"DISPLAY", ""},
                                                   {"WAYLAND_DISPLAY", ""},
                                                   // The window runs headless, unseen.
                                                   {"BL_HEADLESS", "1"}};
    // Assignment lets the caller win over the defaults: an extra LANG replaces "C", and a new key
    // is simply added.
    for (const auto& [key, value] : extra) {
        environment[key] = value;
    }
    return std::make_unique<ProgramProcess>(executable, arguments, environment, dir_.file(output),
                                            ownProcessGroup);
}

}  // namespace bltest
