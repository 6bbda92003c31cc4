// MD5 digests that a download computed while it wrote a file, kept for the package check of
// the same process so that it need not read the file again. A digest is handed out only for
// the very file it was recorded for, unchanged since: the same device and inode, size, and
// modification and change times (a file replaced, rewritten or touched reads afresh). A rewrite
// of the same size within the file system's time stamp step would pass unseen, as any change
// after the check does: the package folder is private to the user, and the signature check
// reads the file on its own.
#pragma once

#include <optional>
#include <string>

namespace platform {
class FileByteSource;
}

class RecordedDigests {
public:
    // Keeps `md5` for the file at `path` as it is now; nothing when it cannot be looked at.
    static void Record(const std::string& path, const std::string& md5);
    // The digest recorded for `path` when the file is still the one it was recorded for.
    static std::optional<std::string> Lookup(const std::string& path);
    // The same for the file `file` has open, which must be that very file (whatever the path
    // names by now).
    static std::optional<std::string> Lookup(const std::string& path,
                                             const platform::FileByteSource& file);
    static void Forget(const std::string& path);
};
