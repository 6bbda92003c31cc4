// The program's resources: the skin archive (type "ZIPRES", id 138) and the icon (type "ICON",
// id 143) are linked into the executable by the build. A zip appended to the executable file
// replaces the linked skin archive, so one build can be re-skinned without recompiling
// (tools/bl-skin writes such files).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kSkinZipResourceId = 138;
inline constexpr int kIconResourceId = 143;
inline constexpr std::wstring_view kZipResourceType = L"ZIPRES";
inline constexpr std::wstring_view kIconResourceType = L"ICON";

// The bytes of the resource (type compared ignoring case), valid for the whole process, or
// nullopt when the executable holds no such resource.
std::optional<std::string_view> FindResource(std::wstring_view type, int id);

// Where a zip appended to `fileBytes` starts: the end record is searched at the end of the
// bytes, and the start is computed from the central directory it names. nullopt when the bytes
// do not end in a consistent zip. A whole zip gives 0.
std::optional<std::size_t> FindAppendedZipStart(std::string_view fileBytes);

// `program` with `zip` appended in place of any zip appended to it before.
std::string ReplaceAppendedZip(std::string_view program, std::string_view zip);

// The zip appended to the file at `path`, or nullopt when there is none or it cannot be read.
std::optional<std::string> ReadAppendedZip(const std::string& path);

// Forget what was read from the executable, so a test can point it elsewhere.
void ResetResourcesForTesting();

}  // namespace platform
