// The vocabulary of the registry store: the two hives, the value types it keeps and the result
// codes of its operations. Result codes keep the numbers of the system error codes they stand
// for, so callers can log and compare them as they would on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RegHive { LocalMachine, CurrentUser };

enum class RegType : uint32_t {
    String = 1,       // REG_SZ
    MultiString = 7,  // REG_MULTI_SZ
};

// One value: `text` for REG_SZ, `strings` for REG_MULTI_SZ.
struct RegValue {
    RegType type = RegType::String;
    std::wstring text;
    std::vector<std::wstring> strings;

    static RegValue String(std::wstring value) { return {RegType::String, std::move(value), {}}; }
    static RegValue Multi(std::vector<std::wstring> values) {
        return {RegType::MultiString, {}, std::move(values)};
    }
    bool operator==(const RegValue&) const = default;
};

// Results of the store's operations.
enum RegStatus : long {
    kRegSuccess = 0,
    kRegNotFound = 2,           // ERROR_FILE_NOT_FOUND: key or value missing
    kRegAccessDenied = 5,       // ERROR_ACCESS_DENIED: the store cannot be read or written
    kRegInvalidParameter = 87,  // ERROR_INVALID_PARAMETER
    kRegBadDatabase = 1009,     // ERROR_BADDB: the hive file is damaged and kept as it is
    kRegKeyDeleted = 1018,      // ERROR_KEY_DELETED: the key went away since it was opened
    kRegUnsupportedType = 1630  // ERROR_UNSUPPORTED_TYPE: the value has another type
};

// "HKLM" or "HKCU".
const char* RegHiveShortName(RegHive hive);

}  // namespace platform
