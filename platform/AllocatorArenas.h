// The C library's allocator gives every thread that allocates an arena of its own (up to eight
// per core), and each arena keeps the memory freed in it for itself. The downloader's threads
// allocate little once they run, so they share a couple of arenas: that keeps a few hundred KiB
// out of the resident set and costs no measurable time.
#pragma once

namespace platform {

// Call first in main, before any thread starts.
void ShareAllocatorArenas();

}  // namespace platform
