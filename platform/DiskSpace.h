// Free space as the pre-install checks see it: the volume that holds a path (the "drive" of a
// path on the original system) and the fixed drives an installation may move to. One seam, so
// tests can give any amount of room on any number of drives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Disks.h"

namespace platform {

struct VolumeSpace {
    // Equal for two paths on the same volume.
    std::string id;
    // Bytes available to the caller; nullopt when the volume cannot be queried.
    std::optional<uint64_t> freeBytes;
};

class DiskSpace {
public:
    virtual ~DiskSpace() = default;

    // The volume of `path`, or of the nearest folder above it that exists (a folder that is yet
    // to be created lands on that volume); nullopt when no part of the path can be queried.
    virtual std::optional<VolumeSpace> volumeOf(const std::string& path) = 0;

    // The fixed drives in mount order; a drive whose root the caller cannot write to has no
    // bytes available.
    virtual std::vector<DriveInfo> installDrives() = 0;

    // The machine's disks, or the seam set for tests.
    static DiskSpace& Current();
};

// Replaces the seam (the caller keeps ownership); nullptr restores the machine's disks.
void SetDiskSpaceForTesting(DiskSpace* disks);

}  // namespace platform
