// Replacing a file so that a reader (or the next run after a crash) sees either the old content
// or the new one, never a mix: the content goes to a temporary file beside the target, is
// flushed to the device, and is renamed over the target.
#pragma once

#include <string>

namespace platform {

// True when `path` now holds `content`; otherwise `error` (when given) receives the errno of
// the step that failed.
bool WriteFileAtomically(const std::string& path, const std::string& content, int* error = nullptr);

// For a volume without room for a new file: writes `content` over the start of the existing
// regular file `path` and fills the rest of it with `filler`, so that the file keeps its size
// and needs no new blocks; flushed to the device. False (nothing written) when the file does
// not exist or is shorter than `content`. Not atomic: a crash meanwhile can leave a mix.
bool OverwriteInPlace(const std::string& path, const std::string& content, char filler);

}  // namespace platform
