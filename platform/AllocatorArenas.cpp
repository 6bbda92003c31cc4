/*
 * Limits the process to two malloc arenas where the C library offers that setting.
 */
#include "platform/AllocatorArenas.h"

#include <malloc.h>

namespace platform {

void ShareAllocatorArenas() {
#ifdef M_ARENA_MAX
    constexpr int kArenas = 2;
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace platform
