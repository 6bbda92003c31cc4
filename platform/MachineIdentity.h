// Facts that identify this machine to the statistics services: the filesystem UUID and serial
// of the system volume and the MAC address of the network interface that routes to the outside.
// Every query may fail; a failure gives an empty or absent value, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct MachineFacts {
    std::string systemVolumeUuid;          // as the filesystem writes it, e.g. "1b2c...-..."
    std::optional<uint32_t> volumeSerial;  // the first 32 bits of that UUID
    std::string macAddress;                // 12 uppercase hex digits, or ""
};

// The facts of this machine (or the test override).
MachineFacts GetMachineFacts();

// Tests fix the facts; nullopt returns to the real machine.
void SetMachineFactsForTesting(std::optional<MachineFacts> facts);

// The pure rules, exposed for tests.
namespace machine_identity {

// The 32-bit serial of a filesystem UUID: its first eight hex digits ("1234-ABCD" gives
// 0x1234ABCD); nullopt when it has fewer.
std::optional<uint32_t> SerialOfUuid(const std::string& uuid);

// The interface of /proc/net/route text that the kernel uses for `destination` (host byte order
// dotted quad as a 32-bit value in network order): the longest matching prefix, then the lowest
// metric. Empty when no route matches.
std::string RouteInterface(const std::string& routeTable, uint32_t destinationNetworkOrder);

// "aa:bb:cc:dd:ee:ff" as "AABBCCDDEEFF"; empty unless it is exactly six bytes.
std::string MacOfSysfsAddress(const std::string& address);

}  // namespace machine_identity
}  // namespace platform
