// Folders that only the running user may enter. Packages are downloaded into one before they are
// checked and run, so nobody else can swap a file between the check and the start, or plant a
// link where the package will be written.
#pragma once

#include <string>

namespace platform {

// Makes `path` a private folder: created with mode 0700 when missing; an existing one is used
// only when it is a real folder (not a link) owned by the calling user, and its mode is then
// narrowed to 0700. False when that cannot be had.
bool EnsurePrivateFolder(const std::string& path);

// A new private folder named `prefix` followed by six random characters; empty on failure.
std::string MakeFreshPrivateFolder(const std::string& prefix);

// "<cache folder>/bl-downloader/<sub>" (see CacheFolder), every level from bl-downloader on a
// private folder; the cache folder is created (mode 0700) when missing. It lies in the user's
// own home, so nobody else can make it first, and it is the same folder on every run. Empty when
// it cannot be had; then `why`, when given, says what failed.
std::string UserPrivateFolder(const std::string& sub, std::string* why = nullptr);

}  // namespace platform
