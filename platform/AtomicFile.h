// Replacing a file so that a reader (or the next run after a crash) sees either the old content
// or the new one, never a mix: the content goes to a temporary file beside the target, is
// flushed to the device, and is renamed over the target.
#pragma once

#include <string>

namespace platform {

// True when `path` now holds `content`.
bool WriteFileAtomically(const std::string& path, const std::string& content);

}  // namespace platform
