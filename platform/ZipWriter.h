// Builds zip archives in memory: the skin packer zips a skin folder with it, and tests make small
// skins. Items are deflated; names use '/'.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using ZipItems = std::vector<std::pair<std::string, std::string>>;  // name, content

// The archive bytes, or nullopt (reason in `error`).
std::optional<std::string> BuildZip(const ZipItems& items, std::string* error = nullptr);

// Every regular file below `folder`, named by its path relative to `folder`, in sorted order.
// nullopt when the folder cannot be read.
std::optional<ZipItems> CollectFolder(const std::string& folder, std::string* error = nullptr);

}  // namespace platform
