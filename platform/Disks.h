// Disks: free space and the fixed drives. A "drive" here is a mounted filesystem on a block
// device; its root is the mount point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Storage bus types, numbered as the system's storage API numbers them.
enum BusType : int {
    kBusUnknown = 0,
    kBusScsi = 1,
    kBusAta = 3,
    kBusUsb = 7,
    kBusSata = 11,
    kBusSd = 12,
    kBusMmc = 13,
    kBusVirtual = 14,
    kBusNvme = 17,
};

struct DriveInfo {
    std::string mountPoint;  // the drive's root
    std::string device;      // e.g. /dev/sda1
    int busType = kBusUnknown;
    std::optional<uint64_t> freeBytes;  // available to the caller; nullopt when not readable
};

// Bytes available to the caller on the filesystem that holds `path` (statvfs), nullopt when
// the path cannot be queried.
std::optional<uint64_t> FreeBytesAvailable(const std::string& path);

// Fixed drives in mount order: read-write mounts of block devices that are not removable media,
// loop devices or read-only images.
std::vector<DriveInfo> FixedDrives();

// The bus type of a block device given by its sysfs link target
// (e.g. "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/.../block/sdb/sdb1").
int BusTypeOfSysfsPath(const std::string& devicePath);

// The bus type of the drive whose root (mount point) is `mountPoint`; kBusUnknown when it is not
// a mounted block device.
int BusTypeOfMountPoint(const std::string& mountPoint);

}  // namespace platform
