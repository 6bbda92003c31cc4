/*
 * Builds the list of drives from the kernel's mount table and sysfs. Each line of
 * /proc/self/mountinfo becomes a Mount, whose device numbers lead to a sysfs link; the text of
 * that link gives both the parent disk, for the removable check, and the bus type. Nothing is
 * cached, so each call sees the mounts of that moment.
 */
#include "platform/Disks.h"

#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

struct Mount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
    bool readOnly = false;
};

// Mount points in mountinfo escape blanks and backslashes as octal (\040).
std::string unescapeOctal(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 because \377 is 255, the largest byte. For \040 the sum is 0
        // * 64 + 4 * 8 + 0 = 32, a blank; the loop's own step then passes the last digit. A
        // backslash without three such digits is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                            (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<Mount> readMounts() {
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint >> options)) {
            continue;
        }
        // The number of optional fields varies, so the lone "-" is the only reliable mark before
        // the filesystem type. If it is missing, the extraction below fails and the line is
        // skipped.
        while (fields >> field && field != "-") {
        }
        Mount mount;
        if (!(fields >> mount.fsType >> mount.source)) {
            continue;
        }
        if (std::sscanf(numbers.c_str(), "%u:%u", &mount.major, &mount.minor) != 2) {
            continue;
        }
        mount.mountPoint = unescapeOctal(mountPoint);
        // Looks for a whole "ro" at the front of the mount's own options, so a longer option that
        // merely starts with those letters does not count.
        mount.readOnly = options == "ro" || options.rfind("ro,", 0) == 0;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::string sysfsLinkOf(unsigned major, unsigned minor) {
    char target[4096];
    const std::string link =
        "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // readlink adds no terminator, so the string is built from the returned length. An empty
    // result makes the drive count as not removable and its bus as unknown.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// Whether the disk behind a block device's sysfs link (a partition's parent disk) holds
// removable media.
bool isRemovable(const std::string& sysfsLink) {
    const size_t block = sysfsLink.find("/block/");
    if (block == std::string::npos) {
        return false;
    }
    // Seven is the length of "/block/". A link ending in /block/sdb/sdb1 yields sdb, because the
    // removable flag is read from the whole disk, not the partition.
    const std::string rest = sysfsLink.substr(block + 7);
    const std::string disk = rest.substr(0, rest.find('/'));
    std::ifstream in("/sys/block/" + disk + "/removable");
    int removable = 0;
    in >> removable;
    return removable == 1;
}

}  // namespace

std::optional<uint64_t> FreeBytesAvailable(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // f_bavail leaves out blocks reserved for privileged users, and it counts in units of
    // f_frsize; widening both first keeps the product from overflowing a narrower type.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

int BusTypeOfSysfsPath(const std::string& devicePath) {
    const auto has = [&](const char* part) { return devicePath.find(part) != std::string::npos; };
    // The order matters: USB and SATA disks also have host and target parts in their paths, so the
    // general SCSI test must come last.
    if (has("/usb")) {
        return kBusUsb;
    }
    if (has("/nvme")) {
        return kBusNvme;
    }
    if (has("/mmc")) {
        return kBusSd;
    }
    if (has("/ata")) {
        return kBusSata;
    }
    if (has("/virtio") || has("/xen") || has("/vmbus")) {
        return kBusVirtual;
    }
    if (has("/host") && has("/target")) {
        return kBusScsi;
    }
    return kBusUnknown;
}

std::vector<DriveInfo> FixedDrives() {
    std::vector<DriveInfo> drives;
    for (const auto& mount : readMounts()) {
        // Major number 0 marks filesystems without a block device of their own, such as tmpfs or
        // network mounts.
        if (mount.major == 0 || mount.source.rfind("/dev/", 0) != 0 ||
            mount.source.rfind("/dev/loop", 0) == 0 || mount.readOnly ||
            mount.fsType == "squashfs" || mount.fsType == "iso9660") {
            continue;
        }
        const std::string link = sysfsLinkOf(mount.major, mount.minor);
        if (isRemovable(link)) {
            continue;
        }
        drives.push_back(DriveInfo{mount.mountPoint, mount.source, BusTypeOfSysfsPath(link),
                                   FreeBytesAvailable(mount.mountPoint)});
    }
    return drives;
}

int BusTypeOfMountPoint(const std::string& mountPoint) {
    int busType = kBusUnknown;
    for (const auto& mount : readMounts()) {  // the last mount on a point is the visible one
        if (mount.mountPoint == mountPoint) {
            busType = mount.major == 0 ? kBusUnknown
                                       : BusTypeOfSysfsPath(sysfsLinkOf(mount.major, mount.minor));
        }
    }
    return busType;
}

}  // namespace platform
