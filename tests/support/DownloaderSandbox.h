// The downloader executable run as a user runs it, in a sandbox of its own: a home (with its
// cache folder), a temporary folder, a private runtime folder and a registry store below one
// scratch folder, no display (the window runs headless: BL_HEADLESS=1) and the C locale. Copies
// of the executable go into the sandbox's bin folder, where a test puts the settings file beside
// them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramProcess.h"
#include "tests/support/TempDir.h"

namespace bltest {

class DownloaderSandbox {
public:
    DownloaderSandbox();

    // Copies `built` into bin/ under `name` (default: its own file name); returns the copy's path.
    std::string install(const std::string& built, const std::string& name = "");
    // The downloader with the project's skin whose product file is edited first (each pair a
    // regular expression over skin/configure/configure.xml and its replacement), packed by
    // bl-skin as `name` in the sandbox. Its path; "" with a test failure when packing failed.
    std::string reskinnedDownloader(
        const std::string& name,
        const std::vector<std::pair<std::string, std::string>>& productEdits) const;
    // Starts an installed executable; its output goes to `output` in the sandbox. With
    // `ownProcessGroup` it runs as a job of a shell (see ProgramProcess).
    std::unique_ptr<ProgramProcess> start(const std::string& executable,
                                          const std::vector<std::string>& arguments = {},
                                          const std::string& output = "output.txt",
                                          const std::map<std::string, std::string>& extra = {},
                                          bool ownProcessGroup = false);

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string write(const std::string& name, const std::string& content) const {
        return dir_.write(name, content);
    }
    std::string registryDir() const { return dir_.file("registry"); }
    // The folder the shipped product's installer package is downloaded to.
    std::string packageFolder() const { return dir_.file("tmp/snapword_kelvo"); }

private:
    TempDir dir_;
};

}  // namespace bltest
