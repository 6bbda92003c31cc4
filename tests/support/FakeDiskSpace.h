// Drives the test lays out, installed for a scope. A drive is a folder prefix with its free bytes;
// a path belongs to the longest drive root it lies under, and paths under none cannot be queried.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DiskSpace.h"

namespace bltest {

class InstalledFakeDiskSpace : public platform::DiskSpace {
public:
    InstalledFakeDiskSpace() { platform::SetDiskSpaceForTesting(this); }
    ~InstalledFakeDiskSpace() override { platform::SetDiskSpaceForTesting(nullptr); }

    // Adds a drive at `root` (no trailing '/'); nullopt free bytes: the drive cannot be queried.
    void addDrive(const std::string& root, std::optional<uint64_t> freeBytes,
                  int busType = platform::kBusSata) {
        std::lock_guard<std::mutex> guard(lock_);
        drives_.push_back(platform::DriveInfo{root, "/dev/fake" + std::to_string(drives_.size()),
                                              busType, freeBytes});
    }
    // How many times a volume was asked for.
    int queries() const {
        std::lock_guard<std::mutex> guard(lock_);
        return queries_;
    }

    std::optional<platform::VolumeSpace> volumeOf(const std::string& path) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++queries_;
        const platform::DriveInfo* best = nullptr;
        for (const auto& drive : drives_) {
            const bool under =
                path == drive.mountPoint || path.rfind(drive.mountPoint + "/", 0) == 0;
            if (under && (best == nullptr || drive.mountPoint.size() > best->mountPoint.size())) {
                best = &drive;
            }
        }
        if (best == nullptr) {
            return std::nullopt;
        }
        return platform::VolumeSpace{best->mountPoint, best->freeBytes};
    }

    std::vector<platform::DriveInfo> installDrives() override {
        std::lock_guard<std::mutex> guard(lock_);
        return drives_;
    }

private:
    mutable std::mutex lock_;
    std::vector<platform::DriveInfo> drives_;
    int queries_ = 0;
};

}  // namespace bltest
