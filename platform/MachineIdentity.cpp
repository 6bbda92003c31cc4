/*
 * Collects the identity of the system volume and of the outward network interface from /dev, /proc
 * and /sys. GetMachineFacts returns the override if one is set; otherwise it queries the system
 * afresh on each call, as nothing is cached. The volume serial is derived from the UUID, so that
 * is read first. The helpers at the top touch the system, while the functions in machine_identity
 * work only on the text they are given.
 */
#include "platform/MachineIdentity.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Guards gOverride, which one thread may replace while another copies it.
std::mutex gOverrideLock;
std::optional<MachineFacts> gOverride;

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The device of the root filesystem as its mount table names it ("/dev/sda1"), for
// filesystems whose st_dev is not the block device (btrfs subvolumes and the like).
std::string rootMountSource() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint != "/") {
            continue;
        }
        std::string field;
        // A varying number of optional fields comes before a lone "-", so the source cannot be
        // found by column. In "25 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw" the loop stops at
        // "-", then reads "ext4" and "/dev/sda1".
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        return source;
    }
    return {};
}

std::string uuidOfDevice(dev_t device) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-uuid", error)) {
        // The entries are links named after the UUID. stat follows them to the device node, whose
        // st_rdev is the number of the device it stands for; its st_dev would be that of the
        // filesystem holding the node.
        struct stat info {};
        if (stat(entry.path().c_str(), &info) == 0 && S_ISBLK(info.st_mode) &&
            info.st_rdev == device) {
            return entry.path().filename().string();
        }
    }
    return {};
}

std::string systemVolumeUuid() {
    struct stat root {};
    if (stat("/", &root) != 0) {
        return {};
    }
    std::string uuid = uuidOfDevice(root.st_dev);
    if (uuid.empty()) {
        struct stat source {};
        const std::string path = rootMountSource();
        // Sources such as "tmpfs" or "overlay" are not paths and have no device to look up.
        if (!path.empty() && path[0] == '/' && stat(path.c_str(), &source) == 0 &&
            S_ISBLK(source.st_mode)) {
            uuid = uuidOfDevice(source.st_rdev);
        }
    }
    return uuid;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string outboundMac() {
    // Nothing is sent to this address; it only serves as the destination to look up in the routing
    // table.
    in_addr outside{};
    inet_pton(AF_INET, "8.8.8.8", &outside);
    const std::string routed =
        machine_identity::RouteInterface(readFile("/proc/net/route"), outside.s_addr);
    // Once a route is found its interface is final: if that has no six-byte address, the result is
    // empty and the adapters below are not tried.
    if (!routed.empty()) {
        return machine_identity::MacOfSysfsAddress(
            readFirstLine("/sys/class/net/" + routed + "/address"));
    }
    // No route: the first physical Ethernet or wireless adapter with a six-byte address.
    std::error_code error;
    std::vector<fs::path> interfaces;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
        interfaces.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the same adapter win on each run.
    std::sort(interfaces.begin(), interfaces.end());
    for (const auto& path : interfaces) {
        // The entries are links into the device tree, and the resolved path shows whether an
        // adapter is virtual. One that cannot be resolved is passed over as if it were.
        const std::string device = fs::canonical(path, error).string();
        const bool isVirtual = error || device.find("/virtual/") != std::string::npos;
        const bool bluetooth = device.find("bluetooth") != std::string::npos;
        const bool ethernet = readFirstLine(path.string() + "/type") == "1";
        if (isVirtual || bluetooth || !ethernet) {
            continue;
        }
        const std::string mac =
            machine_identity::MacOfSysfsAddress(readFirstLine(path.string() + "/address"));
        if (!mac.empty()) {
            return mac;
        }
    }
    return {};
}

}  // namespace

namespace machine_identity {

// Characters that are not hex digits are skipped, so "1b2c3d4e-5f60" gives 0x1B2C3D4E. Eight hex
// digits always fit in 32 bits, so stoul cannot throw here.
std::optional<uint32_t> SerialOfUuid(const std::string& uuid) {
    std::string digits;
    for (char c : uuid) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
            if (digits.size() == 8) {
                return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
            }
        }
    }
    return std::nullopt;
}

std::string RouteInterface(const std::string& routeTable, uint32_t destinationNetworkOrder) {
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // the column titles
    std::string best;
    // Starts below any real prefix length so that a default route, whose prefix is 0, can still be
    // chosen.
    int bestPrefix = -1;
    long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
            continue;
        }
        // The table writes addresses as the hex of the in-memory (network order) value.
        uint32_t net = 0, netmask = 0;
        unsigned flagBits = 0;
        long metricValue = 0;
        // stoul and stol throw on text that is not a number; such a line is skipped and the rest
        // of the table still counts.
        try {
            net = static_cast<uint32_t>(std::stoul(destination, nullptr, 16));
            netmask = static_cast<uint32_t>(std::stoul(mask, nullptr, 16));
            flagBits = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
            metricValue = std::stol(metric);
        } catch (...) {
            continue;
        }
        constexpr unsigned kRouteUp = 0x1;
        // All three values share one byte order, so no swapping is needed. A default route has
        // mask 0 and net 0 and matches every destination.
        if (!(flagBits & kRouteUp) || (destinationNetworkOrder & netmask) != net) {
            continue;
        }
        // The number of set bits is the prefix length in either byte order: 0x00FFFFFF gives 24.
        const int prefix = __builtin_popcount(netmask);
        // Of two default routes with metrics 600 and 100 the second wins. On a full tie the
        // earlier line stays.
        if (prefix > bestPrefix || (prefix == bestPrefix && metricValue < bestMetric)) {
            best = name;
            bestPrefix = prefix;
            bestMetric = metricValue;
        }
    }
    return best;
}

// Takes two hex digits at a time with ':' between them. Any other character gives an empty result,
// and so does a wrong length: "aa:bb" counts two octets, not six.
std::string MacOfSysfsAddress(const std::string& address) {
    std::string mac;
    int octets = 0;
    size_t pos = 0;
    while (pos < address.size()) {
        if (pos + 2 > address.size() || !std::isxdigit(static_cast<unsigned char>(address[pos])) ||
            !std::isxdigit(static_cast<unsigned char>(address[pos + 1]))) {
            return {};
        }
        mac += static_cast<char>(std::toupper(static_cast<unsigned char>(address[pos])));
        mac += static_cast<char>(std::toupper(static_cast<unsigned char>(address[pos + 1])));
        ++octets;
        pos += 2;
        if (pos < address.size()) {
            if (address[pos] != ':') {
                return {};
            }
            ++pos;
        }
    }
    return octets == 6 ? mac : std::string();
}

}  // namespace machine_identity

MachineFacts GetMachineFacts() {
    {
        // The inner scope releases the lock before the slow file queries below, so they never hold
        // up SetMachineFactsForTesting.
        std::lock_guard<std::mutex> guard(gOverrideLock);
        if (gOverride) {
            return *gOverride;
        }
    }
    MachineFacts facts;
    facts.systemVolumeUuid = systemVolumeUuid();
    facts.volumeSerial = machine_identity::SerialOfUuid(facts.systemVolumeUuid);
    facts.macAddress = outboundMac();
    return facts;
}

void SetMachineFactsForTesting(std::optional<MachineFacts> facts) {
    std::lock_guard<std::mutex> guard(gOverrideLock);
    gOverride = std::move(facts);
}

}  // namespace platform
