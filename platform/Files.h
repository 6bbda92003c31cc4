// What the file system tells of a path, and the few file operations callers outside the
// platform layer need. Paths are in the native (UTF-8) form; wide-text callers convert with
// platform::Narrow. Failures come back as values: nothing here throws or logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FileByteSource;

// Whether a symbolic link as the last part of a path is followed or looked at itself.
enum class Links { Follow, DoNotFollow };

enum class FileKind { Regular, Folder, Link, Other };

struct FileFacts {
    FileKind kind = FileKind::Other;
    int64_t size = 0;
    // Together with the size these name one version of one file: a file replaced, rewritten
    // or touched changes at least one of them.
    uint64_t volume = 0;
    uint64_t fileNumber = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
};

// Nothing when the path names nothing or cannot be looked at.
std::optional<FileFacts> FactsOf(const std::string& path, Links links);
// The facts of the file `file` has open, whatever its path names by now; nothing when it is
// not open.
std::optional<FileFacts> FactsOf(const FileByteSource& file);

bool PathExists(const std::string& path, Links links);
bool IsRegularFile(const std::string& path, Links links);
// The size of the regular file at `path`; -1 for anything else or nothing.
int64_t RegularFileSize(const std::string& path, Links links);

// The whole content of the regular file at `path`, reached without following a link as its
// last part; nothing when it is missing, unreadable, not a regular file or larger than
// `maxBytes`.
std::optional<std::string> ReadRegularFile(const std::string& path, int64_t maxBytes);

// The names of the folders directly inside `folder` ("" is the current folder), without "."
// and "..", in the order the file system lists them. A link to a folder is not one of them, so
// a walk down these names never climbs back up. Empty when the folder cannot be read.
std::vector<std::string> SubfolderNames(const std::string& folder);

// Removes the file (a link itself, not what it leads to); false when nothing was removed.
bool RemoveFile(const std::string& path);

// True when this user can make a new file in `folder`: one is made under a fresh name and
// removed again.
bool CanCreateFileIn(const std::string& folder);

}  // namespace platform
