/*
 * Answers free-space questions from the machine's mounts through stat and FixedDrives, unless a
 * test has set an override.
 */
#include "platform/DiskSpace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

class MachineDiskSpace : public DiskSpace {
public:
    std::optional<VolumeSpace> volumeOf(const std::string& path) override {
        if (path.empty() || path[0] != '/') {
            return std::nullopt;
        }
        std::string existing = path;
        struct stat info {};
        // Climbs until stat succeeds: with /data missing, /data/new/app is tried as /data/new,
        // /data, then /. Keeping one character when the slash comes first leaves the root rather
        // than an empty string.
        while (::stat(existing.c_str(), &info) != 0) {
            const size_t slash = existing.find_last_of('/');
            if (slash == std::string::npos || existing == "/") {
                return std::nullopt;
            }
            existing.resize(slash == 0 ? 1 : slash);
        }
        return VolumeSpace{std::to_string(static_cast<unsigned long long>(info.st_dev)),
                           FreeBytesAvailable(existing)};
    }

    std::vector<DriveInfo> installDrives() override {
        std::vector<DriveInfo> drives = FixedDrives();
        for (auto& drive : drives) {
            // Zero, unlike nullopt, says the room is known and none of it is usable by this
            // caller.
            if (::access(drive.mountPoint.c_str(), W_OK) != 0) {
                drive.freeBytes = 0;
            }
        }
        return drives;
    }
};

std::atomic<DiskSpace*> gOverride{nullptr};

}  // namespace

DiskSpace& DiskSpace::Current() {
    static MachineDiskSpace machine;
    // Looked up on each call, so an override takes effect at once.
    DiskSpace* replaced = gOverride.load();
    return replaced != nullptr ? *replaced : machine;
}

void SetDiskSpaceForTesting(DiskSpace* disks) {
    gOverride.store(disks);
}

}  // namespace platform
