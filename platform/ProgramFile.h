// A program file held open from its check to its start. The bytes that were checked are the
// bytes that run: the program is started from this open file, never again by its path, so a file
// put in its place meanwhile (by a person at the replace-package box, or by another process)
// changes nothing. It is opened read-only, as a regular file and never through a link.
//
// What runs from it: an executable the kernel loads itself (ELF). A script ("#!") cannot run
// from a descriptor that closes on exec; its start fails with ENOENT, like a missing program.
#pragma once

#include <memory>
#include <string>

#include "platform/ByteSource.h"
#include "platform/FileByteSource.h"

namespace platform {

class ProgramFile {
public:
    // `path` itself; a link as its last part is refused (ELOOP). Null when it cannot be opened
    // as a regular file; `error` then gets the errno value.
    static std::unique_ptr<ProgramFile> Open(const std::string& path, int* error = nullptr);
    // `relative` below `folder`: every part of it opened in turn without following a link, and
    // no part "." or "..", so the file found lies inside the folder (the folder itself may be
    // reached through links). Null with the errno value in `error` otherwise.
    static std::unique_ptr<ProgramFile> OpenInside(const std::string& folder,
                                                   const std::string& relative,
                                                   int* error = nullptr);

    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    // The path it was opened by: for logs and as the started program's argv[0].
    const std::string& path() const { return path_; }
    // The open file, read-only; it closes when the program starts (close-on-exec).
    int descriptor() const { return bytes_.descriptor(); }
    const ByteSource& bytes() const { return bytes_; }
    // Lets its owner read, write and run it and no one else anything (the open file, not
    // whatever its path names by now); false when the system refuses.
    bool makeRunnableByOwnerOnly() const;

private:
    // Takes over `descriptor`, the result of an open (closed when it is not a regular file's).
    static std::unique_ptr<ProgramFile> Adopt(std::string path, int descriptor, int* error);
    ProgramFile(std::string path, int descriptor) : path_(std::move(path)), bytes_(descriptor) {}

    std::string path_;
    FileByteSource bytes_;
};

}  // namespace platform
