// Builds a setup program's payload from a product folder: the manifest of the folder's tree
// (files with their SHA-256, folders, links that stay inside) and the archive compressed as one
// zstd frame, written after the stub in the output.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bl-setup-stub/SetupManifest.h"
#include "tools/bl-setup-stub/SetupTrailer.h"

namespace blsetup {

class PayloadWriter {
public:
    // Fills `manifest.entries` from `folder` (sorted by name, each folder before what it holds)
    // and the icon's size and digest from `iconPath` when it is not empty. False with `error`
    // for anything the installer could not reproduce: special files, links leaving the folder,
    // unreadable files, an icon that is not a PNG.
    static bool Collect(const std::string& folder, const std::string& iconPath,
                        SetupManifest& manifest, std::string& error);

    // Appends the compressed archive to `outFd` (positioned at `payloadOffset`) and fills the
    // trailer's payload fields; false when a file changed since Collect or a write failed.
    static bool Write(const std::string& folder, const std::string& iconPath,
                      const SetupManifest& manifest, int level, int outFd, uint64_t payloadOffset,
                      SetupTrailer& trailer, std::string& error);
};

}  // namespace blsetup
